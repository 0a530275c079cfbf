// The pictures tilepeek-export writes, built in memory from the image:
// cropped sprites, contact sheets and viewer pages. No files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/png_output.h"
#include "rom/catalogue.h"

struct BITMAP;

namespace tilepeek {

// One catalogue sprite cropped to its own size.
struct sprite_image {
  int width = 0, height = 0;    // pixels, after scaling
  int palette = -1;             // the catalogue's palette number
  std::vector<uint8_t> indices; // width * height colour indices, row-major
  tile_format format = tile_format::bpp4; // which gives its colours' count
};

// Decodes sprite `number` (0..count-1) of `entries` and enlarges it
// `scale` (1..8) times. A number outside the catalogue gives a 0 x 0 image
// with palette -1.
sprite_image crop_sprite(FILE *rom_file, int number, int scale,
                         const catalogue &entries);

enum class sheet_background { transparent, black, magenta, checker };

struct sheet_request {
  int first = 0, last = 0; // catalogue numbers, 0 <= first <= last < count
  int columns = 16;        // 1..64
  int scale = 1;           // 1..8
  sheet_background background = sheet_background::transparent;
  const catalogue &entries; // the catalogue in use
};

// Pixels a sheet may hold at most (64 Mi; 256 MiB of RGBA).
constexpr long long sheet_pixel_limit = 64LL << 20;

// The sheet's size in pixels: cells fit the largest sprite of the range
// over a 10-pixel label row, with 1-pixel gutters around every cell.
void measure_sheet(const sheet_request &request, int &width, int &height);

struct rgba_image {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels; // 4 bytes a pixel, row-major
};

// `sprite` in its colours, 4 bytes a pixel; colour 0 fully transparent.
// The 16-colour form takes each index's low 4 bits.
rgba_image colour_sprite(const sprite_image &sprite,
                         const rgb_palette &colours);
rgba_image colour_sprite(const sprite_image &sprite,
                         const wide_rgb_palette &colours);

// Composes the sheet: every sprite of the range stands centred on its
// number (white on black, the library's 8x8 font), colour 0 showing the
// background. Needs the graphics library installed (the font), a valid
// request (first..last numbers of the catalogue, columns and scale 1 or
// more) and a size within sheet_pixel_limit; returns an empty image
// otherwise, and with errno the stream's reason when a stream over the
// image cannot be had (rom_stream_pool::borrow). Throws std::bad_alloc
// when memory cannot be had. The sprites are decoded
// on up to `jobs` threads (1 or less: the calling thread alone), each through
// its own stream over `rom_file` (open_rom_twin), and drawn in number order on
// the calling thread: the same image for every `jobs`.
rgba_image compose_sheet(FILE *rom_file, const sheet_request &request,
                         int jobs);

// As above, on the calling thread alone.
rgba_image compose_sheet(FILE *rom_file, const sheet_request &request);

// Where the cells of a labelled grid lie, all in pixels: the contact
// sheet's layout, also used by other pictures made of labelled panels.
struct grid_layout {
  int count = 0, columns = 1;
  int picture_width = 0, picture_height = 0; // room for the largest picture
  int cell_width = 0, cell_height = 0;       // picture and label row
  int width = 0, height = 0;                 // of the whole grid
};

// `count` cells, `columns` a row (clamped to 1..count), each fitting a
// picture of picture_width x picture_height over a 10-pixel label row and
// at least `label_chars` characters of label wide, with 1-pixel gutters
// around every cell.
grid_layout lay_out_grid(int count, int columns, int picture_width,
                         int picture_height, int label_chars);

// A grid being drawn: background first, then pictures and labels cell by
// cell. Needs the graphics library installed (the font).
class picture_grid {
public:
  // All background. Not ready() past sheet_pixel_limit or for an empty
  // layout; then nothing is drawn. Throws std::bad_alloc when the pixels
  // or the library's bitmap for the labels cannot be had.
  picture_grid(const grid_layout &layout, sheet_background background);
  ~picture_grid();
  picture_grid(const picture_grid &) = delete;
  picture_grid &operator=(const picture_grid &) = delete;
  bool ready() const { return !image_.pixels.empty(); }

  // Draws `width` x `height` RGBA pixels (within the layout's picture
  // size) centred in cell `cell` (0..count-1), standing on its label row;
  // pixels of alpha 0 leave the background. Out-of-range cells and
  // oversized pictures draw nothing.
  void place(int cell, int width, int height, const uint8_t *rgba_pixels);

  // Writes `text` white on black, centred under cell `cell`'s picture.
  void label(int cell, const std::string &text);

  // The finished grid; the object is empty afterwards.
  rgba_image take();

private:
  void put(int x, int y, const uint8_t *colour);
  void cell_origin(int cell, int &x, int &y) const;

  grid_layout layout_;
  rgba_image image_;
  BITMAP *label_ = nullptr;
};

} // namespace tilepeek
