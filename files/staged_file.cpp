#include "files/staged_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilepeek {

namespace {

// Temporary names the signal handler removes, each with the directory it
// lies in. A tool has one or two staged files open at a time; past the
// table's size a name is simply not cleaned up on a signal.
constexpr int cleanup_slots = 16;
struct cleanup_entry {
  int directory_fd;
  char name[NAME_MAX + 1];
  bool published;           // a name given to an output of an unfinished set
  char aside[NAME_MAX + 1]; // where the file it replaced was kept, or ""
};
cleanup_entry cleanup_entries[cleanup_slots];
volatile sig_atomic_t cleanup_in_use[cleanup_slots];
// SIGPIPE too: a report cut off by a closed pipe fails like one that
// cannot be written.
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The cleanup signals are held off (held_signals) while the table
// changes, so the handler never sees half a name, and while a temporary
// name exists only to be renamed at once.

// Files staged on several threads take their slots one at a time.
std::mutex cleanup_slots_lock;

int register_name(int directory_fd, const std::string &name, bool published,
                  const std::string &aside) {
  if (name.size() > NAME_MAX || aside.size() > NAME_MAX)
    return -1;
  const held_signals blocked;
  const std::lock_guard<std::mutex> held(cleanup_slots_lock);
  for (int i = 0; i < cleanup_slots; ++i)
    if (!cleanup_in_use[i]) {
      cleanup_entry &e = cleanup_entries[i];
      e.directory_fd = directory_fd;
      std::memcpy(e.name, name.c_str(), name.size() + 1);
      e.published = published;
      std::memcpy(e.aside, aside.c_str(), aside.size() + 1);
      cleanup_in_use[i] = 1;
      return i;
    }
  return -1;
}

int register_temporary(int directory_fd, const std::string &name) {
  return register_name(directory_fd, name, false, "");
}

// Puts the file kept as `aside` back under `name`, or, with no aside,
// removes `name`. rename does nothing when both are links of one file (the
// replacement never happened), so the aside is removed after it either
// way. Async-signal-safe.
void take_back_name(int directory_fd, const char *name, const char *aside) {
  if (aside[0] == '\0') {
    unlinkat(directory_fd, name, 0);
    return;
  }
  renameat(directory_fd, aside, directory_fd, name);
  unlinkat(directory_fd, aside, 0);
}

void unregister_temporary(int &slot) {
  if (slot < 0)
    return;
  const held_signals blocked;
  cleanup_in_use[slot] = 0;
  slot = -1;
}

// signal and raise are async-signal-safe.
void remove_temporaries_and_die(int signal_number) {
  take_back_staged_names();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number); // delivered when the handler returns
}

} // namespace

// unlinkat and renameat are async-signal-safe.
void take_back_staged_names() {
  for (int i = 0; i < cleanup_slots; ++i) {
    if (!cleanup_in_use[i])
      continue;
    const cleanup_entry &e = cleanup_entries[i];
    if (e.published)
      take_back_name(e.directory_fd, e.name, e.aside);
    else
      unlinkat(e.directory_fd, e.name, 0);
  }
}

namespace {

// O_TMPFILE files are published by linking /proc/self/fd/N; without /proc
// a named temporary is used instead.
bool unnamed_files_usable() {
#ifdef O_TMPFILE
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
#else
  return false;
#endif
}

std::string fd_link_path(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

// ".tilepeek-" and six random letters or digits, as mkstemp makes them.
std::string random_temporary_name() {
  static const char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6] = {};
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof noise)) {
    static std::atomic<unsigned> counter{0};
    const unsigned long mix =
        static_cast<unsigned long>(getpid()) * 2654435761u +
        counter++ * 40503u + static_cast<unsigned long>(time(nullptr));
    for (std::size_t i = 0; i < sizeof noise; ++i)
      noise[i] = static_cast<unsigned char>(mix >> (i * 5));
  }
  std::string name = ".tilepeek-";
  for (unsigned char n : noise)
    name += letters[n % (sizeof letters - 1)];
  return name;
}

} // namespace

held_signals::held_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : cleanup_signals)
    sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

