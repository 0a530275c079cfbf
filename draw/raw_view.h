// The raw tile view: the image from any byte offset as tiles of any format
// the console draws (4bpp planar tiles of 32 bytes by default), laid a
// chosen number to a row, each pixel a square of zoom x zoom, under the
// grey ramp, a palette of the catalogue's table or of a palette file, or
// the words at any offset; a status line below. Its colour view shows the
// bytes as colour words instead. For finding graphics and palettes that
// no catalogue lists yet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/palette_file.h"
#include "rom/palette_choice.h"
#include "rom/tile_format.h"
#include "rom/tiles.h"

struct BITMAP;

namespace tilepeek {

constexpr int raw_grid_bottom = 464;  // the grid and black above this row
constexpr int raw_status_y = 468;     // the status line's text, 8x8 font
constexpr int raw_widest_pixels = 80; // tiles a row at zoom 1 (640 / 8)
constexpr int raw_largest_zoom = 4;

// Tiles a row at most at `zoom` (1..4): 80 / zoom.
constexpr int raw_widest(int zoom) { return raw_widest_pixels / zoom; }

// Rows of tiles the view has at `zoom` (1..4): floor(464 / 8 zoom).
constexpr int raw_rows(int zoom) {
  return raw_grid_bottom / (tile_size * zoom);
}

// The colour view: word k of 16 a row, a 32x16 swatch every 40 across
// and 24 down, in floor(464 / 24) = 19 rows.
constexpr int swatch_width = 32, swatch_height = 16;
constexpr int swatch_step_x = 40, swatch_step_y = 24;
constexpr int swatches_a_row = 16;
constexpr int swatch_rows = raw_grid_bottom / swatch_step_y;
constexpr int colour_word_bytes = 2;

// What the raw view shows.
struct raw_view_settings {
  long offset = 0; // catalogue offset (copier header counted)
                   // of tile 0; any byte, not only a tile's
  int width = 16;  // tiles a row, 1..raw_widest(zoom)
  int zoom = 2;    // screen pixels a tile pixel, across and down
  // grey, the words at palette_offset, or a number: the table's, then the
  // file's
  palette_choice palette = palette_choice::grey();
  bool image_empty = false; // the image has no byte: no tile, O is 0
  tile_format format = tile_format::bpp4;
  bool colours = false;    // the colour view instead of tiles
  long palette_offset = 0; // where the words at an offset start

  bool operator==(const raw_view_settings &) const = default;
};

// The palettes a choice numbers: the table's 0..T-1 first, then those of
// a palette file (T on), none when no file was given. It holds references:
// both must outlive it (a temporary table lasts the call it is made for).
struct raw_palettes {
  // Implicit, so that a view without a palette file is given its table.
  raw_palettes(const palette_table &table_in,
               const palette_file_colours &file_in = no_palette_file)
      : table(table_in), file(file_in) {}
  int count() const {
    return static_cast<int>(table.size()) + file.palette_count();
  }
  const palette_table &table;
  const palette_file_colours &file;
  static const palette_file_colours no_palette_file;
};

// The bytes a tile of the view's format takes, B.
constexpr int raw_tile_bytes(const raw_view_settings &view) {
  return facts_of(view.format).bytes;
}

// Where tile `k` (0..) of the view lies: O + Bk.
constexpr long raw_tile_offset(const raw_view_settings &view, long k) {
  return view.offset + raw_tile_bytes(view) * k;
}

// The catalogue offset of the tile under screen pixel (x, y), or -1 where
// there is none: right of the grid's width, below its rows, off the
// screen, or anywhere in an empty image.
constexpr long raw_tile_at(const raw_view_settings &view, int x, int y) {
  const int side = tile_size * view.zoom;
  if (view.image_empty || x < 0 || y < 0 || x >= view.width * side ||
      y >= raw_rows(view.zoom) * side)
    return -1;
  return raw_tile_offset(view,
                         static_cast<long>(y / side) * view.width + x / side);
}

// The catalogue offset of the colour word whose swatch holds screen pixel
// (x, y) in the colour view, or -1 where there is none: between swatches,
// below the 19 rows, off the screen, or anywhere in an empty image.
constexpr long raw_word_at(const raw_view_settings &view, int x, int y) {
  if (view.image_empty || x < 0 || y < 0 || x % swatch_step_x >= swatch_width ||
      y % swatch_step_y >= swatch_height ||
      x / swatch_step_x >= swatches_a_row || y / swatch_step_y >= swatch_rows)
    return -1;
  return view.offset + colour_word_bytes * (y / swatch_step_y * swatches_a_row +
                                            x / swatch_step_x);
}

// What is under screen pixel (x, y) in the view shown: raw_word_at in the
// colour view, else raw_tile_at.
constexpr long raw_item_at(const raw_view_settings &view, int x, int y) {
  return view.colours ? raw_word_at(view, x, y) : raw_tile_at(view, x, y);
}

// The palette choice as the status line says it: palette_choice_name's,
// or "palette at 0x123456" for the words at an offset.
std::string raw_palette_name(const raw_view_settings &view);

// The status line: "offset 0x110200  width 16  zoom 2  4bpp  grey", then
// "  tile 0x110220" for the tile `hovered` under the pointer (-1: none);
// "empty image  width 16  zoom 2  4bpp  grey" for an empty image, which
// has no offset to show and no tile to point at. In the colour view,
// "offset 0x110200  colours  4bpp  grey", then "  $7FFF (31,31,31)" for
// `word`, the colour word at `hovered` (its red, green and blue).
std::string raw_status_text(const raw_view_settings &view, long hovered,
                            int word = -1);

// The little-endian word at catalogue offset `offset` (0 or more) of the
// image `rom_file` reads; bytes past its end read as 0xFF.
uint16_t read_raw_word(FILE *rom_file, long offset);

// The view's n colours (n its format's) as 8-bit components: the grey
// ramp, 256 i / n for index i; n words from the palette's offset (a
// table's palette, or the words at view.palette_offset); or a palette
// file's colours from 16 j for its palette j, black past its end. Index 0
// is black; a choice outside these gives all black.
std::vector<rgb_colour> raw_view_colours(FILE *rom_file,
                                         const raw_palettes &palettes,
                                         const raw_view_settings &view);

// Clears `target` (at least 640x480, 16 bits per pixel) and draws the
// view of the image `rom_file` reads: tile k from raw_tile_offset at
// (8 zoom (k mod width), 8 zoom (k div width)) for raw_rows(zoom) rows,
// decoded in view.format, each colour index in makecol16 of its colour
// (raw_view_colours); or in the colour view word k from O + 2k as a
// 32x16 swatch of its colour at (40 (k mod 16), 24 (k div 16)), 19 rows,
// a word with bit 15 set drawn as if clear with a 1-pixel white frame on
// the swatch's edge. Bytes past the end read as 0xFF; black elsewhere
// down to row 463; then the status line for `hovered` (raw_item_at). An
// empty image (view.image_empty) has nothing to draw: its grid is black.
void draw_raw_view(BITMAP *target, FILE *rom_file, const raw_palettes &palettes,
                   const raw_view_settings &view, long hovered = -1);

// Redraws the status line alone (rows 464..479), for a new hovered tile
// or word (whose word it reads from `rom_file`).
void draw_raw_status(BITMAP *target, FILE *rom_file,
                     const raw_view_settings &view, long hovered);

} // namespace tilepeek
