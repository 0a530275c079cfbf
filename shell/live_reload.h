// Live reload: the image file watched with inotify, and when to reopen it.
#pragma once

#include <string>

// What happened to the file at the image's path.
enum class file_change {
  written,    // bytes written, the writer may not be done
  finished,   // closed after writing: the writer is done
  replaced,   // another file renamed over the path: complete at once
  created,    // a new file at the path, being written
  attributes, // mode or owner changed: it may no longer open
  removed,    // gone from the path; the open stream still reads it
};

// Quiet time after the last write before a file still open for writing is
// taken as complete (ms).
constexpr long reload_quiet_ms = 100;

// When to reopen the image, from the changes seen: at once for a finished
// or replaced file, after reload_quiet_ms of quiet for writes, creation
// and attribute changes, never for a removal alone. Pure: times are given.
class reload_schedule {
public:
  void note(file_change change, long now_ms);
  bool due(long now_ms) const { return pending_ && now_ms >= due_ms_; }
  bool pending() const { return pending_; }
  void done() { pending_ = false; }

private:
  bool pending_ = false;
  long due_ms_ = 0;
};

// An inotify watch on the image's directory (for the name: renames over
// it, removal, a new file) and on the file it names (writes to it, through
// a symlink too). Never blocks.
class image_watch {
public:
  // Starts watching `path`. Returns false with `error` set when neither
  // the directory nor the file can be watched; the viewer then runs
  // without live reload.
  bool start(const std::string &path, std::string &error);
  ~image_watch();

  // The descriptor to poll for input.
  int descriptor() const { return fd_; }

  // Reads every pending event and notes the image's changes in `schedule`.
  void read_changes(reload_schedule &schedule, long now_ms);

  // Watches the file now at the path, after it was reopened.
  void rewatch_file();

private:
  int fd_ = -1;
  int directory_watch_ = -1;
  int file_watch_ = -1;
  std::string path_, name_;
};
