#include "files/staged_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilepeek {

namespace {

// Temporary names the signal handler removes. A tool has one or two
// staged files open at a time; past the table's size a name is simply not
// cleaned up on a signal.
constexpr int cleanup_slots = 16;
char cleanup_paths[cleanup_slots][PATH_MAX];
volatile sig_atomic_t cleanup_in_use[cleanup_slots];
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the cleanup signals off while the table changes, so the handler
// never sees half a path.
class cleanup_signals_blocked {
public:
  cleanup_signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : cleanup_signals)
      sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~cleanup_signals_blocked() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  cleanup_signals_blocked(const cleanup_signals_blocked &) = delete;
  cleanup_signals_blocked &operator=(const cleanup_signals_blocked &) = delete;

private:
  sigset_t previous_;
};

int register_temporary(const std::string &path) {
  if (path.size() >= PATH_MAX)
    return -1;
  const cleanup_signals_blocked blocked;
  for (int i = 0; i < cleanup_slots; ++i)
    if (!cleanup_in_use[i]) {
      std::memcpy(cleanup_paths[i], path.c_str(), path.size() + 1);
      cleanup_in_use[i] = 1;
      return i;
    }
  return -1;
}

void unregister_temporary(int &slot) {
  if (slot < 0)
    return;
  const cleanup_signals_blocked blocked;
  cleanup_in_use[slot] = 0;
  slot = -1;
}

// unlink, signal and raise are async-signal-safe.
void remove_temporaries_and_die(int signal_number) {
  for (int i = 0; i < cleanup_slots; ++i)
    if (cleanup_in_use[i])
      unlink(cleanup_paths[i]);
  std::signal(signal_number, SIG_DFL);
  raise(signal_number); // delivered when the handler returns
}

std::string reason_of(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "unknown error";
}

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

} // namespace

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
  if (!temp_path_.empty())
    unlink(temp_path_.c_str());
  unregister_temporary(cleanup_slot_);
}

bool staged_file::open(const std::string &directory, std::string &error) {
  if (fd_ >= 0 || closed_) {
    error = "the file is already open";
    return false;
  }
  directory_ = directory;
#ifdef O_TMPFILE
  if (unnamed_files_usable()) {
    // The mode is applied less the umask, as for any new file.
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return true;
    }
    // Only a file system without O_TMPFILE falls back to a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = reason_of(errno);
      return false;
    }
  }
#endif
  std::string pattern = directory + "/.tilepeek-XXXXXX";
  const cleanup_signals_blocked blocked; // no window without cleanup
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = reason_of(errno);
    return false;
  }
  temp_path_ = pattern;
  cleanup_slot_ = register_temporary(temp_path_);
  // mkstemp creates 0600; a saved picture should get the usual 0666 & ~umask.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool staged_file::open_beside(const std::string &final_path,
                              std::string &error) {
  const std::size_t slash = final_path.rfind('/');
  if (slash == std::string::npos)
    return open(".", error);
  return open(slash == 0 ? "/" : final_path.substr(0, slash), error);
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
      error = reason_of(write_errno_);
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
    error = reason_of(write_errno_);
    return false;
  }
  return true;
}

bool staged_file::name_temporary(std::string &error) {
  // An unnamed file gets a temporary name to be renamed from; rename is
  // the only atomic replace.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/.tilepeek-%ld-%u",
                  static_cast<long>(getpid()), counter++);
    const std::string path = directory_ + name;
    const cleanup_signals_blocked blocked;
    if (linkat(AT_FDCWD, fd_link_path(fd_).c_str(), AT_FDCWD, path.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
      temp_path_ = path;
      cleanup_slot_ = register_temporary(temp_path_);
      return true;
    }
    if (errno != EEXIST) {
      error = reason_of(errno);
      return false;
    }
  }
  error = "no free temporary name";
  return false;
}

publish_result staged_file::publish_new(const std::string &path,
                                        std::string &error) {
  if (!closed_ || write_errno_ != 0 ||
      (unnamed_ ? fd_ < 0 : temp_path_.empty())) {
    error = "the file was not written completely";
    return publish_result::failed;
  }
  const int linked = unnamed_
                         ? linkat(AT_FDCWD, fd_link_path(fd_).c_str(), AT_FDCWD,
                                  path.c_str(), AT_SYMLINK_FOLLOW)
                         : link(temp_path_.c_str(), path.c_str());
  if (linked != 0) {
    if (errno == EEXIST)
      return publish_result::exists;
    error = reason_of(errno);
    return publish_result::failed;
  }
  if (unnamed_) {
    ::close(fd_);
    fd_ = -1;
  } else {
    unlink(temp_path_.c_str());
    temp_path_.clear();
    unregister_temporary(cleanup_slot_);
  }
  return publish_result::published;
}

bool staged_file::publish_replacing(const std::string &path,
                                    std::string &error) {
  if (!closed_ || write_errno_ != 0 ||
      (unnamed_ ? fd_ < 0 : temp_path_.empty())) {
    error = "the file was not written completely";
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISLNK(st.st_mode)) {
    error = std::string("it is ") + describe_file_kind(st.st_mode) +
            ", and only regular files are replaced";
    return false;
  }
  if (unnamed_ && temp_path_.empty() && !name_temporary(error))
    return false;
  if (rename(temp_path_.c_str(), path.c_str()) != 0) {
    error = reason_of(errno);
    return false;
  }
  temp_path_.clear();
  unregister_temporary(cleanup_slot_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return true;
}

} // namespace tilepeek
