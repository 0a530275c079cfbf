#include "tools/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <malloc.h>
#include <new>
#include <unistd.h>
#include <vector>

#include "files/printable.h"
#include "files/staged_file.h"

namespace tilepeek {

#ifndef TILEPEEK_VERSION
#define TILEPEEK_VERSION "unknown"
#endif

namespace {

constexpr int tool_malloc_arenas = 2;

std::string tool_name = "tilepeek";
std::string help_hint;
bool quiet_output = false;
std::vector<std::string> held_warnings; // warn_at_end's, in order

// Standard output through a stream that keeps the reason of its first
// failed write: stdio reports the failure long after, when errno has
// moved on.
int stdout_errno = 0;
char stdout_buffer[8192];

ssize_t write_standard_output(void *, const char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (stdout_errno == 0)
        stdout_errno = n < 0 ? errno : ENOSPC;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

void keep_standard_output_errors() {
  FILE *kept = fopencookie(nullptr, "w",
                           {nullptr, write_standard_output, nullptr, nullptr});
  if (kept == nullptr)
    return; // stdout as it was; failures then may lack their reason
  setvbuf(kept, stdout_buffer, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF,
          sizeof stdout_buffer);
  stdout = kept;
}

bool stdout_failure_told = false; // by standard_output_written's caller

// GNU close_stdout: output that never reached its file is a failure.
int close_standard_output() {
  if (stdout_failure_told) {
    std::fclose(stdout);
    return exit_trouble;
  }
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int saved = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (closed && flushed && !failed_before)
    return 0;
  if (stdout_errno != 0)
    saved = stdout_errno;
  if (saved == 0)
    saved = errno;
  std::fprintf(stderr, "%s: write error on standard output: %s\n",
               tool_name.c_str(),
               saved != 0 ? std::strerror(saved) : "unknown error");
  return exit_trouble;
}

} // namespace

void fail(const std::string &message) {
  throw tool_failure{message, exit_trouble};
}

void fail_usage(const std::string &message) {
  throw tool_failure{message, exit_usage};
}

bool standard_output_written(std::string &reason) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int saved = errno;
  if (flushed && std::ferror(stdout) == 0)
    return true;
  reason = system_reason(stdout_errno != 0 ? stdout_errno : saved);
  stdout_failure_told = true;
  return false;
}

void set_help_hint(const std::string &command) { help_hint = command; }
void set_quiet(bool quiet) { quiet_output = quiet; }

void say(const std::string &line) {
  if (!quiet_output)
    std::fprintf(stderr, "%s: %s\n", tool_name.c_str(),
                 printable(line).c_str());
}

void warn_at_end(const std::string &line) {
  if (std::find(held_warnings.begin(), held_warnings.end(), line) ==
      held_warnings.end())
    held_warnings.push_back(line);
}

int run_tool(const char *name, const std::function<int()> &body) {
  // glibc gives each new thread an arena of its own, each reserving 64 MiB
  // of address space: 4 GiB at --jobs 64, for work that allocates a few
  // MiB. Two arenas share the load as fast, measured at 8 and 64 jobs.
  mallopt(M_ARENA_MAX, tool_malloc_arenas);
  tool_name = name;
  if (help_hint.empty())
    help_hint = name;
  std::signal(SIGXFSZ, SIG_IGN);
  install_staged_file_cleanup();
  keep_standard_output_errors();
  int status = 0;
  try {
    status = body();
    for (const std::string &line : held_warnings)
      say("warning: " + line);
  } catch (const tool_failure &failure) {
    std::fprintf(stderr, "%s: %s\n", name, printable(failure.message).c_str());
    if (failure.status == exit_usage)
      std::fprintf(stderr, "Try '%s --help'.\n", help_hint.c_str());
    status = failure.status;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory\n", name);
    status = exit_trouble;
  } catch (const std::exception &e) {
    // Unwound, so that staged files remove what they staged.
    std::fprintf(stderr, "%s: %s\n", name, printable(e.what()).c_str());
    status = exit_trouble;
  }
  close_output_directories();
  const int closed = close_standard_output();
  return status != 0 ? status : closed;
}

const tool_option force_option = {
    "force", false, key_force, "--force",
    "replace existing output files (regular files\n"
    "and symlinks only; never the ROM itself)"};
const tool_option header_option = {
    "header", true, key_header, "--header auto|yes|no",
    "whether ROM has the 512-byte copier header\n(default auto: detected)"};
const tool_option patch_option = {
    "patch",
    true,
    key_patch,
    "--patch FILE",
    "apply the IPS or BPS patch FILE (.ips, .bps) to\nROM in memory first; "
    "repeat it to apply up to\n64, each to the result of the one before",
    true};
static_assert(largest_patch_count == 64, "the help says so");
const tool_option jobs_option = {
    "jobs", true, key_jobs, "--jobs N",
    "threads to work on, 1 to 64 (default: the\nonline CPUs, at most 8); the "
    "output is the\nsame for every N"};
static_assert(largest_jobs == 64, "the help says so");
const tool_option catalogue_option = {
    "catalogue", true, key_catalogue, "--catalogue FILE",
    "where the sprites and palettes lie: a catalogue\n"
    "file, or the catalogue.json 'sprites' writes\n"
    "(default: the built-in catalogue)"};

int parse_jobs(const std::string &value) {
  return static_cast<int>(
      parse_decimal(value, 1, static_cast<uint64_t>(largest_jobs), "--jobs"));
}

namespace {

const std::vector<tool_option> common_options = {
    {"help", false, key_help, "-h, --help, --version", nullptr},
    {"version", false, key_version, nullptr, nullptr},
    {"quiet", false, key_quiet, "-q, --quiet",
     "no summary line or warnings on standard error"},
};

std::vector<tool_option> with_common(const std::vector<tool_option> &own) {
  std::vector<tool_option> all = common_options;
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// The option `word` ("--name", "--na" or "-x") names, if exactly one.
const tool_option *named_option(const std::string &word,
                                const std::vector<tool_option> &options) {
  const tool_option *found = nullptr;
  for (const tool_option &o : options) {
    if (word.size() == 2 && word[1] == o.id)
      return &o;
    if (word.size() > 2 && word[1] == '-' &&
        std::string(o.name).rfind(word.substr(2), 0) == 0) {
      if (word.substr(2) == o.name)
        return &o;
      if (found != nullptr)
        return nullptr; // ambiguous
      found = &o;
    }
  }
  return found;
}

// A second value for an option that takes one only.
void refuse_repeated(int id, const command_line &so_far,
                     const std::vector<tool_option> &options) {
  for (const tool_option &o : options)
    if (o.id == id && o.takes_value && !o.repeats &&
        std::any_of(so_far.options.begin(), so_far.options.end(),
                    [&](const auto &given) { return given.first == id; }))
      fail_usage(std::string("option '--") + o.name +
                 "' is given twice; give it once");
}

} // namespace

std::string first_operand(int argc, char **argv,
                          const std::vector<tool_option> &own_options) {
  const std::vector<tool_option> options = with_common(own_options);
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--")
      return i + 1 < argc ? argv[i + 1] : "";
    if (word.size() < 2 || word[0] != '-')
      return word;
    if (word[1] != '-') { // short options, perhaps run together
      for (std::size_t k = 1; k < word.size(); ++k) {
        const tool_option *o =
            named_option(std::string("-") + word[k], options);
        if (o != nullptr && o->takes_value) {
          i += k + 1 == word.size(); // the value is the next word
          break;
        }
      }
      continue;
    }
    const tool_option *o =
        named_option(word.substr(0, word.find('=')), options);
    if (o != nullptr && o->takes_value && word.find('=') == std::string::npos)
      ++i;
  }
  return "";
}

std::string list_options(const std::vector<tool_option> &listed,
                         const std::vector<option_wording> &wording) {
  std::vector<tool_option> all = listed;
  for (tool_option &o : all)
    for (const option_wording &w : wording)
      if (w.id == o.id)
        o.help = w.help;
  all.push_back(common_options[2]); // -q, --quiet
  all.push_back(common_options[0]); // -h, --help, --version
  std::size_t width = 0;
  for (const tool_option &o : all)
    if (o.usage != nullptr && o.help != nullptr)
      width = std::max(width, std::strlen(o.usage));
  std::string text;
  for (const tool_option &o : all) {
    if (o.usage == nullptr)
      continue;
    std::string line = std::string("  ") + o.usage;
    if (o.help == nullptr) {
      text += line + "\n";
      continue;
    }
    const std::string help = o.help;
    std::size_t at = 0;
    while (at <= help.size()) {
      const std::size_t end = std::min(help.find('\n', at), help.size());
      line.resize(width + 4, ' ');
      text += line + help.substr(at, end - at) + "\n";
      line.clear();
      at = end + 1;
    }
  }
  return text;
}

command_line parse_command_line(int argc, char **argv,
                                const std::vector<tool_option> &own_options) {
  const std::vector<tool_option> options_taken = with_common(own_options);
  std::vector<option> longs;
  std::string shorts = ":"; // ':' for a missing value, not '?'
  for (const tool_option &s : options_taken) {
    longs.push_back({s.name, s.takes_value ? required_argument : no_argument,
                     nullptr, s.id});
    if (s.id < 128 && std::isalpha(s.id)) {
      shorts += static_cast<char>(s.id);
      if (s.takes_value)
        shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  command_line result;
  opterr = 0;
  optind = 0; // glibc: start afresh
  for (;;) {
    const int id =
        getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (id == -1)
      break;
    // The word getopt stopped at, for messages.
    const std::string word =
        optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
    const bool long_form = word.size() > 1 && word[1] == '-';
    const std::string name = word.substr(0, word.find('='));
    if (id == '?') {
      if (optopt != 0 && !long_form)
        fail_usage(std::string("unknown option '-") +
                   static_cast<char>(optopt) + "'");
      if (optopt != 0)
        fail_usage("option '" + name + "' takes no value");
      // getopt says no more for an abbreviation that fits several.
      std::string fits;
      for (const tool_option &s : options_taken)
        if (long_form && std::string(s.name).rfind(name.substr(2), 0) == 0)
          fits += (fits.empty() ? "'--" : ", '--") + std::string(s.name) + "'";
      if (fits.find(',') != std::string::npos)
        fail_usage("option '" + name + "' is ambiguous: it could be " + fits);
      fail_usage("unknown option '" + name + "'");
    }
    if (id == ':')
      fail_usage("option '" + (long_form ? name : word) + "' needs a value");
    refuse_repeated(id, result, options_taken);
    result.options.emplace_back(id, optarg != nullptr ? optarg : "");
  }
  for (int i = optind; i < argc; ++i)
    result.operands.emplace_back(argv[i]);
  return result;
}

bool answer_common_options(const command_line &parsed, const char *help) {
  for (const auto &[id, value] : parsed.options) {
    if (id == key_help) {
      std::fputs(help, stdout);
      return true;
    }
    if (id == key_version) {
      std::printf("%s %s\n", tool_name.c_str(), TILEPEEK_VERSION);
      return true;
    }
  }
  for (const auto &[id, value] : parsed.options)
    if (id == key_quiet)
      set_quiet(true);
  return false;
}

uint64_t parse_decimal(const std::string &text, uint64_t low, uint64_t high,
                       const std::string &what) {
  const auto refuse = [&]() {
    fail_usage(what + " must be a whole number from " + std::to_string(low) +
               " to " + std::to_string(high) + ", not '" + text + "'");
  };
  if (text.empty())
    refuse();
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      refuse();
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10)
      refuse(); // past 64 bits, so past any range
    value = value * 10 + digit;
  }
  if (value < low || value > high)
    refuse();
  return value;
}

bool check_output_taken(const std::string &path,
                        const std::vector<file_identity> &inputs,
                        const std::function<void()> &check_name) {
  if (path == "-")
    fail_usage("'-' is not a file name here: outputs never go to standard "
               "output; give a file name");
  if (path.empty())
    fail_usage("an output's name is empty");
  std::string error;
  const output_name found = examine_output(path, inputs, error);
  if (found == output_name::refused)
    fail("cannot write " + path + ": " + error);
  if (check_name)
    check_name(); // a name refused anyway is told first
  if (found == output_name::no_directory)
    fail("cannot write " + path + ": " + error);
  return found == output_name::taken;
}

void check_output(const std::string &path, bool force,
                  const std::vector<file_identity> &inputs,
                  const std::function<void()> &check_name) {
  if (check_output_taken(path, inputs, check_name) && !force)
    fail(path + " exists; use --force to replace it");
}

void make_output_directory(const std::string &dir) {
  std::string error;
  if (!prepare_output_directory(dir, error))
    fail(error);
}

bool output_published(staged_file &file, const std::string &path, bool force,
                      std::string &message) {
  std::string error;
  if (force) {
    if (file.publish_replacing(path, error))
      return true;
    message = "cannot write " + path + ": " + error;
    return false;
  }
  switch (file.publish_new(path, error)) {
  case publish_result::published:
    return true;
  case publish_result::exists:
    message = path + " exists; use --force to replace it";
    return false;
  case publish_result::failed:
    break;
  }
  message = "cannot write " + path + ": " + error;
  return false;
}

void publish_output(staged_file &file, const std::string &path, bool force) {
  std::string message;
  if (!output_published(file, path, force, message))
    fail(message);
}

void write_output(
    const std::string &path, bool force,
    const std::function<bool(staged_file &, std::string &)> &write) {
  staged_file file;
  std::string error;
  if (!stage_output(file, path, error) || !write(file, error))
    fail("cannot write " + path + ": " +
         (error.empty() ? std::string("unknown error") : error));
  publish_output(file, path, force);
}

void write_output_bytes(const std::string &path, bool force,
                        const std::string &bytes) {
  write_output(path, force, [&](staged_file &file, std::string &error) {
    file.write(bytes.data(), bytes.size());
    return file.close(error);
  });
}

} // namespace tilepeek
