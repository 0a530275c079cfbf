#include "rom/rom_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *open_rom_image(const char *path) {
  // O_NONBLOCK so that opening a FIFO with no writer returns at once; it is
  // refused below anyway. O_NOCTTY so a terminal never becomes ours.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *rom_file = fdopen(fd, "rb");
  if (rom_file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return rom_file;
}
