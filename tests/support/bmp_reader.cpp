/*
 * Turns an uncompressed 24-bit, bottom-up BMP file into a top-down r, g, b array. A file of
 * another kind, or one that is too short, gives a picture with valid false.
 */
#include "tests/support/bmp_reader.h"

#include "tests/support/test_files.h"

namespace {
// The caller must make sure that at + 3 is inside b; read_bmp's 54-byte check covers the header
// fields.
uint32_t le32(const std::vector<uint8_t> &b, std::size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
         uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
} // namespace

bmp_picture read_bmp(const std::string &path) {
  bmp_picture picture;
  const std::vector<uint8_t> b = read_file(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
    return picture;
  const uint32_t data = le32(b, 10);                // pixel array offset
  const int width = static_cast<int>(le32(b, 18));  // BITMAPINFOHEADER
  const int height = static_cast<int>(le32(b, 22)); // positive: bottom-up
  const int bits = b[28] | b[29] << 8;
  if (bits != 24 || le32(b, 30) != 0 || width <= 0 || height <= 0)
    return picture;
  // Rows are padded to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16.
  const std::size_t stride =
      (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  if (b.size() < data + stride * static_cast<std::size_t>(height))
    return picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<std::size_t>(width * height) * 3);
  for (int y = 0; y < height; ++y) {
    // The last stored row is the top one, so y = 0 reads row height - 1.
    const std::size_t row =
        data + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::size_t in =
          row + static_cast<std::size_t>(x) * 3; // stored b, g, r
      const std::size_t out = static_cast<std::size_t>(y * width + x) * 3;
      picture.rgb[out] = b[in + 2];
      picture.rgb[out + 1] = b[in + 1];
      picture.rgb[out + 2] = b[in];
    }
  }
  picture.valid = true;
  return picture;
}
