// A program's command line declared once: its options, operands and (for
// tilepeek-export) commands, read by getopt_long, whose abbreviation rule
// is the only one. From the same table come the --help option list
// (option_text.h), the man page's SYNOPSIS and OPTIONS, and the bash
// completion. No graphics, no files.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tilepeek {

// One option: one row of its program's table.
struct option_row {
  const char *name; // the long name, without "--"
  // What the parse reports; a letter below 128 is also the short option.
  int id;
  // What it takes, as help names it ("FILE", "auto|yes|no"); none: a flag.
  const char *value = nullptr;
  const char *help = nullptr; // its --help lines, split by '\n'
  // The value's completion: a file kind (rom, rom_or_patch, dir, json,
  // patch, ips, bps, png, picture), number, or the choices, a|b|c.
  const char *completion = nullptr;
  // Its paragraph in the man page's OPTIONS, in roff; none: help's lines.
  const char *manual = nullptr;
  bool repeats = false; // given more than once (--patch); else once only
  // The help's left column when not "-x, --name VALUE"; "" lists it nowhere
  // (--version, where help names it beside --help).
  const char *usage = nullptr;
};

// An operand, as help names it ("ROM", "OUT.bmp|OUT.png"), and its
// completion kind. A "number" operand may be written negative: the word
// reaches the number's own check rather than reading as an option.
struct operand_row {
  const char *name;
  const char *kind;
};

// A command of a program that has several (tilepeek-export sprites).
struct command_row {
  const char *name;
  std::vector<operand_row> operands; // after the command's name
  std::vector<int> keys;             // the options it takes
};

struct program_table {
  const char *name; // "tilepeek-export"
  std::vector<option_row> options;
  std::vector<operand_row> operands; // for a program without commands
  std::vector<command_row> commands; // the first operand names one
};

// The option with `id`, or nullptr.
const option_row *find_option(const program_table &program, int id);
// The command named `name`, or nullptr.
const command_row *find_command(const program_table &program,
                                const std::string &name);
// The options `command` takes, in table order; every option for none.
std::vector<option_row> options_of(const program_table &program,
                                   const command_row *command);
// The options every command takes (all of them for a program without
// commands), in table order.
std::vector<option_row> shared_options(const program_table &program);
// The commands that take option `id`.
std::vector<const command_row *> commands_taking(const program_table &program,
                                                 int id);

struct parsed_command_line {
  std::vector<std::pair<int, std::string>> options; // id and value, in order
  std::vector<std::string> operands;                // in order
  // The first fault, one line ("unknown option '--fast'"); "" for none.
  // The words after it are still read, so that the operands (the command
  // a help hint names) are known.
  std::string error;
};

// Reads `argv` once with getopt_long for `program`'s table: options
// before, between or after the operands, "--name=value" or "--name value",
// "--" ending them, abbreviations as getopt_long takes them. Faults: an
// unknown option, an ambiguous abbreviation (naming what it could be),
// a missing value, a value given to a flag, and a second value for an
// option that does not repeat. A word such as "-5" where a number operand
// belongs is that operand; elsewhere it is an unknown option.
parsed_command_line read_command_line(int argc, char **argv,
                                      const program_table &program);

} // namespace tilepeek
