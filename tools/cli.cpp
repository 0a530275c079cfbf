// The tools' run: one-line failures, summaries, warnings, stdout checked.
#include "tools/cli.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <unistd.h>
#include <vector>

#include "files/output_files.h"
#include "files/printable.h"
#include "files/staged_file.h"

namespace tilepeek {

#ifndef TILEPEEK_VERSION
// Printed by --version when the build defines no version of its own.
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
// Static because the stream set up below keeps using it until it is closed at the end of the run.
char stdout_buffer[8192];

// Write callback of the stdout stream. It loops because write may take fewer bytes than asked: of
// 8192 bytes, 4096 may go first and the remaining 4096 on the next pass.
ssize_t write_standard_output(void *, const char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    // A signal that arrived before any byte was written is no failure, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR)
      continue;
    // A write that returns 0 leaves no errno, so it is recorded as a full device. The first reason
    // is kept, since later failures are often mere consequences of it.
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
  // The null entries are read, seek and close. Without a close function, closing this stream
  // flushes it but leaves descriptor 1 open.
  FILE *kept = fopencookie(nullptr, "w",
                           {nullptr, write_standard_output, nullptr, nullptr});
  if (kept == nullptr)
    return; // stdout as it was; failures then may lack their reason
  // Line buffering on a terminal shows each line as it ends; a file or pipe gets full blocks. This
  // has to come before any output goes to the stream.
  setvbuf(kept, stdout_buffer, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF,
          sizeof stdout_buffer);
  stdout = kept;
}

// Set once a caller has been given the reason, so that the final close does not print the same
// failure a second time.
bool stdout_failure_told = false; // by standard_output_written's caller

// GNU close_stdout: output that never reached its file is a failure.
int close_standard_output() {
  // The failure has already been handed to a caller, so this path prints nothing but still forces
  // a failing status.
  if (stdout_failure_told) {
    std::fclose(stdout);
    return exit_trouble;
  }
  // Read before fclose, after which the stream may not be touched. The error flag stays set after
  // an earlier failed write even when the last flush has nothing left to write and succeeds.
  const bool failed_before = std::ferror(stdout) != 0;
  // Cleared so that an errno left by some earlier, unrelated call cannot be reported as the
  // reason.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int saved = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (closed && flushed && !failed_before)
    return 0;
  // The reason recorded at the failing write is preferred over the flush's errno, and that over
  // what fclose left.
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

// Does not return: the exception unwinds to run_tool, which prints the message as one line and
// ends with exit_trouble.
void fail(const std::string &message) {
  throw tool_failure{message, exit_trouble};
}

// As fail, but the status makes run_tool add the "Try '... --help'" line, so this is for a bad
// command line.
void fail_usage(const std::string &message) {
  throw tool_failure{message, exit_usage};
}

// Flushes now, so a caller can learn whether its output arrived before going on. On false, reason
// is filled and the caller must report it, because the closing step then stays silent.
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

bool is_quiet() { return quiet_output; }

// For summaries and warnings, which --quiet drops. Failures are printed by run_tool directly and
// so appear even when quiet.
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

// A true result means the answer is printed and the caller should do no work. If both help and
// version are given, the first one decides.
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

} // namespace tilepeek
