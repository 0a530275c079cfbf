#include "files/png_output.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <png.h>
#include <zlib.h>

#include "files/ordered_jobs.h"
#include "files/parallel_deflate.h"
#include "files/png_filter.h"

namespace tilepeek {

namespace {

// What libpng's callbacks report back. It lives in the caller's frame,
// never in the one that calls setjmp, and is filled without allocating,
// since libpng's error path is a longjmp.
struct png_target {
  const png_sink *sink = nullptr;
  bool failed = false;        // the sink refused bytes
  bool out_of_memory = false; // an allocation failed, libpng's or zlib's
  char error[256] = {};
};

// libpng's and zlib's allocations (libpng passes zlib's through here),
// so that running out of memory is told apart from any other failure.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
  void *block = std::malloc(size);
  if (block == nullptr)
    static_cast<png_target *>(png_get_mem_ptr(png))->out_of_memory = true;
  return block;
}

void release(png_structp, png_voidp block) { std::free(block); }

// No exception may cross libpng's C frames: a throwing sink becomes
// libpng's own error, raised once the handler is left.
void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto *target = static_cast<png_target *>(png_get_io_ptr(png));
  if (target->failed)
    return;
  bool written = false;
  const char *thrown = nullptr;
  try {
    written = (*target->sink)(data, length);
  } catch (const std::bad_alloc &) {
    target->out_of_memory = true;
    thrown = "out of memory";
  } catch (...) {
    thrown = "write failed";
  }
  if (thrown != nullptr)
    png_error(png, thrown);
  if (!written)
    target->failed = true;
}

void flush_data(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
  auto *target = static_cast<png_target *>(png_get_error_ptr(png));
  std::snprintf(target->error, sizeof target->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Runs libpng over `rows` with the header and chunks `describe` sets, the
// rows stored unfiltered (which also gets zlib's default strategy): libpng
// chooses that for indexed pictures anyway.
template <typename Describe>
bool encode_png_into(png_target &target, int width, int height, int colour_type,
                     int bit_depth, const std::vector<png_bytep> &rows,
                     Describe describe) {
  png_structp png =
      png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &target, on_error,
                                on_warning, &target, allocate, release);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool written = false; // survives libpng's longjmp
  if (png != nullptr && info != nullptr) {
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_set_write_fn(png, &target, write_data, flush_data);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width),
                   static_cast<png_uint_32>(height), bit_depth, colour_type,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
      describe(png, info);
      png_write_info(png, info);
      png_write_image(png, const_cast<png_bytepp>(rows.data()));
      png_write_end(png, info);
      written = true;
    }
  } else {
    target.out_of_memory = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return written && !target.failed;
}

// encode_png_into with a target of this frame's, and its reason.
template <typename Describe>
bool encode_png(const png_sink &sink, int width, int height, int colour_type,
                int bit_depth, const std::vector<png_bytep> &rows,
                Describe describe, std::string &error) {
  png_target target;
  target.sink = &sink;
  if (encode_png_into(target, width, height, colour_type, bit_depth, rows,
                      describe))
    return true;
  if (target.out_of_memory)
    throw std::bad_alloc(); // once libpng has let go of everything
  error = target.error[0] != '\0' ? target.error : "write failed";
  return false;
}

// Whether filtering makes the smaller file of a truecolour picture's rows.
// For flat-coloured pixel art stored as it is, trying five filters on
// every row costs more than it saves and makes the file larger; but
// sprites scaled up, or on a checkered background, compress far better
// filtered (up to 2.3 times). So one band of rows in every `sample_every`
// is compressed both ways, each band on its own, into nothing but a count
// of bytes, and the smaller way wins. The count is the same on any number
// of threads.
bool filtering_pays(const std::vector<uint8_t> &pixels, std::size_t stride,
                    std::size_t pixel_bytes, std::size_t height, int jobs) {
  constexpr std::size_t band_rows = 16, sample_every = 32;
  const std::size_t bands =
      (height + band_rows * sample_every - 1) / (band_rows * sample_every);
  std::size_t size[2] = {0, 0}; // unfiltered, filtered
  run_in_order(
      jobs, bands, 1,
      [&](std::size_t band) {
        const std::size_t first = band * band_rows * sample_every;
        const std::size_t last =
            first + band_rows < height ? first + band_rows : height;
        std::vector<uint8_t> stored((last - first) * (stride + 1));
        std::array<std::size_t, 2> counts{0, 0};
        for (int k = 0; k < 2; ++k) {
          filter_png_rows(pixels.data(), stride, pixel_bytes, first, last,
                          k == 1, stored.data());
          std::string ignored;
          deflate_in_blocks(
              stored.data(), stored.size(), Z_DEFAULT_COMPRESSION,
              k == 1 ? Z_FILTERED : Z_DEFAULT_STRATEGY, 1,
              [&counts, k](const uint8_t *, std::size_t n) {
                counts[static_cast<std::size_t>(k)] += n;
                return true;
              },
              ignored);
        }
        return counts;
      },
      [&size](std::size_t, const std::array<std::size_t, 2> &counts) {
        size[0] += counts[0];
        size[1] += counts[1];
        return true;
      });
  return size[1] < size[0];
}

