#include "rom/rom_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tilepeek {

namespace {

// The image read with pread(2), or from bytes in memory: a refill of the
// stream's buffer is one system call (or one copy) at the stream's own
// position, and a seek is none (glibc makes an lseek for every fseek of a
// file stream, even inside its buffer). Positions are catalogue offsets:
// a headerless layout reads `shift` zero bytes before the file's first.
// Each cell still costs two refills, its sprite and its palette lying
// 1 MiB apart.
struct image_stream {
  int fd;               // the file, or -1 for `bytes`
  const uint8_t *bytes; // when fd is -1: `size` bytes
  off64_t size;         // of `bytes`
  off64_t shift;        // image_layout::shift()
  off64_t position;     // catalogue offset of the next byte
  char buffer[2048];    // enough for most sprites' tiles, little for a palette
};

ssize_t read_file_part(image_stream *image, char *buffer, size_t size,
                       off64_t at) {
  if (image->fd < 0) {
    if (at >= image->size)
      return 0;
    const size_t n = std::min(size, static_cast<size_t>(image->size - at));
    std::memcpy(buffer, image->bytes + at, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t n;
  do
    n = pread(image->fd, buffer, size, at);
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t image_read(void *cookie, char *buffer, size_t size) {
  auto *image = static_cast<image_stream *>(cookie);
  size_t done = 0;
  while (done < size && image->position < image->shift) {
    buffer[done++] = 0;
    ++image->position;
  }
  if (done == size)
    return static_cast<ssize_t>(done);
  const ssize_t n = read_file_part(image, buffer + done, size - done,
                                   image->position - image->shift);
  if (n < 0)
    return done > 0 ? static_cast<ssize_t>(done) : -1;
  image->position += n;
  return static_cast<ssize_t>(done) + n;
}

int image_seek(void *cookie, off64_t *offset, int whence) {
  auto *image = static_cast<image_stream *>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR) {
    base = image->position;
  } else if (whence == SEEK_END) {
    struct stat st {};
    if (image->fd >= 0 && fstat(image->fd, &st) != 0)
      return -1;
    base = (image->fd >= 0 ? st.st_size : image->size) + image->shift;
  }
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  image->position = base + *offset;
  *offset = image->position;
  return 0;
}

// The streams open now and their images, so that a twin can be made of
// one: a stdio stream does not give its cookie back.
std::mutex open_streams_lock;
std::vector<std::pair<FILE *, image_stream *>> open_streams;

void forget_stream(const image_stream *image) {
  const std::lock_guard<std::mutex> held(open_streams_lock);
  for (auto s = open_streams.begin(); s != open_streams.end(); ++s)
    if (s->second == image) {
      open_streams.erase(s);
      return;
    }
}

int image_close(void *cookie) {
  auto *image = static_cast<image_stream *>(cookie);
  forget_stream(image);
  const int result = image->fd >= 0 ? close(image->fd) : 0;
  delete image;
  return result;
}

// Takes over `fd` (-1: read `bytes`), closed with the stream. Returns
// nullptr on failure, `fd` then still open.
FILE *open_image_stream(int fd, const uint8_t *bytes, long size, long shift,
                        image_stream **cookie = nullptr) {
  auto *image = new (std::nothrow) image_stream{fd, bytes, size, shift, 0, {}};
  if (image == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  FILE *stream =
      fopencookie(image, "rb", {image_read, nullptr, image_seek, image_close});
  if (stream == nullptr) {
    delete image;
    return nullptr;
  }
  // glibc takes a size only with a buffer of the caller's.
  setvbuf(stream, image->buffer, _IOFBF, sizeof image->buffer);
  try {
    const std::lock_guard<std::mutex> held(open_streams_lock);
    open_streams.emplace_back(stream, image);
  } catch (const std::bad_alloc &) {
    image->fd = -1; // the caller still owns it
    std::fclose(stream);
    errno = ENOMEM;
    return nullptr;
  }
  if (cookie != nullptr)
    *cookie = image;
  return stream;
}

} // namespace

FILE *open_rom_image(const char *path, copier_header header,
                     image_layout *layout, struct stat *facts) {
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
  image_stream *image = nullptr;
  FILE *rom_file = open_image_stream(fd, nullptr, 0, 0, &image);
  if (rom_file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  const image_layout found =
      layout_of_stream(rom_file, static_cast<long>(st.st_size), header);
  // The shift from here on: the flush drops what the detection read into
  // the buffer, and the seek starts again at catalogue offset 0.
  std::fflush(rom_file);
  image->shift = found.shift();
  std::fseek(rom_file, 0, SEEK_SET);
  if (layout != nullptr)
    *layout = found;
  return rom_file;
}

memory_rom_view::memory_rom_view(const uint8_t *bytes,
                                 const image_layout &layout)
    : layout_(layout), file_(open_rom_memory(bytes, layout)) {
  if (file_ == nullptr)
    throw std::bad_alloc();
}

memory_rom::memory_rom(std::vector<uint8_t> bytes, copier_header header)
    : bytes_(std::move(bytes)),
      stream_(bytes_.data(),
              layout_of_bytes(bytes_.data(), bytes_.size(), header)) {}

FILE *open_rom_memory(const uint8_t *bytes, const image_layout &layout) {
  return open_image_stream(-1, bytes, layout.file_size, layout.shift());
}

namespace {

// What the stream `rom_file` reads from (its file, bytes and shift), which
// stay as they are while it is open, at position 0 with an empty buffer; or
// false with errno EINVAL for a stream made elsewhere. Only those fields are
// copied: the stream may be reading on another thread.
bool find_image_stream(FILE *rom_file, image_stream &copy) {
  const std::lock_guard<std::mutex> held(open_streams_lock);
  const auto found =
      std::find_if(open_streams.begin(), open_streams.end(),
                   [&](const std::pair<FILE *, image_stream *> &s) {
                     return s.first == rom_file;
                   });
  if (found == open_streams.end()) {
    errno = EINVAL;
    return false;
  }
  const image_stream &image = *found->second;
  copy.fd = image.fd;
  copy.bytes = image.bytes;
  copy.size = image.size;
  copy.shift = image.shift;
  copy.position = 0;
  return true;
}

} // namespace

long read_rom_block(FILE *rom_file, long offset, uint8_t *buffer,
                    std::size_t size) {
  image_stream image{};
  if (!find_image_stream(rom_file, image))
    return -1;
  image.position = offset;
  const ssize_t n = image_read(&image, reinterpret_cast<char *>(buffer), size);
  return static_cast<long>(n);
}

std::vector<uint8_t> read_rom_bytes(FILE *rom_file, long offset,
                                    std::size_t size) {
  std::vector<uint8_t> bytes(size, 0xFF);
  std::size_t done = 0;
  while (done < size) {
    const long n = read_rom_block(rom_file, offset + static_cast<long>(done),
                                  bytes.data() + done, size - done);
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

FILE *open_rom_twin(FILE *rom_file) {
  image_stream original{};
  if (!find_image_stream(rom_file, original))
    return nullptr;
  const int fd = original.fd >= 0 ? fcntl(original.fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (original.fd >= 0 && fd < 0)
    return nullptr;
  image_stream *image = nullptr;
  FILE *twin = open_image_stream(fd, original.bytes, original.size, 0, &image);
  if (twin == nullptr) {
    if (fd >= 0)
      close(fd);
    return nullptr;
  }
  image->shift = original.shift;
  return twin;
}

rom_stream_pool::~rom_stream_pool() {
  for (FILE *twin : twins_)
    std::fclose(twin);
}

FILE *rom_stream_pool::borrow() {
  const std::lock_guard<std::mutex> held(lock_);
  if (!original_lent_) {
    original_lent_ = true;
    return original_;
  }
  if (!idle_.empty()) {
    FILE *idle = idle_.back();
    idle_.pop_back();
    return idle;
  }
  twins_.reserve(twins_.size() + 1); // so that a made twin is always kept
  idle_.reserve(twins_.size() + 1);
  FILE *twin = open_rom_twin(original_);
  if (twin == nullptr) {
    if (errno == ENOMEM)
      throw std::bad_alloc();
    throw std::system_error(errno, std::generic_category(),
                            "cannot read the image");
  }
  twins_.push_back(twin);
  return twin;
}

void rom_stream_pool::give_back(FILE *rom_file) {
  const std::lock_guard<std::mutex> held(lock_);
  if (rom_file == original_)
    original_lent_ = false;
  else
    idle_.push_back(rom_file);
}

} // namespace tilepeek
