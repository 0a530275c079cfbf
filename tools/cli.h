// The command-line conventions every tilepeek tool shares: options through
// getopt_long, one-line errors with their exit status, outputs that never
// replace the input or anything but a regular file, standard output
// checked at exit, temporaries removed on a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/image_source.h" // largest_patch_count
#include "files/export_names.h"
#include "files/ordered_jobs.h"
#include "files/output_files.h"
#include "options/option_table.h"
#include "rom/layout.h"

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
// parsed, what --help lists, the man page and the completion are the same
// table (options/option_table.h). `id` is what parse_command_line reports;
// an id below 128 that is a letter is also the short option -id.
using tool_option = option_row;

struct command_line {
  std::vector<std::pair<int, std::string>> options; // id and value, in order
  std::vector<std::string> operands;                // in order
};

// The options every tool takes besides its own: -h/--help, --version and
// -q/--quiet; and those that tools share, --force, --header, --patch,
// --jobs, --catalogue and --mapping. A tool's own ids lie past these.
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

// Shared row `o` with a man page paragraph of its own program's.
constexpr tool_option described(tool_option o, const char *manual) {
  o.manual = manual;
  return o;
}

// `own` and then common_options: a tool's whole table.
std::vector<tool_option> with_common(std::vector<tool_option> own);

// The most threads --jobs takes.
constexpr int largest_jobs = 64;

// --force, --header, --patch, --jobs (for the tools' work that runs on
// several threads), --catalogue (for every program that reads
// sprites) and --mapping (for every program that reads an image), as every tool
// that takes them declares them; a tool's table may give one a man page
// paragraph of its own. Then -q/--quiet, -h/--help and --version, the rows that
// end each tool's table, so that its help lists them last.
inline constexpr tool_option force_option = {
    .name = "force",
    .id = key_force,
    .help = "replace existing output files (regular files\n"
            "and symlinks only; never the ROM itself)"};
inline constexpr tool_option header_option = {
    .name = "header",
    .id = key_header,
    .value = "auto|yes|no",
    .help = "whether ROM has the 512-byte copier header\n(default auto: "
            "detected)",
    .completion = "auto|yes|no"};
inline constexpr tool_option patch_option = {
    .name = "patch",
    .id = key_patch,
    .value = "FILE",
    .help = "apply the IPS or BPS patch FILE (.ips, .bps) to\nROM in memory "
            "first; repeat it to apply up to\n64, each to the result of the "
            "one before",
    .completion = "patch",
    .repeats = true};
inline constexpr tool_option jobs_option = {
    .name = "jobs",
    .id = key_jobs,
    .value = "N",
    .help = "threads to work on, 1 to 64 (default: the\nonline CPUs, at most "
            "8); the output is the\nsame for every N",
    .completion = "number"};
inline constexpr tool_option catalogue_option = {
    .name = "catalogue",
    .id = key_catalogue,
    .value = "FILE",
    .help = "where the sprites and palettes lie: a catalogue\n"
            "file, or the catalogue.json 'sprites' writes\n"
            "(default: the built-in catalogue)",
    .completion = "json"};
inline constexpr tool_option mapping_option = {
    .name = "mapping",
    .id = key_mapping,
    .value = "KIND",
    .help = "how SNES addresses map to the image: lorom,\n"
            "hirom, exlorom, exhirom or none (default: the\n"
            "catalogue's \"mapping\", else the cartridge\n"
            "header's)",
    .completion = "lorom|hirom|exlorom|exhirom|none"};

inline constexpr tool_option common_options[] = {
    {.name = "quiet",
     .id = key_quiet,
     .help = "no summary line or warnings on standard error",
     .manual = "no summary line or warnings on standard error."},
    {.name = "help",
     .id = key_help,
     .manual = "print the help, or the version, then exit.",
     .usage = "-h, --help, --version"},
    {.name = "version", .id = key_version, .usage = ""},
};

static_assert(largest_patch_count == 64, "--patch's help says so");
static_assert(largest_jobs == 64, "--jobs's help says so");

// --jobs's value: a decimal number from 1 to largest_jobs; anything else
// is a usage error.
int parse_jobs(const std::string &value);

// What the options the export and the import share set.
struct shared_settings {
  copier_header header = copier_header::detect;
  std::optional<mapping_kind> mapping; // --mapping's
  std::vector<std::string> patches;    // --patch, in the order given
  bool force = false;
  int jobs = default_jobs();
};

// Sets in `settings` what --force, --header, --mapping, --patch or --jobs
// (`id`) gives, each value checked (a usage error otherwise). Returns false for
// any other option.
bool take_shared_option(int id, const std::string &value,
                        shared_settings &settings);

// Reads `argv` once for `program` (read_command_line,
// options/option_table.h); its first fault is a usage error (fail_usage).
command_line parse_command_line(int argc, char **argv,
                                const program_table &program);

// A shared option's help as one command words it, for a command whose
// operands are not the ones the option's own help names (diff's OLD and
// NEW for ROM). The option itself stays declared once.
struct option_wording {
  int id;
  const char *help; // as tool_option::help
};

// The help's option list for `listed` (option_list), in order; an option
// that `wording` names shows that help instead of its own.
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
