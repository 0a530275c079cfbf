#include "shell/live_reload.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

void reload_schedule::note(file_change change, long now_ms) {
  switch (change) {
  case file_change::finished:
  case file_change::replaced:
    pending_ = true;
    due_ms_ = now_ms;
    break;
  case file_change::written:
  case file_change::created:
  case file_change::attributes:
    pending_ = true;
    due_ms_ = now_ms + reload_quiet_ms;
    break;
  case file_change::removed:
    break; // the stream still reads the old file; wait for a new one
  }
}

namespace {

constexpr uint32_t directory_events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE |
                                      IN_MODIFY | IN_ATTRIB | IN_DELETE |
                                      IN_MOVED_FROM | IN_ONLYDIR;
constexpr uint32_t file_events = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;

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
  else if (mask & (IN_DELETE | IN_MOVED_FROM))
    change = file_change::removed;
  else
    return false;
  return true;
}

} // namespace

bool image_watch::start(const std::string &path, std::string &error) {
  path_ = path;
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                             : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  // A directory that cannot be read still lets the file itself be watched:
  // writes in place are seen, replacements are not.
  directory_watch_ =
      inotify_add_watch(fd_, directory.c_str(), directory_events);
  const int directory_error = errno;
  rewatch_file();
  if (directory_watch_ < 0 && file_watch_ < 0) {
    error = std::strerror(directory_error);
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

image_watch::~image_watch() {
  if (fd_ >= 0)
    close(fd_);
}

void image_watch::rewatch_file() {
  if (file_watch_ >= 0 && file_watch_ != directory_watch_)
    inotify_rm_watch(fd_, file_watch_); // fails harmlessly once it is gone
  file_watch_ = inotify_add_watch(fd_, path_.c_str(), file_events);
}

void image_watch::read_changes(reload_schedule &schedule, long now_ms) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = read(fd_, buffer, sizeof buffer);
    if (length <= 0)
      return; // EAGAIN: nothing more for now
    for (ssize_t at = 0; at < length;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const bool ours =
          (event->wd == directory_watch_ && event->len > 0 &&
           name_ == event->name) ||
          (event->wd == file_watch_ && event->wd != directory_watch_);
      file_change change{};
      if (event->mask & IN_Q_OVERFLOW) // events lost: look again, to be sure
        schedule.note(file_change::written, now_ms);
      else if (ours && change_of(event->mask, change))
        schedule.note(change, now_ms);
    }
  }
}
