// Live reload: the image file watched with inotify, and when to reopen it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tilepeek {

// What happened to the file at the image's path.
enum class file_change {
  written,    // bytes written, the writer may not be done
  finished,   // closed after writing: the writer is done
  replaced,   // another file renamed over the path: complete at once
  created,    // a new file at the path, being written
  attributes, // mode or owner changed: it may no longer open
  removed,    // gone from the path, or its folder gone; the open stream
              // still reads it
};

// Quiet time after the last write before a file still open for writing is
// taken as complete (ms).
constexpr long reload_quiet_ms = 100;

// When to reopen the image, from the changes seen: at once for a finished
// or replaced file, after reload_quiet_ms of quiet for writes, creation,
// attribute changes and removal (a removed file may be back by then; if
// not, the reopen finds it gone). Pure: times are given.
class reload_schedule {
public:
  void note(file_change change, long now_ms);
  bool due(long now_ms) const { return pending_ && now_ms >= due_ms_; }
  bool pending() const { return pending_; }
  // When the reload pending is due (ms); only while one is.
  long due_at() const { return due_ms_; }
  void done() { pending_ = false; }

private:
  bool pending_ = false;
  long due_ms_ = 0;
};

// One step of a path as typed: a folder and the name looked up in it.
struct path_step {
  std::string folder, name;
};

// The steps of `path` as typed, from the folder it starts in ("." for a
// relative path, "/" for an absolute one) down to the image's own folder
// and the image's name: "d/w.smc" is {".", "d"}, {"d", "w.smc"}. Empty
// and "." parts are left out. Pure.
std::vector<path_step> path_steps(const std::string &path);

// Watches the path as typed, with inotify, never the folder first found
// there: every folder along it that stands (for the next name appearing,
// going or moving, and for the folder's own removal or move), the image's
// folder (for renames over the image, its removal, a new file) and the
// file the path names (writes to it, through a symlink too). When a folder
// on the path is removed, moved or covered by a mount, the nearest folder
// that still stands is watched until the path comes back. Never blocks.
class image_watch {
public:
  image_watch() = default;
  image_watch(const image_watch &) = delete;
  image_watch &operator=(const image_watch &) = delete;
  // Starts watching `path`. Returns false with `error` set when nothing
  // along it can be watched; the viewer then runs without live reload.
  bool start(const std::string &path, std::string &error);
  ~image_watch();

  // Sleeps up to `timeout_ms`, less when a change waits to be read.
  void wait(int timeout_ms);

  // Appends what a change wakes (inotify, the mount table) to `waits`, for
  // a poll(2) of the caller's that waits on other things too; then hand
  // woken() the same entries, with their revents, after that poll.
  void add_waits(std::vector<pollfd> &waits) const;
  void woken(const pollfd *waits);
  static constexpr std::size_t wait_count = 2;

  // Reads every pending change and notes the image's in `schedule`.
  void read_changes(reload_schedule &schedule, long now_ms);

  // Watches the file now at the path, after it was reopened.
  void rewatch_file();

private:
  void drop_file_watch();
  // Watches each folder along the path that stands, from the top down to
  // the image's own or the first one missing; drops the others.
  void lay_folder_watches();
  // Notes a change when the path names another file than the one last
  // watched, or none any more.
  void look_at_path(reload_schedule &schedule, long now_ms);
  // Whether an event (inotify's `mask`, and `name` in the folder, or "")
  // on the folder of step `step` may have changed what the path names.
  bool moves_path(std::size_t step, uint32_t mask,
                  const std::string &name) const;

  int fd_ = -1;
  int mounts_fd_ = -1; // the mount table: POLLPRI after a mount or unmount
  bool mounts_changed_ = false; // seen by wait(), not yet followed
  std::vector<path_step> steps_;
  std::vector<int> folder_watches_; // one per step that stands, from the top
  int file_watch_ = -1;
  bool path_names_file_ = false; // a file was at the path at the last look
  dev_t file_device_ = 0;
  ino_t file_inode_ = 0;
  std::string path_;
};

} // namespace tilepeek
