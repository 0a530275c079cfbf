#include "files/staged_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

staged_file::~staged_file() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!temp_path_.empty())
    unlink(temp_path_.c_str());
}

bool staged_file::open(const std::string &directory, std::string &error) {
  std::string pattern = directory + "/.tilepeek-XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  temp_path_ = pattern;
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
      write_errno_ = errno;
    } else {
      p += n;
      used_ -= static_cast<std::size_t>(n);
    }
  }
  used_ = 0;
  return write_errno_ == 0;
}

bool staged_file::write(const void *data, std::size_t size) {
  if (fd_ < 0 || write_errno_ != 0)
    return false;
  const auto *bytes = static_cast<const unsigned char *>(data);
  while (size > 0) {
    if (used_ == sizeof buffer_ && !flush())
      return false;
    std::size_t n = sizeof buffer_ - used_;
    if (n > size)
      n = size;
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
  }
  return true;
}

bool staged_file::close(std::string &error) {
  if (fd_ < 0) {
    error = closed_ ? "already closed" : "not open";
    return closed_;
  }
  flush();
  if (::close(fd_) != 0 && write_errno_ == 0)
    write_errno_ = errno;
  fd_ = -1;
  closed_ = true;
  if (write_errno_ != 0) {
    error = std::strerror(write_errno_);
    return false;
  }
  return true;
}

publish_result staged_file::publish_new(const std::string &path,
                                        std::string &error) {
  if (!closed_ || temp_path_.empty() || write_errno_ != 0) {
    error = "the file was not written completely";
    return publish_result::failed;
  }
  if (link(temp_path_.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST)
      return publish_result::exists;
    error = std::strerror(errno);
    return publish_result::failed;
  }
  unlink(temp_path_.c_str());
  temp_path_.clear();
  return publish_result::published;
}

bool staged_file::publish_replacing(const std::string &path,
                                    std::string &error) {
  if (!closed_ || temp_path_.empty() || write_errno_ != 0) {
    error = "the file was not written completely";
    return false;
  }
  if (rename(temp_path_.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  temp_path_.clear();
  return true;
}
