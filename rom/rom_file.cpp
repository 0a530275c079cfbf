#include "rom/rom_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "rom/checksum.h"

namespace tilepeek {

namespace {

constexpr long cartridge_bank = 0x8000; // 32 KiB

bool read_at(FILE *file, long offset, uint8_t (&bytes)[4]) {
  return std::fseek(file, offset, SEEK_SET) == 0 &&
         std::fread(bytes, 1, 4, file) == 4;
}

// A stream over a headerless image that puts 512 zero bytes before it.
struct shifted_image {
  FILE *file;
  off64_t position;
  off64_t size; // of the file, without the virtual header
};

ssize_t shifted_read(void *cookie, char *buffer, size_t size) {
  auto *image = static_cast<shifted_image *>(cookie);
  size_t done = 0;
  while (done < size && image->position < copier_header_bytes) {
    buffer[done++] = 0;
    ++image->position;
  }
  if (done < size) {
    if (std::fseek(image->file,
                   static_cast<long>(image->position - copier_header_bytes),
                   SEEK_SET) != 0)
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    const size_t n = std::fread(buffer + done, 1, size - done, image->file);
    if (n == 0 && std::ferror(image->file) && done == 0)
      return -1;
    image->position += static_cast<off64_t>(n);
    done += n;
  }
  return static_cast<ssize_t>(done);
}

int shifted_seek(void *cookie, off64_t *offset, int whence) {
  auto *image = static_cast<shifted_image *>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR)
    base = image->position;
  else if (whence == SEEK_END)
    base = image->size + copier_header_bytes;
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  image->position = base + *offset;
  *offset = image->position;
  return 0;
}

int shifted_close(void *cookie) {
  auto *image = static_cast<shifted_image *>(cookie);
  const int result = std::fclose(image->file);
  delete image;
  return result;
}

// The image read with pread(2): a refill of the stream's buffer is one
// system call at the stream's own position, and a seek is none (glibc
// makes an lseek for every fseek of a file stream, even inside its
// buffer). Each cell still costs two refills, its sprite and its palette
// lying 1 MiB apart.
struct pread_image {
  int fd;
  off64_t position;
  char buffer[2048]; // enough for most sprites' tiles, little for a palette
};

ssize_t pread_read(void *cookie, char *buffer, size_t size) {
  auto *image = static_cast<pread_image *>(cookie);
  ssize_t n;
  do
    n = pread(image->fd, buffer, size, image->position);
  while (n < 0 && errno == EINTR);
  if (n > 0)
    image->position += n;
  return n;
}

int pread_seek(void *cookie, off64_t *offset, int whence) {
  auto *image = static_cast<pread_image *>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR) {
    base = image->position;
  } else if (whence == SEEK_END) {
    struct stat st {};
    if (fstat(image->fd, &st) != 0)
      return -1;
    base = st.st_size;
  }
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  image->position = base + *offset;
  *offset = image->position;
  return 0;
}

int pread_close(void *cookie) {
  auto *image = static_cast<pread_image *>(cookie);
  const int result = close(image->fd);
  delete image;
  return result;
}

// Takes over `fd`, closed with the stream. Returns nullptr on failure,
// `fd` then still open.
FILE *open_pread_stream(int fd) {
  auto *image = new (std::nothrow) pread_image{fd, 0, {}};
  if (image == nullptr)
    return nullptr;
  FILE *stream =
      fopencookie(image, "rb", {pread_read, nullptr, pread_seek, pread_close});
  if (stream == nullptr) {
    delete image;
    return nullptr;
  }
  // glibc takes a size only with a buffer of the caller's.
  setvbuf(stream, image->buffer, _IOFBF, sizeof image->buffer);
  return stream;
}

FILE *open_shifted(FILE *file) {
  std::fseek(file, 0, SEEK_END);
  auto *image = new (std::nothrow) shifted_image{file, 0, std::ftell(file)};
  if (image == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  std::rewind(file);
  FILE *stream = fopencookie(
      image, "rb", {shifted_read, nullptr, shifted_seek, shifted_close});
  if (stream == nullptr) {
    delete image;
    std::fclose(file);
  }
  return stream;
}

} // namespace

bool looks_headerless(long size, const uint8_t *low, const uint8_t *high) {
  if (size <= 0 || size % cartridge_bank != 0)
    return false;
  return (low != nullptr && checksum_pair_valid(low)) ||
         (high != nullptr && checksum_pair_valid(high));
}

bool detect_headerless(FILE *rom_file) {
  std::fseek(rom_file, 0, SEEK_END);
  const long size = std::ftell(rom_file);
  uint8_t low[4], high[4];
  const bool have_low = read_at(rom_file, checksum_pair_low, low);
  const bool have_high = read_at(rom_file, checksum_pair_high, high);
  std::rewind(rom_file);
  return looks_headerless(size, have_low ? low : nullptr,
                          have_high ? high : nullptr);
}

FILE *open_rom_image(const char *path, copier_header header, bool *headerless,
                     struct stat *facts) {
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
  if (facts != nullptr)
    *facts = st;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *rom_file = open_pread_stream(fd);
  if (rom_file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  const bool shift =
      header == copier_header::absent ||
      (header == copier_header::detect && detect_headerless(rom_file));
  if (headerless != nullptr)
    *headerless = shift;
  return shift ? open_shifted(rom_file) : rom_file;
}

} // namespace tilepeek
