// The ROM images a fuzz input stands for, and what in them it asks to be
// decoded. Small inputs are what a fuzzer mutates well, but the catalogue's
// sprites start 1 MiB into the image, so besides the input itself there is
// a spread image: as long as the input's first three bytes say (up to the
// demo image's size), filled with the bytes after the header over and
// over. Mutations then reach the palette area and the sprites, and the
// image can end anywhere.
//
// Input layout; the header lies in the copier header of the input read as
// an image, which no decoder reads:
//   bytes 0-2  spread image length, little-endian, modulo (demo size + 1)
//   bytes 3-4  pick: a little-endian word, the target says what it picks
//   byte  5    a second pick byte
//   bytes 6-   the spread image's pattern (none: the image is all 0xFF)
// Missing header bytes count as 0.
//
// An input decodes what it picks (a sprite, a palette, a page), not the
// whole catalogue, and the spread image is a stream that makes each byte
// as it is read: an input costs what it decodes, never the 1.5 MiB of
// image it does not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include "edit/demo_image.h"

constexpr std::size_t fuzz_header_bytes = 6;

// The header fields of an input of `size` bytes (any, 0 too) at `data`;
// the pattern points into `data`. Cannot fail.
struct fuzz_input {
  std::size_t spread_length = 0; // bytes, 0..tilepeek::demo_image_size
  unsigned pick = 0;             // 0..0xFFFF
  unsigned pick_byte = 0;        // 0..0xFF
  const uint8_t *pattern = nullptr;
  std::size_t pattern_size = 0;
};

inline fuzz_input read_fuzz_input(const uint8_t *data, std::size_t size) {
  const auto at = [&](std::size_t i) -> unsigned {
    return i < size ? data[i] : 0u;
  };
  fuzz_input input;
  input.spread_length =
      (at(0) | std::size_t{at(1)} << 8 | std::size_t{at(2)} << 16) %
      (tilepeek::demo_image_size + 1);
  input.pick = at(3) | at(4) << 8;
  input.pick_byte = at(5);
  if (size > fuzz_header_bytes) {
    input.pattern = data + fuzz_header_bytes;
    input.pattern_size = size - fuzz_header_bytes;
  }
  return input;
}

// The bytes of a repeating stream: `length` of them, byte i being
// pattern[i % pattern_size] (0xFF everywhere when pattern_size is 0).
struct repeating_bytes {
  const uint8_t *pattern;
  std::size_t pattern_size;
  std::size_t length;
  std::size_t position;
};

// Not instrumented: a byte loop of the harness's own, whose branches say
// nothing about the code under test.
__attribute__((no_sanitize("coverage"))) inline ssize_t
read_repeating(void *cookie, char *buffer, size_t size) {
  auto *image = static_cast<repeating_bytes *>(cookie);
  std::size_t n = 0;
  for (; n < size && image->position < image->length; ++n, ++image->position)
    buffer[n] = static_cast<char>(
        image->pattern_size == 0
            ? 0xFF
            : image->pattern[image->position % image->pattern_size]);
  return static_cast<ssize_t>(n);
}

// Anywhere at or after 0, as in a file.
inline int seek_repeating(void *cookie, off64_t *offset, int whence) {
  auto *image = static_cast<repeating_bytes *>(cookie);
  const off64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR
                           ? static_cast<off64_t>(image->position)
                           : static_cast<off64_t>(image->length);
  if (*offset < -base)
    return -1;
  *offset += base;
  image->position = static_cast<std::size_t>(*offset);
  return 0;
}

enum class fuzz_image_kind {
  input,  // the input's own bytes, through a memory stream, which refuses
          // to seek past its end as a file would not
  spread, // the spread image, through a stream that seeks as a file does
};

// One of the two images of an input as an open read-only stream, closed
// with the object. file() is nullptr when the stream could not be made.
// The input's bytes must outlive the object.
class fuzz_image {
public:
  fuzz_image(const uint8_t *data, std::size_t size, fuzz_image_kind kind) {
    if (kind == fuzz_image_kind::input && size > 0) {
      // Read mode never writes to the buffer.
      file_ = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    } else { // a memory stream cannot be empty; this one can
      const fuzz_input input = read_fuzz_input(data, size);
      bytes_ = kind == fuzz_image_kind::input
                   ? repeating_bytes{data, size, size, 0}
                   : repeating_bytes{input.pattern, input.pattern_size,
                                     input.spread_length, 0};
      file_ = fopencookie(&bytes_, "rb",
                          {read_repeating, nullptr, seek_repeating, nullptr});
    }
    // Every seek out of the buffer refills it, so a small one keeps each
    // tile's refill cheap. glibc ignores the size unless it is given the
    // buffer too.
    if (file_ != nullptr)
      std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  }
  ~fuzz_image() {
    if (file_ != nullptr)
      std::fclose(file_);
  }
  fuzz_image(const fuzz_image &) = delete;
  fuzz_image &operator=(const fuzz_image &) = delete;

  FILE *file() const { return file_; }

private:
  repeating_bytes bytes_{};
  char buffer_[256];
  FILE *file_ = nullptr;
};