held_signals::~held_signals() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int hold_published_name(int directory_fd, const std::string &name,
                        const std::string &aside) {
  return register_name(directory_fd, name, true, aside);
}

void take_back_published_name(int directory_fd, const std::string &name,
                              const std::string &aside) {
  take_back_name(directory_fd, name.c_str(), aside.c_str());
}

void release_published_name(int &slot) { unregister_temporary(slot); }

path_parts split_path(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {".", path};
  const std::string name = path.substr(slash + 1);
  return {slash == 0 ? "/" : path.substr(0, slash), name.empty() ? "." : name};
}

int open_directory(const std::string &path) {
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::string system_reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "unknown error";
}

const char *describe_file_kind(mode_t mode) {
  if (S_ISREG(mode))
    return "a regular file";
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISLNK(mode))
    return "a symlink";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

void install_staged_file_cleanup() {
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_die;
  sigemptyset(&action.sa_mask);
  for (int s : cleanup_signals)
    sigaddset(&action.sa_mask, s);
  for (int s : cleanup_signals) {
    // A signal the caller ignores stays ignored: nohup, or a background
    // job of a script, means the tool is not to die of it.
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(s, &action, nullptr);
  }
}

staged_file::~staged_file() {
  if (fd_ >= 0)
    ::close(fd_);
  forget_temporary();
  if (directory_fd_ >= 0)
    ::close(directory_fd_);
}

void staged_file::forget_temporary() {
  if (!temp_name_.empty())
    unlinkat(directory_fd_, temp_name_.c_str(), 0);
  temp_name_.clear();
  unregister_temporary(cleanup_slot_);
}

bool staged_file::open(const std::string &directory, std::string &error) {
  const int directory_fd = open_directory(directory);
  if (directory_fd < 0) {
    error = system_reason(errno);
    return false;
  }
  const bool opened = open_in(directory_fd, error);
  ::close(directory_fd);
  return opened;
}

bool staged_file::open_in(int directory_fd, std::string &error) {
  if (fd_ >= 0 || closed_ || directory_fd_ >= 0) {
    error = "the file is already open";
    return false;
  }
  directory_fd_ = fcntl(directory_fd, F_DUPFD_CLOEXEC, 0);
  if (directory_fd_ < 0) {
    error = system_reason(errno);
    return false;
  }
#ifdef O_TMPFILE
  if (unnamed_files_usable()) {
    // The mode is applied less the umask, as for any new file.
    fd_ = openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return true;
    }
    // Only a file system without O_TMPFILE falls back to a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = system_reason(errno);
      return false;
    }
  }
#endif
  const held_signals blocked; // no window without cleanup
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = random_temporary_name();
    // 0666 less the umask, as a saved picture should get.
    fd_ = openat(directory_fd_, name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_name_ = name;
      cleanup_slot_ = register_temporary(directory_fd_, temp_name_);
      return true;
    }
    if (errno != EEXIST) {
      error = system_reason(errno);
      return false;
    }
  }
  error = "no free temporary name";
  return false;
}

bool staged_file::open_beside(const std::string &final_path,
                              std::string &error) {
  return open(split_path(final_path).directory, error);
}

bool staged_file::flush() {
  const unsigned char *p = buffer_;
  while (used_ > 0 && write_errno_ == 0) {
    const ssize_t n = ::write(fd_, p, used_);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      write_errno_ = errno != 0 ? errno : EIO;
    } else if (n == 0) {
      write_errno_ = ENOSPC; // no progress: as good as a full disk
    } else {
      p += n;
      used_ -= static_cast<std::size_t>(n);
    }
  }
  used_ = 0;
  return write_errno_ == 0;
}

void staged_file::write(const void *data, std::size_t size) {
  if (fd_ < 0 || closed_ || write_errno_ != 0)
    return;
  const auto *bytes = static_cast<const unsigned char *>(data);
  while (size > 0) {
    if (used_ == sizeof buffer_ && !flush())
      return;
    std::size_t n = sizeof buffer_ - used_;
    if (n > size)
      n = size;
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
  }
}

