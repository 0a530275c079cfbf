// The raw tile view: the image from any byte offset as tiles of any format
// the console draws (4bpp planar tiles of 32 bytes by default), laid a
// chosen number to a row, each pixel a square of zoom x zoom, under the
// grey ramp, a palette of the catalogue's table or of a palette file, or
// the words at any offset; a status line below. Its colour view shows the
// bytes as colour words instead. It may show a packed block unpacked
// instead of the image's bytes, with every key working within them. For
// finding graphics and palettes that no catalogue lists yet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/palette_file.h"
#include "pack/pack.h"
#include "rom/palette_choice.h"
#include "rom/snes_address.h"
#include "rom/tile_format.h"
#include "rom/tiles.h"

struct BITMAP;

namespace tilepeek {

constexpr int raw_grid_bottom = 464;   // the grid and black above this row
constexpr int raw_status_y = 468;      // the status line's text, 8x8 font
constexpr int raw_status_columns = 80; // characters across (640 / 8)
// A status too long for one line takes two, their text at these rows.
constexpr int raw_status_first_y = 464, raw_status_second_y = 472;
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

// The packed block a raw view shows unpacked: where its packed bytes start
// (a catalogue offset), its format, and its packed and unpacked sizes.
struct raw_block_place {
  long at = -1; // -1: no block, the image's bytes
  compression format = compression::lz1;
  long packed_length = 0, size = 0;

  bool operator==(const raw_block_place &) const = default;
};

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
  // the format x unpacks a block in (k); none: x does nothing
  std::optional<compression> packing = std::nullopt;
  // with block.at 0 or more, O (and palette_offset when palette_in_block)
  // counts within the block's unpacked bytes, 0..block.size-1
  raw_block_place block = {};
  bool palette_in_block = false; // u taken inside the block
  snes_mapping mapping = {};     // the image's, for the addresses shown

  bool in_block() const { return block.at >= 0; }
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

// What a view reads: the image through its stream, and the unpacked
// bytes of the block it shows (view.in_block()), which must outlive it.
// Implicit, so that a view of the image alone is given its stream.
struct raw_bytes {
  raw_bytes(FILE *image_in, const std::vector<uint8_t> *block_in = nullptr)
      : image(image_in), block(block_in) {}
  FILE *image;
  const std::vector<uint8_t> *block;
};

// An offset within a block's unpacked bytes as the view shows it:
// "+0x0200" (16-bit, four digits).
std::string format_block_offset(long offset);

// The palette choice as the status line says it: palette_choice_name's,
// or "palette at 0x123456" for the words at an offset ("palette at
// +0x0040" for words within the block).
std::string raw_palette_name(const raw_view_settings &view);

// The status line: "offset 0x110200  width 16  zoom 2  4bpp  grey", then
// "  x: lz2" once k has chosen a format to unpack in, then "  tile
// 0x110220" for the tile `hovered` under the pointer (-1: none); each
// offset with its SNES address after it where the view's mapping gives
// one ("offset 0x110200  $A2:8000  width 16 ..."); "empty image  width 16
// zoom 2  4bpp  grey" for an empty image, which has no offset to show and
// no tile to point at. In the colour view, "offset 0x110200  colours
// 4bpp  grey", then "  $7FFF (31,31,31)" for `word`, the colour word at
// `hovered` (its red, green and blue). In a block, "lz2 block at 0x001234
// ($00:9234): 1830 -> 4096  +0x0200" (its place with its address where
// it has one, packed and unpacked sizes, and O within it) stands for the
// offset, and the tile under the pointer is "  tile +0x0220"; offsets
// within the block have no address.
std::string raw_status_text(const raw_view_settings &view, long hovered,
                            int word = -1);

// The status text as drawn: one line when it has at most 80 characters,
// else two, broken at the last two-space gap between fields that leaves
// the first at most 80, or failing one the last space (the second cut at
// 80).
std::vector<std::string> raw_status_lines(const std::string &text);

// The little-endian word at offset `offset` (0 or more) of what the view
// reads: the block's bytes when `in_block`, else the image's; bytes past
// the end read as 0xFF.
uint16_t read_raw_word(const raw_bytes &bytes, long offset,
                       bool in_block = false);

// The view's n colours (n its format's) as 8-bit components: the grey
// ramp, 256 i / n for index i; n words from the palette's offset (a
// table's palette, or the words at view.palette_offset, in the block when
// view.palette_in_block); or a palette file's colours from 16 j for its
// palette j, black past its end. Index 0 is black; a choice outside these
// gives all black.
std::vector<rgb_colour> raw_view_colours(const raw_bytes &bytes,
                                         const raw_palettes &palettes,
                                         const raw_view_settings &view);

// Clears `target` (at least 640x480, 16 bits per pixel) and draws the
// view of the bytes it reads (the image's, or in a block the block's):
// tile k from raw_tile_offset at (8 zoom (k mod width), 8 zoom (k div
// width)) for raw_rows(zoom) rows, decoded in view.format, each colour
// index in makecol16 of its colour (raw_view_colours); or in the colour
// view word k from O + 2k as a 32x16 swatch of its colour at (40 (k mod
// 16), 24 (k div 16)), 19 rows, a word with bit 15 set drawn as if clear
// with a 1-pixel white frame on the swatch's edge. Bytes past the end read
// as 0xFF; black elsewhere down to row 463; then the status line for
// `hovered` (raw_item_at), or `note` instead when it is not empty. An
// empty image (view.image_empty) has nothing to draw: its grid is black.
void draw_raw_view(BITMAP *target, const raw_bytes &bytes,
                   const raw_palettes &palettes, const raw_view_settings &view,
                   long hovered = -1, const std::string &note = {});

// Redraws the status line alone (rows 464..479), for a new hovered tile
// or word (whose word it reads), or `note` instead when it is not empty;
// each in raw_status_lines: one at row 468, or two at 464 and 472.
void draw_raw_status(BITMAP *target, const raw_bytes &bytes,
                     const raw_view_settings &view, long hovered,
                     const std::string &note = {});

// The packed bytes a block may take: four for each byte it unpacks to (a
// copy of one byte with a two-byte header and a two-byte address), and
// its end marker.
constexpr long raw_packed_limit = 4 * static_cast<long>(unpacked_limit) + 1;

// A packed block's place as every view and report names it: "lz2 block
// at 0x001234", then " ($00:9234)" where `mapping` gives catalogue offset
// `at` an SNES address.
std::string block_place_text(compression format, long at,
                             const snes_mapping &mapping);

// The one line that says why the block of `format` at catalogue offset
// `at` does not unpack: "lz2 block at 0x001234 ($00:9234) does not
// unpack: REASON, at 0x001240" (block_place_text, then where the command
// at fault starts).
std::string unpack_fault_text(compression format, long at,
                              const snes_mapping &mapping,
                              const unpack_error &error);

// Unpacks the block of `format` whose packed bytes start at catalogue
// offset `at` of the image `rom_file` reads, of `image_size` bytes as the
// catalogue counts them. True with its bytes in `block`; false with
// unpack_fault_text's line (under `mapping`) in `reason`.
bool unpack_raw_block(FILE *rom_file, long image_size, compression format,
                      long at, const snes_mapping &mapping,
                      unpacked_block &block, std::string &reason);

// The view x shows for `block`, just unpacked in `format` from `packed`'s
// O: O 0 within its bytes, everything else as `packed` had it.
raw_view_settings raw_block_view(const raw_view_settings &packed,
                                 compression format,
                                 const unpacked_block &block);

} // namespace tilepeek
