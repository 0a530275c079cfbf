#include "files/png_output.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <png.h>

namespace tilepeek {

namespace {

// What libpng's callbacks report back. It lives in the caller's frame,
// never in the one that calls setjmp, and is filled without allocating,
// since libpng's error path is a longjmp.
struct png_target {
  const png_sink *sink = nullptr;
  bool failed = false; // the sink refused bytes
  char error[256] = {};
};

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

// Runs libpng over `rows` with the header and chunks `describe` sets.
// `filters` is PNG_FILTER_NONE (rows stored as they are, which also gets
// zlib's default strategy) or PNG_ALL_FILTERS (libpng's choice a row).
template <typename Describe>
bool encode_png_into(png_target &target, int width, int height, int colour_type,
                     int bit_depth, const std::vector<png_bytep> &rows,
                     int filters, Describe describe) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target,
                                            on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool written = false; // survives libpng's longjmp
  if (png != nullptr && info != nullptr) {
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_set_write_fn(png, &target, write_data, flush_data);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width),
                   static_cast<png_uint_32>(height), bit_depth, colour_type,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      if (filters != PNG_ALL_FILTERS)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
      describe(png, info);
      png_write_info(png, info);
      png_write_image(png, const_cast<png_bytepp>(rows.data()));
      png_write_end(png, info);
      written = true;
    }
  } else {
    std::snprintf(target.error, sizeof target.error, "out of memory");
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return written && !target.failed;
}

// encode_png_into with a target of this frame's, and its reason.
template <typename Describe>
bool encode_png(const png_sink &sink, int width, int height, int colour_type,
                int bit_depth, const std::vector<png_bytep> &rows, int filters,
                Describe describe, std::string &error) {
  png_target target;
  target.sink = &sink;
  if (encode_png_into(target, width, height, colour_type, bit_depth, rows,
                      filters, describe))
    return true;
  error = target.error[0] != '\0' ? target.error : "write failed";
  return false;
}

// Which filters make the smaller file of these rows: none, or libpng's
// choice a row. For flat-coloured pixel art stored as it is, libpng's
// trial of all five filters on every row costs two fifths of a sheet's
// export and makes the file larger; but sprites scaled up, or on a
// checkered background, compress far better filtered (up to 2.3 times).
// So one band of rows in every `sample_every` is encoded both ways, into
// nothing but a count of bytes, and the smaller wins. Indexed images need
// no trial: libpng stores them unfiltered anyway.
int choose_truecolour_filters(int width, int colour_type,
                              const std::vector<png_bytep> &rows) {
  constexpr std::size_t band_rows = 16, sample_every = 32;
  std::vector<png_bytep> sample;
  for (std::size_t y = 0; y < rows.size(); ++y)
    if (y / band_rows % sample_every == 0)
      sample.push_back(rows[y]);
  std::size_t size[2] = {0, 0}; // unfiltered, filtered
  const int choices[2] = {PNG_FILTER_NONE, PNG_ALL_FILTERS};
  for (int k = 0; k < 2; ++k) {
    const png_sink count = [&size, k](const uint8_t *, std::size_t n) {
      size[k] += n;
      return true;
    };
    std::string ignored;
    if (!encode_png(
            count, width, static_cast<int>(sample.size()), colour_type, 8,
            sample, choices[k], [](png_structp, png_infop) {}, ignored))
      return PNG_ALL_FILTERS; // the real encoding will report it
  }
  return size[0] <= size[1] ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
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
  const std::size_t stride = (static_cast<std::size_t>(width) + 1) / 2;
  std::vector<uint8_t> packed(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t index = indices[static_cast<std::size_t>(y) *
                                        static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)] &
                            0x0F;
      uint8_t &byte = packed[static_cast<std::size_t>(y) * stride +
                             static_cast<std::size_t>(x / 2)];
      byte = static_cast<uint8_t>(byte | (x % 2 == 0 ? index << 4 : index));
    }
  return packed;
}

bool encode_indexed_png(const png_sink &sink, int width, int height,
                        const std::vector<uint8_t> &indices,
                        const rgb_colour (&palette)[16], bool transparent_zero,
                        std::string &error) {
  if (width < 1 || height < 1 ||
      indices.size() !=
          static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    error = "the picture's size does not match its pixels";
    return false;
  }
  const std::size_t stride = (static_cast<std::size_t>(width) + 1) / 2;
  std::vector<uint8_t> packed = pack_indexed_rows(width, height, indices);
  std::vector<png_bytep> rows;
  for (int y = 0; y < height; ++y)
    rows.push_back(packed.data() + static_cast<std::size_t>(y) * stride);
  png_color colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  png_byte alpha[1] = {0};
  return encode_png(
      sink, width, height, PNG_COLOR_TYPE_PALETTE, 4, rows, PNG_FILTER_NONE,
      [&](png_structp png, png_infop info) {
        png_set_PLTE(png, info, colours, 16);
        if (transparent_zero)
          png_set_tRNS(png, info, alpha, 1, nullptr);
      },
      error);
}

bool encode_truecolour_png(const png_sink &sink, int width, int height,
                           int channels, const std::vector<uint8_t> &pixels,
                           std::string &error) {
  if ((channels != 3 && channels != 4) || width < 1 || height < 1 ||
      pixels.size() != static_cast<std::size_t>(width) *
                           static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(channels)) {
    error = "the picture's size does not match its pixels";
    return false;
  }
  const std::size_t stride =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  std::vector<png_bytep> rows;
  for (int y = 0; y < height; ++y)
    rows.push_back(const_cast<png_bytep>(pixels.data()) +
                   static_cast<std::size_t>(y) * stride);
  const int colour_type =
      channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  const int filters = choose_truecolour_filters(width, colour_type, rows);
  return encode_png(
      sink, width, height, colour_type, 8, rows, filters,
      [](png_structp, png_infop) {}, error);
}

bool write_indexed_png(staged_file &file, int width, int height,
                       const std::vector<uint8_t> &indices,
                       const rgb_colour (&palette)[16], bool transparent_zero,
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
                          std::string &error) {
  return write_to_file(
      file,
      [&](const png_sink &sink, std::string &e) {
        return encode_truecolour_png(sink, width, height, channels, pixels, e);
      },
      error);
}

} // namespace tilepeek
