// A file that is written in its final directory without a name, or under a
// temporary one, and appears under its real name only once it is complete,
// so that a failed or interrupted write never leaves a partial file behind
// a final name. POSIX only; no graphics.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tilepeek {

enum class publish_result {
  published, // the file now stands under the name
  exists,    // something already has the name; it was left alone
  failed,    // see the error text
};

class staged_file {
public:
  staged_file() = default;
  staged_file(const staged_file &) = delete;
  staged_file &operator=(const staged_file &) = delete;
  // Removes the temporary file if it was never published.
  ~staged_file();

  // Creates an empty file in `directory`, with mode 0666 less the umask:
  // an unnamed one (O_TMPFILE) where the file system allows it, which
  // nothing can leave behind, not even SIGKILL; otherwise a
  // ".tilepeek-XXXXXX" temporary, removed again on SIGINT, SIGTERM or
  // SIGHUP once install_staged_file_cleanup() has run. The directory is
  // resolved once, here: every later step (the temporary, the link, the
  // rename) works relative to the directory opened now, whatever its name
  // comes to mean meanwhile. One file an object: a second open fails.
  // Returns false with `error` set to a non-empty reason on failure.
  bool open(const std::string &directory, std::string &error);

  // As open(), in the directory `directory_fd` refers to (a descriptor from
  // open_directory(), or any open directory); the descriptor is
  // duplicated, so the caller may close its own.
  bool open_in(int directory_fd, std::string &error);

  // Creates the file in the directory of `final_path`, where it must lie
  // for publishing to be a link or rename rather than a copy.
  bool open_beside(const std::string &final_path, std::string &error);

  // Appends `size` bytes (buffered). Once a write has failed, later ones
  // are dropped. There is no result here on purpose: close() alone says
  // whether the file was written, and always with the reason when not.
  void write(const void *data, std::size_t size);

  // True once a write has failed, for a writer that wants to stop early;
  // close() gives the reason.
  bool failed() const { return write_errno_ != 0; }

  // Flushes the file and ends writing, keeping it staged (an unnamed
  // file's descriptor stays open to be linked by, until it is published
  // or this goes away). Returns false with `error` set to a non-empty
  // reason if any write, the flush or the close failed (a write of no
  // bytes counts as a full disk).
  bool close(std::string &error);

  // Gives the closed file the name `path`, never replacing or writing
  // through anything that has it, a symlink included (link(2) fails on an
  // existing name). Only the last component of `path` is used, in the
  // directory the file was opened in: `path` names a file there. On `exists`
  // the file stays staged for another name; `failed` comes with `error` set.
  publish_result publish_new(const std::string &path, std::string &error);

  // Gives the closed file the name `path`, atomically replacing a regular
  // file or a symlink of that name (the symlink itself, never what it
  // points to, as mv does). Anything else under the name (a directory,
  // device, FIFO or socket) is refused with its kind named. As for
  // publish_new, `path` names a file in the directory the file was opened
  // in. A new name is linked directly; an existing one is replaced by a
  // rename from a ".tilepeek-PID-N" name that the file holds only between
  // that link and the rename (with the cleanup signals held off), so
  // that only SIGKILL in that instant can leave it. Returns false with
  // `error` set on failure.
  bool publish_replacing(const std::string &path, std::string &error);

  // Whether anything (a dangling symlink included) has the name `path`,
  // and removing what has it (never a directory), both in the directory
  // the file was opened in, as publish_new and publish_replacing see it:
  // for taking back a name this file was given.
  bool name_taken(const std::string &path) const;
  void remove_name(const std::string &path) const;

  // The directory the file was opened in (owned here; -1 before open), for
  // steps beside it such as keeping a replaced file aside.
  int directory() const { return directory_fd_; }
  // True when the open file has no name at all (O_TMPFILE): nothing can
  // leave it behind, and the signal handler has nothing to remove for it.
  bool unnamed() const { return unnamed_; }

private:
  bool flush();
  bool ready_to_publish(std::string &error) const;
  int link_as(const std::string &name);
  void forget_temporary();

  int fd_ = -1;
  int directory_fd_ = -1; // where the file lives, opened once
  int write_errno_ = 0;
  bool closed_ = false;
  bool unnamed_ = false;  // O_TMPFILE: no name until published
  std::string temp_name_; // its temporary name there, while it has one
  int cleanup_slot_ = -1; // where the signal handler finds temp_name_
  std::size_t used_ = 0;
  unsigned char buffer_[1 << 16];
};

// `path` split at its last '/': the directory ("." when there is none,
// "/" for a file at the root) and the last component ("." when `path`
// ends in '/': the directory itself).
struct path_parts {
  std::string directory, name;
};
path_parts split_path(const std::string &path);

// Opens the directory `path` (following symlinks) as a descriptor to work
// relative to: O_PATH | O_DIRECTORY | O_CLOEXEC. Returns -1 with errno set
// on failure.
int open_directory(const std::string &path);

// The system's reason for `error_number` (strerror), or "unknown error"
// for 0: what a failed call gives for the caller to put after a file's name.
std::string system_reason(int error_number);

// What a path names, for messages: "a directory", "a FIFO", "a character
// device", "a block device", "a socket", "a symlink", "a regular file",
// or "not a regular file" for any other kind.
const char *describe_file_kind(mode_t mode);

// Holds SIGINT, SIGTERM, SIGHUP and SIGPIPE off for its lifetime (this thread),
// so that the cleanup never sees a step half done.
class held_signals {
public:
  held_signals();
  ~held_signals();
  held_signals(const held_signals &) = delete;
  held_signals &operator=(const held_signals &) = delete;

private:
  sigset_t previous_;
};

// A name given to one output of a set that is not complete yet
// (files/output_set.h), for the signal handler to take back: it puts the
// file kept as `aside` (in the same directory) back under `name`, or,
// with `aside` empty, removes `name`. Call with held_signals in force, so
// that no signal falls between the step and its record. Returns the slot
// to release once the set is complete, or -1 when the table is full (the
// name is then not taken back on a signal).
int hold_published_name(int directory_fd, const std::string &name,
                        const std::string &aside);
// What the handler does for such a name, done now.
void take_back_published_name(int directory_fd, const std::string &name,
                              const std::string &aside);
// Forgets the record; `slot` becomes -1.
void release_published_name(int &slot);

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove every
// staged file's temporary name, and take back the names of an output set
// not yet complete, then end the process by the same signal
// (so a shell sees it). Only async-signal-safe calls run in them. A
// signal that is ignored when this is called (nohup) stays ignored. Call
// it once at the start of a tool; without it the default actions stay.
void install_staged_file_cleanup();

// What those handlers do before the process ends: removes every staged
// file's temporary name and takes back the names of an output set not yet
// complete. Async-signal-safe, for a program that must end at once some
// other way (the viewer on a lost display).
void take_back_staged_names();

} // namespace tilepeek