void put_big_endian(uint32_t value, uint8_t *out) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// One PNG chunk: its length, type, data and the CRC-32 of type and data.
bool put_chunk(const png_sink &sink, const char (&type)[5], const uint8_t *data,
               std::size_t size) {
  uint8_t head[8], tail[4];
  put_big_endian(static_cast<uint32_t>(size), head);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0)
    crc = crc32(crc, data, static_cast<uInt>(size));
  put_big_endian(static_cast<uint32_t>(crc), tail);
  return sink(head, 8) && (size == 0 || sink(data, size)) && sink(tail, 4);
}

// A truecolour PNG (signature, IHDR, IDAT, IEND) of `pixels`, each row
// stored unfiltered or `filtered`, its zlib stream compressed in blocks,
// one IDAT chunk a block. Each block filters the rows it and its
// dictionary cover, so the stored rows are never all in memory.
bool put_truecolour_png(const png_sink &sink, int width, int height,
                        int channels, const std::vector<uint8_t> &pixels,
                        bool filtered, int jobs, std::string &error) {
  static constexpr uint8_t signature[8] = {0x89, 'P',  'N',  'G',
                                           '\r', '\n', 0x1A, '\n'};
  uint8_t header[13] = {};
  put_big_endian(static_cast<uint32_t>(width), header);
  put_big_endian(static_cast<uint32_t>(height), header + 4);
  header[8] = 8; // bits a sample
  header[9] = static_cast<uint8_t>(channels == 4 ? PNG_COLOR_TYPE_RGBA
                                                 : PNG_COLOR_TYPE_RGB);
  // compression, filter method and interlace: 0, the only or plain ones
  if (!sink(signature, sizeof signature) ||
      !put_chunk(sink, "IHDR", header, sizeof header)) {
    error = "write failed";
    return false;
  }
  const deflate_sink idat = [&sink](const uint8_t *data, std::size_t size) {
    return put_chunk(sink, "IDAT", data, size);
  };
  const std::size_t pixel_bytes = static_cast<std::size_t>(channels);
  const std::size_t stride = static_cast<std::size_t>(width) * pixel_bytes;
  const std::size_t stored = stride + 1; // a row and its filter type byte
  const deflate_source rows = [&](std::size_t first, std::size_t last,
                                  std::vector<uint8_t> &scratch) {
    const std::size_t y0 = first / stored, y1 = (last + stored - 1) / stored;
    scratch.resize((y1 - y0) * stored);
    filter_png_rows(pixels.data(), stride, pixel_bytes, y0, y1, filtered,
                    scratch.data());
    return scratch.data() + (first - y0 * stored);
  };
  if (!deflate_in_blocks(stored * static_cast<std::size_t>(height), rows,
                         Z_DEFAULT_COMPRESSION,
                         filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY, jobs, idat,
                         error))
    return false;
  if (!put_chunk(sink, "IEND", nullptr, 0)) {
    error = "write failed";
    return false;
  }
  return true;
}

// Encodes into `file` through `encode`, then closes it. The file's own
// reason (a full disk, say) wins over the encoder's "write failed".
template <typename Encode>
bool write_to_file(staged_file &file, Encode encode, std::string &error) {
  const png_sink sink = [&file](const uint8_t *data, std::size_t size) {
    file.write(data, size);
    return !file.failed();
  };
  std::string encode_error, close_error;
  const bool encoded = encode(sink, encode_error);
  const bool closed = file.close(close_error);
  if (encoded && closed)
    return true;
  error = !closed ? close_error : encode_error;
  return false;
}

} // namespace

png_sink append_to(std::vector<uint8_t> &bytes) {
  return [&bytes](const uint8_t *data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  };
}

std::vector<uint8_t> pack_indexed_rows(int width, int height,
                                       const std::vector<uint8_t> &indices) {
  return pack_indexed_rows(width, height, indices, 4);
}

