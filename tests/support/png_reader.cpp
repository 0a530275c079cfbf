/*
 * Reads a PNG file into a png_picture: size, palette, transparency and pixels, without converting
 * colours. valid is set last, so a file that can't be opened or makes libpng fail partway leaves
 * it false, though some fields may be filled by then.
 */
#include "tests/support/png_reader.h"

#include <cstdio>
#include <png.h>

png_picture read_png(const std::string &path) {
  png_picture picture;
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return picture;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a non-zero value, which skips the block and
  // goes on to the clean-up.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    picture.bit_depth = png_get_bit_depth(png, info);
    picture.colour_type = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count))
      for (int i = 0; i < count; ++i)
        picture.palette.insert(
            picture.palette.end(),
            {colours[i].red, colours[i].green, colours[i].blue});
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    // An RGB or grey tRNS names one colour and gives no alpha list.
    if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) && alpha)
      picture.transparency.assign(alpha, alpha + alpha_count);
    png_set_packing(png); // 4-bit indices become one a byte
    // Has to come before png_get_rowbytes, so that the stride counts unpacked pixels: 10 pixels of
    // 4 bits take 10 bytes, not 5.
    png_read_update_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    picture.pixels.resize(stride * static_cast<std::size_t>(picture.height));
    // Pointers into pixels, which must not be resized from here on.
    std::vector<png_bytep> rows;
    for (int y = 0; y < picture.height; ++y)
      rows.push_back(picture.pixels.data() +
                     stride * static_cast<std::size_t>(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    picture.valid = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}
