/*
 * Runs a program in a forked child with its output sent to two temporary files, and polls for its
 * end until a time limit. A background_process owns the child and both files; run_process makes
 * one, waits for it at once and reads its output afterwards. With files rather than pipes, a child
 * with much output doesn't block waiting for a reader.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/test_files.h"

namespace {

pid_t spawn(const std::vector<std::string> &argv,
            const process_options &options, const std::string &out_path,
            const std::string &err_path) {
  const pid_t pid = fork();
  if (pid != 0)
    return pid;
  setpgid(0, 0); // its own group, so a kill takes its helpers too
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Exit status 126 means that the setup failed, 127 below that execv did.
  if (in < 0 || out < 0 || err < 0)
    _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0)
    _exit(126);
  // Names are removed first, so one that is in both lists ends up set.
  for (const std::string &name : options.unset_env)
    unsetenv(name.c_str());
  for (const std::string &pair : options.set_env)
    putenv(const_cast<char *>(pair.c_str()));
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

int wait_with_limit(pid_t pid, int seconds, bool &timed_out) {
  timed_out = false;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // With seconds 0 the first poll that finds the child running kills it; the destructor relies
    // on this.
    if (now.tv_sec - start.tv_sec >= seconds) {
      timed_out = true;
      kill(-pid, SIGKILL);
      // The group may not exist yet if the child hasn't reached setpgid, so the child is killed by
      // its own id too.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return 128 + SIGKILL;
    }
    usleep(5000);
  }
}

std::string temp_name(const char *what) {
  std::string pattern = std::string("/tmp/tilepeek-") + what + "-XXXXXX";
  // mkstemp fills in the X's in place and creates the file, so the name is taken until the
  // destructor unlinks it.
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

std::string slurp(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

} // namespace

process_result run_process(const std::vector<std::string> &argv,
                           const process_options &options, int seconds) {
  background_process child(argv, options);
  process_result result;
  result.exit_status = child.wait(seconds, result.timed_out);
  result.out = child.out();
  result.err = child.err();
  return result;
}

background_process::background_process(const std::vector<std::string> &argv,
                                       const process_options &options)
    : out_path_(temp_name("out")), err_path_(temp_name("err")) {
  pid_ = spawn(argv, options, out_path_, err_path_);
}

background_process::~background_process() {
  if (status_ < 0 && pid_ > 0) {
    bool timed_out;
    kill(-pid_, SIGKILL);
    wait(0, timed_out);
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

int background_process::wait(int seconds, bool &timed_out) {
  // A child can be reaped only once, so its status is kept and later calls return it.
  if (status_ < 0)
    status_ = wait_with_limit(pid_, seconds, timed_out);
  else
    timed_out = false;
  return status_;
}

std::string background_process::out() const { return slurp(out_path_); }
std::string background_process::err() const { return slurp(err_path_); }
