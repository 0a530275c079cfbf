// The console's 8x8 tiles, and whole sprites assembled from them in their
// formats (rom/tile_format.h) into a canvas of colour indices.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "rom/catalogue.h"
#include "rom/layout.h"

namespace tilepeek {

constexpr int canvas_width = 64;  // pixels: 8 tiles across
constexpr int canvas_height = 80; // pixels: 10 tiles down
constexpr int tile_size = 8;      // pixels across and down
constexpr int tile_bytes = 32;    // a 4bpp tile: 4 bit planes of 8 rows

// One sprite as colour indices 0..255 (below its format's colours),
// row-major: pixel (x, y) is
// pixels[y * canvas_width + x]. A sprite fills its top-left
// width_tiles*8 x height_tiles*8 pixels; the rest is 0.
struct sprite_canvas {
  uint8_t pixels[canvas_width * canvas_height];
};

// One tile of a sprite: its top-left pixel in the sprite and where its
// sprite_tile_bytes bytes lie, counted from the sprite's first byte.
struct sprite_tile {
  int x, y;    // pixels, multiples of 8
  long offset; // bytes
};

// Calls `visit(sprite_tile)` for each tile of sprite `e`, row by row, left
// to right: tile (c, r) at B * (c + stride * r) bytes from its first, B its
// format's bytes a tile and stride sprite_stride(e). The one walk every
// reader and writer of a sprite's tiles shares.
template <typename Visit>
void for_each_sprite_tile(const sprite_entry &e, Visit &&visit) {
  const long bytes = sprite_tile_bytes(e), stride = sprite_stride(e);
  for (int ty = 0; ty < e.height_tiles; ++ty)
    for (int tx = 0; tx < e.width_tiles; ++tx)
      visit(sprite_tile{tx * tile_size, ty * tile_size,
                        bytes * (tx + stride * ty)});
}

// Where a sprite's bytes are read: the image's stream and the sprite's
// catalogue offset, or for a sprite in a packed block the block's
// unpacked bytes and its offset in them. `file` is nullptr for a block the
// catalogue's loader has not unpacked: it reads as past the end.
struct sprite_source {
  FILE *file;
  long offset;
};
sprite_source source_of(FILE *rom_file, const sprite_entry &entry,
                        const catalogue &entries);

// How much of `entry`'s bytes there are to read: of the image laid out as
// `layout`, or of its block's unpacked bytes (none of a block not
// unpacked).
coverage sprite_coverage(const image_layout &layout, const sprite_entry &entry,
                         const catalogue &entries);

// Reads the 32-byte tile at file offset `tile_offset` and writes its 64
// colour indices into `canvas` at columns x..x+7 and rows y..y+7. x and y
// are in pixels, multiples of 8 with x <= 56 and y <= 72; a position that
// does not fit the canvas changes nothing and reads nothing. Bytes at or
// past the end of the file read as 0xFF, so such pixels are index 15, and
// so does every byte of a null `rom_file`.
//
// Tile layout: bytes 2r and 2r+1 are bit planes 0 and 1 of row r, bytes
// 16+2r and 17+2r planes 2 and 3; bit 7 is column 0.
void decode_tile(FILE *rom_file, long tile_offset, int x, int y,
                 sprite_canvas &canvas);

// Writes the 64 colour indices of the 32 tile bytes in `tile` (the layout
// above) into `canvas` at columns x..x+7 and rows y..y+7, under the same
// position rule as decode_tile. The bit arithmetic without the reads.
void decode_tile_bytes(const uint8_t (&tile)[tile_bytes], int x, int y,
                       sprite_canvas &canvas);

// Packs 64 colour indices (row-major, each 0..15; higher bits ignored)
// into the 32 tile bytes of the layout above: the exact inverse of
// decode_tile_bytes. Cannot fail.
void encode_tile(const uint8_t (&indices)[64], uint8_t (&tile)[tile_bytes]);

// Fills `canvas` with sprite `index` (0..count-1) of `entries`: clears all
// of it, then decodes the sprite's tiles in its format at their places
// (for_each_sprite_tile) from where source_of reads it: its catalogue
// offset, or its offset in its block's unpacked bytes. Returns the entry's
// size in tiles and its palette number through the out-parameters. An index
// outside the catalogue leaves the canvas all 0, reads nothing, and gives
// 0 x 0 tiles and palette -1 (which load_palette turns black).
void load_sprite(FILE *rom_file, int index, sprite_canvas &canvas,
                 int &width_tiles, int &height_tiles, int &palette,
                 const catalogue &entries);

// Sprite `number` (0..count-1) of `entries` as the viewer decodes it
// (load_sprite) from `rom_file`: width_tiles*8 x height_tiles*8 indices,
// row-major. Bytes past the end read as 0xFF. Another number gives no
// pixels.
std::vector<uint8_t> read_sprite_indices(FILE *rom_file, int number,
                                         const catalogue &entries);

// The bytes of the tiles of sprite `e` whose pixels are `indices`
// (width_tiles*8 x height_tiles*8, row-major), in its format, one tile
// after another in the order of for_each_sprite_tile: tile k's
// sprite_tile_bytes(e) bytes belong at the k-th tile's offset. For a
// sprite without a stride that is the run of bytes from its catalogue
// offset. Cannot fail.
std::vector<uint8_t> encode_sprite(const std::vector<uint8_t> &indices,
                                   const sprite_entry &e);

} // namespace tilepeek
