// The raw tile view: the image from any byte offset as 4bpp planar tiles
// of 32 bytes, laid a chosen number to a row, each pixel a square of
// zoom x zoom, under the grey ramp or a palette of the catalogue's table;
// a status line below. For finding graphics that no catalogue lists yet.
#pragma once

#include <cstdio>
#include <string>

#include "draw/palette_choice.h"
#include "rom/snes_address.h"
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

// What the raw view shows.
struct raw_view_settings {
  long offset = 0;            // catalogue offset (copier header counted)
                              // of tile 0; any byte, not only a tile's
  int width = 16;             // tiles a row, 1..raw_widest(zoom)
  int zoom = 2;               // screen pixels a tile pixel, across and down
  int palette = palette_grey; // palette_grey or a number of the table
  bool image_empty = false;   // the image has no byte: no tile, O is 0
  snes_mapping mapping = {};  // the image's, for the addresses shown

  bool operator==(const raw_view_settings &) const = default;
};

// Where tile `k` (0..) of the view lies: O + 32k.
constexpr long raw_tile_offset(const raw_view_settings &view, long k) {
  return view.offset + tile_bytes * k;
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

// An offset as the view shows it: "0x" and at least 6 upper-case hex
// digits. `offset` is 0 or more.
std::string format_raw_offset(long offset);

// The status line: "offset 0x110200  width 16  zoom 2  grey", then
// "  tile 0x110220" for the tile `hovered` under the pointer (-1: none);
// each offset with its SNES address after it where the view's mapping
// gives one ("offset 0x110200  $A2:8000  width 16 ...");
// "empty image  width 16  zoom 2  grey" for an empty image, which has no
// offset to show and no tile to point at.
std::string raw_status_text(const raw_view_settings &view, long hovered);

// Clears `target` (at least 640x480, 16 bits per pixel) and draws the
// view of the image `rom_file` reads: tile k from raw_tile_offset at
// (8 zoom (k mod width), 8 zoom (k div width)) for raw_rows(zoom) rows,
// each colour index in makecol16 of its palette (`table`'s palette or the
// grey ramp; index 0 black), bytes past the end read as 0xFF; black right
// of the grid and below it down to row 463; then the status line. A
// palette number outside the table draws black tiles. An empty image
// (view.image_empty) has no tile to draw: its grid is black.
void draw_raw_view(BITMAP *target, FILE *rom_file, const palette_table &table,
                   const raw_view_settings &view, long hovered = -1);

// Redraws the status line alone (rows 464..479), for a new hovered tile.
void draw_raw_status(BITMAP *target, const raw_view_settings &view,
                     long hovered);

} // namespace tilepeek
