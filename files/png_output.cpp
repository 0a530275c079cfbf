#include "files/png_output.h"

#include <csetjmp>
#include <png.h>

namespace {

struct png_target {
  const png_sink *sink;
  bool failed = false;
  std::string error;
};

void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto *target = static_cast<png_target *>(png_get_io_ptr(png));
  if (!target->failed && !(*target->sink)(data, length))
    target->failed = true;
}

void flush_data(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
  auto *target = static_cast<png_target *>(png_get_error_ptr(png));
  target->error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Runs libpng over `rows` with the header and chunks `describe` sets.
template <typename Describe>
bool encode_png(const png_sink &sink, int width, int height, int colour_type,
                int bit_depth, const std::vector<png_bytep> &rows,
                Describe describe, std::string &error) {
  png_target target;
  target.sink = &sink;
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
      describe(png, info);
      png_write_info(png, info);
      png_write_image(png, const_cast<png_bytepp>(rows.data()));
      png_write_end(png, info);
      written = true;
    }
  } else {
    target.error = "out of memory";
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (!written || target.failed) {
    error = !target.error.empty() ? target.error : "write failed";
    return false;
  }
  return true;
}

// Encodes into `file` through `encode`, then closes it. The file's own
// reason (a full disk, say) wins over the encoder's "write failed".
template <typename Encode>
bool write_to_file(staged_file &file, Encode encode, std::string &error) {
  const png_sink sink = [&file](const uint8_t *data, std::size_t size) {
    return file.write(data, size);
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

std::vector<uint8_t> pack_indexed_rows(int width, int height,
                                       const std::vector<uint8_t> &indices) {
  const std::size_t stride = (static_cast<std::size_t>(width) + 1) / 2;
  std::vector<uint8_t> packed(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t index =
          indices[static_cast<std::size_t>(y * width + x)] & 0x0F;
      uint8_t &byte = packed[static_cast<std::size_t>(y) * stride +
                             static_cast<std::size_t>(x / 2)];
      byte = static_cast<uint8_t>(byte | (x % 2 == 0 ? index << 4 : index));
    }
  return packed;
}

bool encode_indexed_png(const png_sink &sink, int width, int height,
                        const std::vector<uint8_t> &indices,
                        const png_colour (&palette)[16], bool transparent_zero,
                        std::string &error) {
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
      sink, width, height, PNG_COLOR_TYPE_PALETTE, 4, rows,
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
  const std::size_t stride =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  std::vector<png_bytep> rows;
  for (int y = 0; y < height; ++y)
    rows.push_back(const_cast<png_bytep>(pixels.data()) +
                   static_cast<std::size_t>(y) * stride);
  return encode_png(
      sink, width, height,
      channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, 8, rows,
      [](png_structp, png_infop) {}, error);
}

bool write_indexed_png(staged_file &file, int width, int height,
                       const std::vector<uint8_t> &indices,
                       const png_colour (&palette)[16], bool transparent_zero,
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
