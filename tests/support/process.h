// Runs a program as a user would, with a hard time limit.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct process_result {
  int exit_status = -1; // 0..255, or 128 + signal; -1 if it could not start
  bool timed_out = false;
  std::string out, err;
};

struct process_options {
  std::string working_dir;            // empty: the test's own
  std::vector<std::string> unset_env; // names removed from the environment
  std::vector<std::string> set_env;   // "NAME=value"
};

// Runs argv[0] with `argv`, standard input /dev/null, and collects its
// output. Kills it (SIGKILL) after `seconds`.
process_result run_process(const std::vector<std::string> &argv,
                           const process_options &options, int seconds);

// A program running in the background, killed when this goes away.
class background_process {
public:
  background_process(const std::vector<std::string> &argv,
                     const process_options &options);
  ~background_process();
  pid_t pid() const { return pid_; }
  // Waits up to `seconds` for it to end; SIGKILL after that. Returns its
  // exit status, or 128 + signal. Output goes to out_path/err_path.
  int wait(int seconds, bool &timed_out);
  std::string out() const;
  std::string err() const;

private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
};
