/*
 * Opens the path first and then checks the kind and size of the open descriptor, so the checks
 * apply to the very file that is read, even if the name is replaced meanwhile.
 */
#include "files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tilepeek {

// Repeats read(), since one call may return fewer bytes than asked; a result below `size` means
// the file ended first, and -1 leaves errno set.
long read_fully(int fd, uint8_t *buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

file_read read_regular_file(const std::string &path, std::size_t limit,
                            bool whole, std::vector<uint8_t> &bytes,
                            std::string &error, struct stat *facts) {
  bytes.clear();
  // O_NONBLOCK: a FIFO with no writer is refused below, not waited on.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return file_read::failed;
  }
  struct stat st {};
  const bool stated = fstat(fd, &st) == 0;
  const int stat_errno = errno;
  if (stated && facts != nullptr)
    *facts = st;
  file_read result = file_read::read;
  if (!stated) {
    error = std::strerror(stat_errno);
    result = file_read::failed;
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    result = file_read::failed;
  } else if (whole && static_cast<unsigned long long>(st.st_size) > limit) {
    result = file_read::too_large;
  } else {
    // The size from fstat fixes how much is read, so bytes appended later are ignored: 10 bytes
    // with `limit` 4 and `whole` false give 4, and an empty file succeeds with none.
    bytes.resize(std::min(static_cast<std::size_t>(st.st_size), limit));
    const long n = read_fully(fd, bytes.data(), bytes.size());
    if (n < 0) {
      error = std::strerror(errno);
      result = file_read::failed;
    } else if (static_cast<std::size_t>(n) < bytes.size()) {
      error = "it shrank while being read";
      result = file_read::failed;
    }
  }
  ::close(fd);
  // A failed or short read may have filled part of the buffer already.
  if (result != file_read::read)
    bytes.clear();
  return result;
}

} // namespace tilepeek
