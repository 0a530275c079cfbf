#include "shell/live_reload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tilepeek {

void reload_schedule::note(file_change change, long now_ms) {
  pending_ = true;
  switch (change) {
  case file_change::finished:
  case file_change::replaced:
    due_ms_ = now_ms;
    break;
  case file_change::written:
  case file_change::created:
  case file_change::attributes:
  case file_change::removed:
    due_ms_ = now_ms + reload_quiet_ms;
    break;
  }
}

namespace {

// The path of `name` in `folder`, as a user would type it.
std::string joined(const std::string &folder, const std::string &name) {
  if (folder == ".")
    return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

std::vector<path_step> path_steps(const std::string &path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<path_step> steps;
  std::string folder = absolute ? "/" : ".";
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".")
      continue;
    if (!steps.empty())
      folder = joined(steps.back().folder, steps.back().name);
    steps.push_back({folder, part});
  }
  return steps;
}

namespace {

// The image's own folder: the image renamed over, created, written,
// removed; the folder's own removal or move comes with every watch.
constexpr uint32_t image_folder_events =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB |
    IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A folder above it: the next name on the path appearing, going, moving or
// changing its mode.
constexpr uint32_t step_events = IN_CREATE | IN_MOVED_TO | IN_DELETE |
                                 IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t file_events = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;
// The watched folder itself gone, moved, or its file system unmounted.
constexpr uint32_t folder_gone =
    IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// The change one event says; IN_CLOSE_WRITE first, since it may come
// with other bits.
bool change_of(uint32_t mask, file_change &change) {
  if (mask & IN_CLOSE_WRITE)
    change = file_change::finished;
  else if (mask & IN_MOVED_TO)
    change = file_change::replaced;
  else if (mask & IN_CREATE)
    change = file_change::created;
  else if (mask & IN_MODIFY)
    change = file_change::written;
  else if (mask & IN_ATTRIB)
    change = file_change::attributes;
  else
    return false;
  return true;
}

} // namespace

bool image_watch::start(const std::string &path, std::string &error) {
  path_ = path;
  steps_ = path_steps(path);
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Without the mount table, mounts over the path go unseen; the rest works.
  mounts_fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  // A folder that cannot be read still lets the file itself be watched:
  // writes in place are seen, replacements are not.
  errno = 0;
  lay_folder_watches();
  const int folder_error = errno;
  rewatch_file();
  if (folder_watches_.empty() && file_watch_ < 0) {
    error = std::strerror(folder_error != 0 ? folder_error : errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

image_watch::~image_watch() {
  if (fd_ >= 0)
    close(fd_);
  if (mounts_fd_ >= 0)
    close(mounts_fd_);
}

void image_watch::wait(int timeout_ms) {
  std::vector<pollfd> waits;
  add_waits(waits);
  // A negative descriptor is left out by poll; with none it just sleeps.
  if (poll(waits.data(), waits.size(), timeout_ms) > 0)
    woken(waits.data());
}

void image_watch::add_waits(std::vector<pollfd> &waits) const {
  waits.push_back({fd_, POLLIN, 0});
  waits.push_back({mounts_fd_, POLLPRI, 0});
}

void image_watch::woken(const pollfd *waits) {
  if (waits[1].revents & POLLPRI)
    mounts_changed_ = true; // that poll took the news: keep it
}

void image_watch::drop_file_watch() {
  if (file_watch_ >= 0)
    inotify_rm_watch(fd_, file_watch_); // fails harmlessly once it is gone
  file_watch_ = -1;
}

void image_watch::rewatch_file() {
  drop_file_watch();
  file_watch_ = inotify_add_watch(fd_, path_.c_str(), file_events);
  struct stat st {};
  path_names_file_ = stat(path_.c_str(), &st) == 0;
  file_device_ = st.st_dev;
  file_inode_ = st.st_ino;
}

void image_watch::lay_folder_watches() {
  std::vector<int> laid;
  for (std::size_t step = 0; step < steps_.size(); ++step) {
    const bool own = step + 1 == steps_.size();
    const int wd = inotify_add_watch(fd_, steps_[step].folder.c_str(),
                                     own ? image_folder_events : step_events);
    if (wd < 0)
      break; // missing: the folder above, which stands, is watched for it
    laid.push_back(wd);
  }
  for (const int wd : folder_watches_)
    if (std::find(laid.begin(), laid.end(), wd) == laid.end())
      inotify_rm_watch(fd_, wd); // a folder no longer on the path
  folder_watches_ = laid;
}

void image_watch::look_at_path(reload_schedule &schedule, long now_ms) {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    drop_file_watch(); // writes to the file elsewhere are not the path's
    if (path_names_file_)
      schedule.note(file_change::removed, now_ms);
    path_names_file_ = false;
  } else if (!path_names_file_ || st.st_dev != file_device_ ||
             st.st_ino != file_inode_) {
    schedule.note(file_change::replaced, now_ms); // back, or another file
  }
}

bool image_watch::moves_path(std::size_t step, uint32_t mask,
                             const std::string &name) const {
  if (mask & folder_gone)
    return true;
  if (name != steps_[step].name)
    return false;
  // The next folder on the path appeared, went or moved; or the image went.
  return step + 1 < steps_.size() || (mask & (IN_DELETE | IN_MOVED_FROM));
}

void image_watch::read_changes(reload_schedule &schedule, long now_ms) {
  if (fd_ < 0)
    return;
  pollfd mounts{mounts_fd_, POLLPRI, 0};
  bool refollow = std::exchange(mounts_changed_, false) ||
                  (poll(&mounts, 1, 0) > 0 && (mounts.revents & POLLPRI));
  alignas(inotify_event) char buffer[4096];
  for (ssize_t length; (length = read(fd_, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < length;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const auto folder =
          std::find(folder_watches_.begin(), folder_watches_.end(), event->wd);
      const auto step =
          static_cast<std::size_t>(folder - folder_watches_.begin());
      const std::string name = event->len > 0 ? event->name : "";
      file_change change{};
      if (event->mask & IN_Q_OVERFLOW) { // events lost: look again, to be sure
        schedule.note(file_change::written, now_ms);
        refollow = true;
      } else if (folder != folder_watches_.end()) {
        if (moves_path(step, event->mask, name))
          refollow = true;
        else if (step + 1 == steps_.size() && name == steps_[step].name &&
                 change_of(event->mask, change))
          schedule.note(change, now_ms); // the image, in its own folder
      } else if (event->wd == file_watch_ && change_of(event->mask, change)) {
        schedule.note(change, now_ms);
      }
    }
  }
  if (refollow) {
    lay_folder_watches();
    look_at_path(schedule, now_ms);
  }
}

} // namespace tilepeek
