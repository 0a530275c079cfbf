// The rules every output of the tools follows: which names may be
// written, the one directory each output's steps work in, and a file that
// already holds the right bytes kept as it is. The tools only say what to
// write and word what these find. POSIX only; no graphics.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tilepeek {

class staged_file;

// Device and inode of a file a tool reads, so that no output lands on it.
struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
};

// What may be done with an output's name.
enum class output_name {
  free,         // nothing has it: a new file, linked in
  taken,        // a regular file or a symlink (the link itself), which only
                // --force replaces
  no_directory, // the directory does not exist; `error` says so
  refused,      // never written; `error` says why
};

// Looks at `path` as an output, before any work is done, in its directory
// as first resolved (the directory cache below): refused when it is one of
// `inputs` (by name, through a symlink or by a hard link: "it is one of the
// inputs; choose another name"), a directory ("it is a directory"), a
// device, FIFO or socket ("it is a FIFO, and only regular files are
// replaced"), or cannot be looked at (the system's reason). `error` is a
// reason for the caller to put after "cannot write PATH: ".
output_name examine_output(const std::string &path,
                           const std::vector<file_identity> &inputs,
                           std::string &error);

// True when `a` and `b` name one file: the same name in the same
// directory, by its device and inode once symlinks to it are resolved ("x"
// and "./x"), or files that exist with one device and inode. Cannot fail:
// a name in a missing directory is only itself.
bool same_file_name(const std::string &a, const std::string &b);

// Makes `dir` ready to hold outputs: creates it (mode 0777 less the umask)
// if missing; its parent must exist. Returns false with `error` set to the
// whole message, naming `dir`: "cannot write to DIR: it is a dangling
// symlink" (or a symlink loop, or "a regular file is in the way"), or
// "cannot create DIR: reason".
bool prepare_output_directory(const std::string &dir, std::string &error);

// Opens `file` to be written as `path`, in the directory examine_output
// resolved for it (or resolved now, once): the staged file, its checks and
// its publishing all work in one directory, whatever its name comes to
// mean meanwhile. Returns false with `error` set to the reason.
bool stage_output(staged_file &file, const std::string &path,
                  std::string &error);

// What an output's name holds now, against the bytes it is to get.
enum class held_output {
  absent, // nothing has the name (not even a dangling symlink): a new file
  same,   // a regular file with exactly those bytes: kept as it is
  other,  // anything else, for examine_output to judge
};

// Looks at `path` in the directory its output goes to, without following a
// symlink and without waiting (a FIFO in its place is seen and judged
// other), and reads it to compare with `bytes`. A file that already holds
// the right bytes is never written again, with --force or without: that is
// what re-running an export finds. Cannot fail: whatever cannot be read is
// other.
held_output look_at_output(const std::string &path,
                           const std::vector<uint8_t> &bytes);

// Whether something (a dangling symlink included) has the name `path`, and
// removing what has it, both in the directory examine_output resolved: for
// taking back an output that was published. Neither reports a failure: a
// name that cannot be looked at is not taken, and one that cannot be
// removed stays.
bool output_name_taken(const std::string &path);
void remove_output(const std::string &path);

// Closes the directories the outputs were resolved in; a tool's last step.
void close_output_directories();

} // namespace tilepeek
