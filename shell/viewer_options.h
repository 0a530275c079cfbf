// The viewer's command line, read as the tools read theirs, by one table
// (options/option_table.h): options before or after the ROM,
// "--name=value" or "--name value", "--" ending them, abbreviations as
// getopt_long takes them. Pure: tested without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "options/option_table.h"
#include "rom/layout.h"

namespace tilepeek {

struct viewer_options {
  std::string rom;                  // the first operand; others are ignored
  std::string catalogue_path;       // --catalogue; "" for the built-in one
  std::string palette_file;         // --palette-file; "" for none
  std::vector<std::string> patches; // --patch, in the order given
  copier_header header = copier_header::detect;
  std::optional<mapping_kind> mapping; // --mapping's
  bool window = false; // --window: a 640x480 window, no mode switch
  bool help = false, version = false;
};

// The usage line, as `tilepeek` alone prints it.
constexpr const char viewer_usage[] = "Usage: tilepeek rom.smc\n";

// The viewer's table: its options and operand, the one source of its
// parse, help, man page SYNOPSIS and OPTIONS, and completion.
const program_table &viewer_program();

// --help's text: the usage with options, and every option with its help.
std::string viewer_help();

// Parses `argv` into `options`. Returns false with `error` set to one line
// for an unknown or ambiguous option, one missing its value, an empty
// value, a second --catalogue or --header, a --header other than auto,
// yes or no, a --mapping other than lorom, hirom, exlorom, exhirom or
// none, and a --patch not named .ips or .bps (in any case).
bool parse_viewer_options(int argc, char **argv, viewer_options &options,
                          std::string &error);

} // namespace tilepeek