bool staged_file::close(std::string &error) {
  if (closed_) {
    if (write_errno_ != 0)
      error = system_reason(write_errno_);
    return write_errno_ == 0;
  }
  if (fd_ < 0) {
    error = "the file was never opened";
    return false;
  }
  flush();
  if (unnamed_) {
    // The file has no name yet: its descriptor stays open to link it by,
    // and is closed once it is published. O_TMPFILE exists only on local
    // file systems, whose close reports nothing a write did not.
  } else {
    if (::close(fd_) != 0 && write_errno_ == 0)
      write_errno_ = errno;
    fd_ = -1;
  }
  closed_ = true;
  if (write_errno_ != 0) {
    error = system_reason(write_errno_);
    return false;
  }
  return true;
}

bool staged_file::ready_to_publish(std::string &error) const {
  if (!closed_ || write_errno_ != 0 ||
      (unnamed_ ? fd_ < 0 : temp_name_.empty())) {
    error = "the file was not written completely";
    return false;
  }
  return true;
}

int staged_file::link_as(const std::string &name) {
  return unnamed_ ? linkat(AT_FDCWD, fd_link_path(fd_).c_str(), directory_fd_,
                           name.c_str(), AT_SYMLINK_FOLLOW)
                  : linkat(directory_fd_, temp_name_.c_str(), directory_fd_,
                           name.c_str(), 0);
}

bool staged_file::name_taken(const std::string &path) const {
  struct stat st {};
  return fstatat(directory_fd_, split_path(path).name.c_str(), &st,
                 AT_SYMLINK_NOFOLLOW) == 0;
}

void staged_file::remove_name(const std::string &path) const {
  unlinkat(directory_fd_, split_path(path).name.c_str(), 0);
}

publish_result staged_file::publish_new(const std::string &path,
                                        std::string &error) {
  if (!ready_to_publish(error))
    return publish_result::failed;
  if (link_as(split_path(path).name) != 0) {
    if (errno == EEXIST)
      return publish_result::exists;
    error = system_reason(errno);
    return publish_result::failed;
  }
  if (unnamed_) {
    ::close(fd_);
    fd_ = -1;
  } else {
    forget_temporary();
  }
  return publish_result::published;
}

bool staged_file::publish_replacing(const std::string &path,
                                    std::string &error) {
  if (!ready_to_publish(error))
    return false;
  const std::string name = split_path(path).name;
  struct stat st {};
  const bool taken =
      fstatat(directory_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (taken && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    error = std::string("it is ") + describe_file_kind(st.st_mode) +
            ", and only regular files are replaced";
    return false;
  }
  // The cleanup signals wait until the file has its name: a temporary
  // name lives from its link to the rename and no longer.
  const held_signals blocked;
  if (unnamed_) {
    // A new name needs no temporary one: the file is linked straight in
    // (and a name that appeared meanwhile is replaced below).
    if (!taken && link_as(name) == 0) {
      ::close(fd_);
      fd_ = -1;
      return true;
    }
    if (!taken && errno != EEXIST) {
      error = system_reason(errno);
      return false;
    }
    // rename is the only atomic replace, and it needs a name to move. The
    // name is recorded for the signal handler before it is linked, so that
    // nothing but the link itself stands between it and the rename: only
    // SIGKILL in that instant leaves it.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; temp_name_.empty(); ++attempt) {
      if (attempt == 100) {
        error = "no free temporary name";
        return false;
      }
      char temporary[64];
      std::snprintf(temporary, sizeof temporary, ".tilepeek-%ld-%u",
                    static_cast<long>(getpid()), counter.fetch_add(1));
      cleanup_slot_ = register_temporary(directory_fd_, temporary);
      if (link_as(temporary) == 0) {
        temp_name_ = temporary;
        break;
      }
      const int reason = errno;
      unregister_temporary(cleanup_slot_);
      if (reason != EEXIST) {
        error = system_reason(reason);
        return false;
      }
    }
  }
  if (renameat(directory_fd_, temp_name_.c_str(), directory_fd_,
               name.c_str()) != 0) {
    error = system_reason(errno);
    return false; // the destructor removes the temporary
  }
  temp_name_.clear();
  unregister_temporary(cleanup_slot_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return true;
}

} // namespace tilepeek
