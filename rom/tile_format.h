// The tile formats the console draws: 8x8 pixels of 2, 3, 4 or 8 bit
// planes, or Mode 7's one byte a pixel. One row of the table a format, in
// the order the raw view cycles through them.
#pragma once

#include <cstdint>
#include <string_view>

namespace tilepeek {

enum class tile_format : uint8_t { bpp2, bpp3, bpp4, bpp8, mode7 };

struct tile_format_facts {
  tile_format format;
  const char *name;  // as catalogues and the command line write it
  int bytes;         // a tile's bytes in the image
  int colours;       // palette entries a pixel can name
  int planes;        // bit planes; Mode 7 keeps whole bytes instead
  int png_bit_depth; // an indexed PNG's depth that holds `colours`
};

// clang-format off
constexpr tile_format_facts tile_format_table[] = {
    // format             name     bytes colours planes depth
    {tile_format::bpp2,  "2bpp",   16,   4,      2,     2},
    {tile_format::bpp3,  "3bpp",   24,   8,      3,     4},
    {tile_format::bpp4,  "4bpp",   32,   16,     4,     4},
    {tile_format::bpp8,  "8bpp",   64,   256,    8,     8},
    {tile_format::mode7, "mode7",  64,   256,    8,     8},
};
// clang-format on

constexpr int tile_format_count =
    static_cast<int>(sizeof tile_format_table / sizeof tile_format_table[0]);
constexpr int max_tile_bytes = 64;   // 8bpp and Mode 7
constexpr int tile_pixel_count = 64; // 8x8

// The row of `format`. Cannot fail: every enumerator has its row.
constexpr const tile_format_facts &facts_of(tile_format format) {
  return tile_format_table[static_cast<int>(format)];
}

constexpr bool table_rows_follow_the_enum() {
  for (int i = 0; i < tile_format_count; ++i) {
    const tile_format_facts &row = tile_format_table[i];
    if (static_cast<int>(row.format) != i || row.colours != 1 << row.planes ||
        row.bytes > max_tile_bytes || (1 << row.png_bit_depth) < row.colours)
      return false;
    if (row.format != tile_format::mode7 && row.bytes != 8 * row.planes)
      return false;
  }
  return true;
}
static_assert(table_rows_follow_the_enum(),
              "each row sits at its enumerator, 2^planes colours, 8 bytes a "
              "plane, a PNG depth that holds them");

// The format named `name` ("2bpp", "3bpp", "4bpp", "8bpp", "mode7"; exact,
// lower case). Returns false for any other name and leaves `format` alone.
bool tile_format_named(std::string_view name, tile_format &format);

// The next format in the table's order, wrapping (`step` +1 or -1).
tile_format next_tile_format(tile_format format, int step);

// The 64 colour indices, row-major, of the tile whose facts_of(format).bytes
// bytes start at `tile`. Pixel x of a row is bit 7-x of each plane byte:
//   2bpp: planes 0, 1 of row y at bytes 2y, 2y+1;
//   3bpp: those, and plane 2 at byte 16+y;
//   4bpp: those two pairs at 2y and 16+2y;
//   8bpp: four pairs, at 2y, 16+2y, 32+2y and 48+2y;
//   mode7: pixel (x, y) is byte 8y+x.
// Cannot fail.
void decode_tile_pixels(tile_format format, const uint8_t *tile,
                        uint8_t (&indices)[tile_pixel_count]);

// As decode_tile_pixels, with row y written to out[y * pitch] onwards: a
// tile straight into a wider canvas. Cannot fail.
void decode_tile_rows(tile_format format, const uint8_t *tile, uint8_t *out,
                      int pitch);

// The inverse: writes the facts_of(format).bytes bytes of a tile whose
// pixels are `indices`, each masked to the format's colours. Cannot fail.
void encode_tile_pixels(tile_format format,
                        const uint8_t (&indices)[tile_pixel_count],
                        uint8_t *tile);

} // namespace tilepeek