std::vector<uint8_t> pack_indexed_rows(int width, int height,
                                       const std::vector<uint8_t> &indices,
                                       int bit_depth) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t depth = static_cast<std::size_t>(bit_depth);
  const std::size_t per_byte = 8 / depth;
  const std::size_t stride = (w + per_byte - 1) / per_byte;
  const unsigned mask = (1u << depth) - 1;
  std::vector<uint8_t> packed(stride * static_cast<std::size_t>(height), 0);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const unsigned index = indices[y * w + x] & mask;
      const std::size_t shift = 8 - depth * (x % per_byte + 1);
      uint8_t &byte = packed[y * stride + x / per_byte];
      byte = static_cast<uint8_t>(byte | index << shift);
    }
  return packed;
}

int indexed_png_bit_depth(int colours) {
  int depth = 2;
  while (depth < 8 && (1 << depth) < colours)
    depth *= 2;
  return depth;
}

bool encode_indexed_png(const png_sink &sink, int width, int height,
                        const std::vector<uint8_t> &indices,
                        const rgb_palette &palette, bool transparent_zero,
                        std::string &error) {
  return encode_indexed_png(sink, width, height, indices, palette.data(),
                            palette_colours, transparent_zero, error);
}

bool encode_indexed_png(const png_sink &sink, int width, int height,
                        const std::vector<uint8_t> &indices,
                        const rgb_colour *palette, int colour_count,
                        bool transparent_zero, std::string &error) {
  if (width < 1 || height < 1 ||
      indices.size() !=
          static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    error = "the picture's size does not match its pixels";
    return false;
  }
  const int depth = indexed_png_bit_depth(colour_count);
  const std::size_t stride =
      (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) /
      8;
  std::vector<uint8_t> packed =
      pack_indexed_rows(width, height, indices, depth);
  std::vector<png_bytep> rows;
  for (int y = 0; y < height; ++y)
    rows.push_back(packed.data() + static_cast<std::size_t>(y) * stride);
  png_color colours[largest_palette_colours];
  for (int i = 0; i < colour_count; ++i)
    colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  png_byte alpha[1] = {0};
  return encode_png(
      sink, width, height, PNG_COLOR_TYPE_PALETTE, depth, rows,
      [&](png_structp png, png_infop info) {
        png_set_PLTE(png, info, colours, colour_count);
        if (transparent_zero)
          png_set_tRNS(png, info, alpha, 1, nullptr);
      },
      error);
}

bool encode_truecolour_png(const png_sink &sink, int width, int height,
                           int channels, const std::vector<uint8_t> &pixels,
                           int jobs, std::string &error) {
  if ((channels != 3 && channels != 4) || width < 1 || height < 1 ||
      pixels.size() != static_cast<std::size_t>(width) *
                           static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(channels)) {
    error = "the picture's size does not match its pixels";
    return false;
  }
  const std::size_t pixel_bytes = static_cast<std::size_t>(channels);
  const std::size_t stride = static_cast<std::size_t>(width) * pixel_bytes;
  const std::size_t rows = static_cast<std::size_t>(height);
  try {
    return put_truecolour_png(
        sink, width, height, channels, pixels,
        filtering_pays(pixels, stride, pixel_bytes, rows, jobs), jobs, error);
  } catch (const std::bad_alloc &) {
    throw;
  } catch (...) {
    error = "write failed";
  }
  return false;
}

bool encode_truecolour_png(const png_sink &sink, int width, int height,
                           int channels, const std::vector<uint8_t> &pixels,
                           std::string &error) {
  return encode_truecolour_png(sink, width, height, channels, pixels, 1, error);
}

bool write_indexed_png(staged_file &file, int width, int height,
                       const std::vector<uint8_t> &indices,
                       const rgb_palette &palette, bool transparent_zero,
                       std::string &error) {
  return write_to_file(
      file,
      [&](const png_sink &sink, std::string &e) {
        return encode_indexed_png(sink, width, height, indices, palette,
                                  transparent_zero, e);
      },
      error);
}

bool write_truecolour_png(staged_file &file, int width, int height,
                          int channels, const std::vector<uint8_t> &pixels,
                          int jobs, std::string &error) {
  return write_to_file(
      file,
      [&](const png_sink &sink, std::string &e) {
        return encode_truecolour_png(sink, width, height, channels, pixels,
                                     jobs, e);
      },
      error);
}

bool write_truecolour_png(staged_file &file, int width, int height,
                          int channels, const std::vector<uint8_t> &pixels,
                          std::string &error) {
  return write_truecolour_png(file, width, height, channels, pixels, 1, error);
}
} // namespace tilepeek
