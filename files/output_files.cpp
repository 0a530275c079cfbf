#include "files/output_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "files/staged_file.h"

namespace tilepeek {

namespace {

bool same_file(const struct stat &st, const file_identity &id) {
  return st.st_dev == id.device && st.st_ino == id.inode;
}

// Each output directory is opened once, by the first check or write that
// names it, and every later step there (the checks against the inputs,
// the staged file, its link or rename) works from that descriptor: a
// directory symlink swapped meanwhile cannot move an output elsewhere,
// onto an input or away from its checks. Closed when the tool ends.
// Checks and writes on several threads share the table under its lock.
std::vector<std::pair<std::string, int>> output_directories;
std::mutex output_directories_lock;

// The descriptor of directory `dir`, or -1 with errno set.
int output_directory(const std::string &dir) {
  const std::lock_guard<std::mutex> held(output_directories_lock);
  for (const auto &[name, fd] : output_directories)
    if (name == dir)
      return fd;
  const int fd = open_directory(dir);
  if (fd >= 0)
    output_directories.emplace_back(dir, fd);
  return fd;
}

// Opens the existing output `path` to read it: without following a
// symlink and without waiting (O_NONBLOCK), so a FIFO is opened and left
// for fstat to judge. Returns a descriptor to close, or -1; then `absent`
// is true only when the directory is there and nothing in it has the name,
// dangling symlink or not.
int open_existing_output(const std::string &path, bool &absent) {
  absent = false;
  const path_parts parts = split_path(path);
  const int dir = output_directory(parts.directory);
  if (dir < 0)
    return -1;
  // O_NOFOLLOW fails with ELOOP on any symlink, so ENOENT means no entry.
  const int fd =
      openat(dir, parts.name.c_str(),
             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    absent = true;
  return fd;
}

// Whether the regular file open as `fd` holds exactly `bytes`: read to one
// byte past them, so that a longer file never compares equal.
bool holds_exactly(int fd, const std::vector<uint8_t> &bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != bytes.size())
    return false;
  std::vector<uint8_t> held(bytes.size() + 1);
  std::size_t done = 0;
  while (done < held.size()) {
    const ssize_t n = ::read(fd, held.data() + done, held.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return done == bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), held.begin());
}

} // namespace

output_name examine_output(const std::string &path,
                           const std::vector<file_identity> &inputs,
                           std::string &error) {
  const path_parts parts = split_path(path);
  const int dir = output_directory(parts.directory);
  if (dir < 0) {
    const int reason = errno;
    error = system_reason(reason);
    return reason == ENOENT ? output_name::no_directory : output_name::refused;
  }
  struct stat own {};
  if (fstatat(dir, parts.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return output_name::free;
    error = system_reason(errno);
    return output_name::refused;
  }
  struct stat target {};
  const bool resolves = fstatat(dir, parts.name.c_str(), &target, 0) == 0;
  for (const file_identity &input : inputs)
    if (same_file(own, input) || (resolves && same_file(target, input))) {
      error = "it is one of the inputs; choose another name";
      return output_name::refused;
    }
  if (S_ISDIR(own.st_mode)) {
    error = "it is a directory";
    return output_name::refused;
  }
  if (!S_ISREG(own.st_mode) && !S_ISLNK(own.st_mode)) {
    error = std::string("it is ") + describe_file_kind(own.st_mode) +
            ", and only regular files are replaced";
    return output_name::refused;
  }
  return output_name::taken;
}

bool same_file_name(const std::string &a, const std::string &b) {
  if (a == b)
    return true;
  const path_parts pa = split_path(a), pb = split_path(b);
  const int da = output_directory(pa.directory);
  const int db = output_directory(pb.directory);
  struct stat sa {
  }, sb{};
  if (da < 0 || db < 0 || fstat(da, &sa) != 0 || fstat(db, &sb) != 0)
    return false; // a missing directory holds no file; a == b was the test
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && pa.name == pb.name)
    return true;
  return fstatat(da, pa.name.c_str(), &sa, 0) == 0 &&
         fstatat(db, pb.name.c_str(), &sb, 0) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool prepare_output_directory(const std::string &dir, std::string &error) {
  struct stat own {};
  if (lstat(dir.c_str(), &own) == 0) {
    struct stat target {};
    if (stat(dir.c_str(), &target) != 0) {
      const int reason = errno;
      error = "cannot write to " + dir + ": " +
              (reason == ELOOP    ? "it is a symlink loop"
               : reason == ENOENT ? "it is a dangling symlink"
                                  : system_reason(reason));
      return false;
    }
    if (S_ISDIR(target.st_mode))
      return true;
    error = "cannot write to " + dir + ": " +
            describe_file_kind(target.st_mode) + " is in the way";
    return false;
  }
  if (mkdir(dir.c_str(), 0777) == 0)
    return true;
  error = "cannot create " + dir + ": " + system_reason(errno);
  return false;
}

bool stage_output(staged_file &file, const std::string &path,
                  std::string &error) {
  const int dir = output_directory(split_path(path).directory);
  if (dir < 0) {
    error = system_reason(errno);
    return false;
  }
  return file.open_in(dir, error);
}

held_output look_at_output(const std::string &path,
                           const std::vector<uint8_t> &bytes) {
  bool absent = false;
  const int fd = open_existing_output(path, absent);
  if (fd < 0)
    return absent ? held_output::absent : held_output::other;
  const bool same = holds_exactly(fd, bytes);
  ::close(fd);
  return same ? held_output::same : held_output::other;
}

bool output_name_taken(const std::string &path) {
  const path_parts parts = split_path(path);
  const int dir = output_directory(parts.directory);
  struct stat st {};
  return dir >= 0 &&
         fstatat(dir, parts.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_output(const std::string &path) {
  const path_parts parts = split_path(path);
  const int dir = output_directory(parts.directory);
  if (dir >= 0)
    unlinkat(dir, parts.name.c_str(), 0);
}

void close_output_directories() {
  const std::lock_guard<std::mutex> held(output_directories_lock);
  for (const auto &[name, fd] : output_directories)
    ::close(fd);
  output_directories.clear();
}

} // namespace tilepeek
