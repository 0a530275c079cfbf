// tilepeek-mkrom's table: its options and operand, the one source of its
// parse, help, man page SYNOPSIS and OPTIONS, and completion.
#pragma once

#include "options/option_table.h"
#include "tools/cli.h"

namespace tilepeek {

enum mkrom_option_key {
  key_random = first_tool_key,
  key_size,
  key_headerless,
};

const program_table &mkrom_program();

} // namespace tilepeek
