// What an option table says to people and to the shell: the --help option
// list, the man page's SYNOPSIS and OPTIONS, and the bash completion's
// tables. Each is made from the table alone, so none drifts from the
// parse.
#pragma once

#include <string>
#include <vector>

#include "options/option_table.h"

namespace tilepeek {

// The left column help gives `o`: its usage, or "-x, --name VALUE".
std::string option_usage(const option_row &o);

// The --help lines for `rows`, in order: "  USAGE  HELP", the help aligned
// in one column, each further help line under the first; a row whose usage
// is "" is left out.
std::string option_list(const std::vector<option_row> &rows);

// The man page's SYNOPSIS body: the program (or each command) with its
// operands and options, then the line of --help and --version.
std::string man_synopsis(const program_table &program);

// The man page's OPTIONS entries for `rows`, each once: a .TP heading
// and its paragraph, which says which commands take it when not all do.
std::string man_options(const program_table &program,
                        const std::vector<option_row> &rows);

// The bash functions the completion script asks:
// _tilepeek_options PROGRAM [COMMAND|''|all], _tilepeek_operands PROGRAM
// [COMMAND|''], _tilepeek_commands PROGRAM.
std::string completion_tables(const std::vector<const program_table *> &all);

} // namespace tilepeek
