// The command-line conventions every tilepeek tool shares: options through
// getopt_long, one-line errors with their exit status, outputs that never
// replace the input or anything but a regular file, standard output
// checked at exit, temporaries removed on a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "files/export_names.h"
#include "files/output_files.h"

namespace tilepeek {

class staged_file;

constexpr int exit_trouble =
    1;                        // bad content, or a file can't be read or written
constexpr int exit_usage = 2; // a bad command line

// A failure that ends the tool: one line on standard error, "NAME: message",
// then for a usage error "Try 'HINT --help'.".
struct tool_failure {
  std::string message;
  int status = exit_trouble;
};

// Ends the tool with `message` and status 1.
[[noreturn]] void fail(const std::string &message);
// Ends the tool with `message`, the help hint, and status 2.
[[noreturn]] void fail_usage(const std::string &message);

// Runs a tool's `body` as `name` ("tilepeek-export"): bounds malloc to two
// arenas (M_ARENA_MAX), so that threads share them; ignores SIGXFSZ (so
// a write past a size limit fails like a full disk), removes staged
// temporaries on SIGINT, SIGTERM, SIGHUP and SIGPIPE, turns a tool_failure or
// an allocation failure ("out of memory") into its line and status, and closes
// standard output, reporting a failed write there with status 1. Returns the
// exit status: body's, or the failure's.
int run_tool(const char *name, const std::function<int()> &body);

// Flushes standard output now, for a tool whose outputs stand only once
// its report is out. Returns false with `reason` set when the report
// cannot be written; the caller then says so in its failure, and the
// failure is not told again when standard output closes.
bool standard_output_written(std::string &reason);

// The command shown in "Try '... --help'." (default: the tool's name),
// e.g. "tilepeek-export sprites" once the sub-command is known.
void set_help_hint(const std::string &command);

// With `quiet`, say() prints nothing.
void set_quiet(bool quiet);

// Whether -q asked for silence: what only say() and a command's own report
// to standard error heed. Cannot fail.
bool is_quiet();
// One line of summary or warning on standard error, "NAME: line".
void say(const std::string &line);
// Holds "warning: LINE" to be said (say) once the tool's body has returned
// without failing, after its report and summary, so that a failure stays
// one line; a line held again is said once.
void warn_at_end(const std::string &line);

// One option a tool takes, declared once with its help, so that what is
// parsed and what --help lists are the same table. `id` is what
// parse_command_line reports; an id below 128 that is a letter is also
// the short option -id. An option that takes a value is given once, but
// for one that `repeats` (--patch: each is applied in turn).
struct tool_option {
  const char *name; // long name, without "--"
  bool takes_value;
  int id;
  const char *usage = nullptr; // as help lists it ("--range A-B", "-o OUT")
  const char *help = nullptr;  // its lines in the help, split by '\n'
  bool repeats = false;
};

struct command_line {
  std::vector<std::pair<int, std::string>> options; // id and value, in order
  std::vector<std::string> operands;                // in order
};

// The options every tool takes besides its own: -h/--help, --version and
// -q/--quiet; and three that tools share, --force, --header and --patch.
// A tool's own ids lie past these.
constexpr int key_help = 'h';
constexpr int key_quiet = 'q';
constexpr int key_version = 256;
constexpr int key_force = 257;
constexpr int key_header = 258;
constexpr int key_patch = 259;
constexpr int key_jobs = 260;
constexpr int key_catalogue = 261;
constexpr int key_mapping = 262;
constexpr int first_tool_key = 263;

// --force, --header and --patch, as every tool that takes them declares
// them.
extern const tool_option force_option;
extern const tool_option header_option;
extern const tool_option patch_option;
// --jobs N, for the tools' work that runs on several threads.
extern const tool_option jobs_option;
// --catalogue FILE, for every program that reads sprites.
extern const tool_option catalogue_option;
// --mapping KIND, for every program that reads an image.
extern const tool_option mapping_option;

// The most threads --jobs takes.
constexpr int largest_jobs = 64;

// The most --patch options one run takes: each costs its own size (an
// IPS) or the image's (a BPS), so their number is bounded too.
constexpr std::size_t largest_patch_count = 64;

// --jobs's value: a decimal number from 1 to largest_jobs; anything else
// is a usage error.
int parse_jobs(const std::string &value);

// Parses `argv` with getopt_long, for the tool's `options_taken` and the
// common three: options before, between or after the operands,
// "--name=value" or "--name value", "--" ending the options, and
// unambiguous abbreviations. An unknown option, an ambiguous abbreviation,
// one missing its value, or one that takes a value given twice (but for
// one that repeats), is a usage error (fail_usage): a second --catalogue
// would otherwise silently replace the first.
command_line parse_command_line(int argc, char **argv,
                                const std::vector<tool_option> &options_taken);

// The first operand parse_command_line would find in `argv` for
// `options_taken` (skipping every option and the value of one that takes
// it), or "" when there is none; never fails, so that a usage error in
// the options can already name the sub-command in its hint.
std::string first_operand(int argc, char **argv,
                          const std::vector<tool_option> &options_taken);

// A shared option's help as one command words it, for a command whose
// operands are not the ones the option's own help names (diff's OLD and
// NEW for ROM). The option itself stays declared once.
struct option_wording {
  int id;
  const char *help; // as tool_option::help
};

// The help's option table for `listed` (each with a usage), then -q and
// -h/--version: "  USAGE  HELP", the help aligned in one column; an
// option that `wording` names shows that help instead of its own.
std::string list_options(const std::vector<tool_option> &listed,
                         const std::vector<option_wording> &wording = {});

// Acts on the common options in `parsed`, in order: --help prints `help`
// and --version "NAME VERSION" on standard output, and -q turns say()
// off. Returns true when the tool has answered and is to end with 0.
bool answer_common_options(const command_line &parsed, const char *help);

// `text` as a decimal number from `low` to `high`: digits only, so "010"
// is ten and "0x20", "+5", "-5" and "" are refused. Otherwise a usage
// error "WHAT must be a whole number from LOW to HIGH, not 'TEXT'".
uint64_t parse_decimal(const std::string &text, uint64_t low, uint64_t high,
                       const std::string &what);

// The value of option `name` among its named choices; anything else is a
// usage error that lists them ("--header must be auto, yes or no, not 'x'").
template <typename Value>
Value parse_choice(
    const std::string &text, const std::string &name,
    std::initializer_list<std::pair<const char *, Value>> choices) {
  std::string listed;
  std::size_t k = 0;
  for (const auto &[word, value] : choices) {
    if (text == word)
      return value;
    if (k > 0)
      listed += k + 1 == choices.size() ? " or " : ", ";
    listed += word;
    ++k;
  }
  fail_usage(name + " must be " + listed + ", not '" + text + "'");
}

// Checks that `path` may be written as an output, before any work is done
// (examine_output, files/output_files.h): "-" is a usage error here (the
// commands that write "-" to standard output, catalogue and relocate, take
// it before they call this); a path that is one of `inputs` is refused with
// or without `force`, and so are a directory, device, FIFO or socket,
// each named; an existing regular file or symlink is refused without
// `force` ("PATH exists; use --force to replace it"). Fails with status 1
// otherwise (usage errors 2). `check_name`, if given, runs after the input
// and kind checks and before the existence one, so that a name the tool
// would refuse anyway never draws advice to use --force. A missing
// directory fails here too ("cannot write PATH: reason").
void check_output(const std::string &path, bool force,
                  const std::vector<file_identity> &inputs,
                  const std::function<void()> &check_name = {});

// check_output without the existence test: true when a regular file or
// a symlink has the name, for a caller that words that refusal itself.
bool check_output_taken(const std::string &path,
                        const std::vector<file_identity> &inputs,
                        const std::function<void()> &check_name = {});

// prepare_output_directory (files/output_files.h), failing with its
// message.
void make_output_directory(const std::string &dir);

// Gives the closed `file` the name `path`: without `force` never replacing
// anything, with it replacing only a regular file or a symlink itself.
// Returns false with `message` set to "cannot write PATH: reason" or "PATH
// exists; ...", for a set of outputs (output_set::publish_all).
bool output_published(staged_file &file, const std::string &path, bool force,
                      std::string &message);

// output_published, failing with its message.
void publish_output(staged_file &file, const std::string &path, bool force);

// Writes `path` beside itself through `write`, which fills and closes the
// staged file and returns false with a reason on failure, then publishes
// it. Fails with "cannot write PATH: reason".
void write_output(
    const std::string &path, bool force,
    const std::function<bool(staged_file &, std::string &)> &write);

// write_output of `bytes`.
void write_output_bytes(const std::string &path, bool force,
                        const std::string &bytes);

} // namespace tilepeek
