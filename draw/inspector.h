// The sprite inspector: one catalogue sprite, enlarged, with its palette
// entries and where it lies in the image, on a 640x480 screen.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "rom/palette.h"
#include "rom/palette_choice.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"

struct BITMAP;

namespace tilepeek {

// Where the inspector puts things, in pixels from the top-left corner.
constexpr int inspector_margin = 16;
constexpr int inspector_sprite_space_width = 384; // the enlarged sprite
constexpr int inspector_sprite_space_height = 448;
constexpr int inspector_panel_x = 416;    // the facts and the swatches
constexpr int inspector_line_pitch = 12;  // 8x8 font, 4 pixels between
constexpr int inspector_swatch_size = 16; // a palette entry's solid square
constexpr int inspector_swatch_pitch_x = 112;
constexpr int inspector_swatch_pitch_y = 20;
// 256 colours: a 16x16 grid of 9x9 swatches (a grey frame round each),
// 10 pixels apart.
constexpr int inspector_small_swatch_pitch = 10;
// The swatches, 8 a column or the grid's 16 rows, take 160 pixels down.
constexpr int inspector_swatches_height = 8 * inspector_swatch_pitch_y;
static_assert(16 * inspector_small_swatch_pitch == inspector_swatches_height);

// The lines of facts the panel keeps room for above the swatches, so that
// they stand at one place (y = 88) from sprite to sprite; a sprite with
// more lines pushes them, and the thumbnails below, down a line each.
constexpr int inspector_least_fact_lines = 6;
constexpr int inspector_swatches_top(int fact_lines) {
  return inspector_margin + (fact_lines > inspector_least_fact_lines
                                 ? fact_lines
                                 : inspector_least_fact_lines) *
                                inspector_line_pitch;
}

// The largest whole factor by which a sprite of width x height pixels
// (each at least 1) fits the inspector's sprite space; at least 1.
constexpr int inspector_scale(int width, int height) {
  const int across = inspector_sprite_space_width / width;
  const int down = inspector_sprite_space_height / height;
  const int scale = across < down ? across : down;
  return scale < 1 ? 1 : scale;
}

// The sprite again under each palette of the table, small, below the
// swatches: cells of the sprite at scale 1 (its frame 1 pixel outside)
// under a label row with the palette's number, 4 pixels apart, in the
// panel from x = 416 to 623 and from 4 pixels below the swatches (y = 252
// under up to 6 lines of facts) to y = 439, above the key help.
constexpr int inspector_thumbnails_width = 208;
constexpr int inspector_thumbnails_bottom = 440;
constexpr int inspector_thumbnail_gap = 4;
constexpr int inspector_thumbnails_top(int fact_lines) {
  return inspector_swatches_top(fact_lines) + inspector_swatches_height +
         inspector_thumbnail_gap;
}
constexpr int inspector_thumbnail_label = 10;       // 8x8 font, 2 pixels below
constexpr int inspector_thumbnail_least_width = 24; // a 3-digit label

// Cells a row and rows of them for a sprite of width x height pixels.
constexpr int inspector_thumbnail_pitch_x(int width) {
  return (width > inspector_thumbnail_least_width
              ? width
              : inspector_thumbnail_least_width) +
         inspector_thumbnail_gap;
}
constexpr int inspector_thumbnail_pitch_y(int height) {
  return inspector_thumbnail_label + height + inspector_thumbnail_gap;
}
constexpr int inspector_thumbnail_columns(int width) {
  return (inspector_thumbnails_width + inspector_thumbnail_gap) /
         inspector_thumbnail_pitch_x(width);
}
constexpr int inspector_thumbnail_rows(int height, int fact_lines) {
  return (inspector_thumbnails_bottom - inspector_thumbnails_top(fact_lines) +
          inspector_thumbnail_gap) /
         inspector_thumbnail_pitch_y(height);
}

// How many palettes of a table of `table_size` the panel shows for a
// sprite of width x height pixels (1..64, 1..80) under `fact_lines` lines
// of facts: as many as fit, in number order.
constexpr int inspector_thumbnail_count(int width, int height, int table_size,
                                        int fact_lines) {
  const int fit = inspector_thumbnail_columns(width) *
                  inspector_thumbnail_rows(height, fact_lines);
  return table_size < fit ? table_size : fit;
}

// The top-left pixel of thumbnail `k`'s sprite (its label lies 10 above).
constexpr void inspector_thumbnail_at(int k, int width, int height,
                                      int fact_lines, int &x, int &y) {
  const int columns = inspector_thumbnail_columns(width);
  x = inspector_panel_x + k % columns * inspector_thumbnail_pitch_x(width);
  y = inspector_thumbnails_top(fact_lines) +
      k / columns * inspector_thumbnail_pitch_y(height) +
      inspector_thumbnail_label;
}

// Bytes of the `length` bytes at catalogue offset `offset` that lie at or
// past `stream_size`, the end of the image as the decoders read it
// (image_layout::catalogue_size).
constexpr long bytes_past_end(long offset, long length, long stream_size) {
  if (offset >= stream_size)
    return length;
  const long past = offset + length - stream_size;
  return past < 0 ? 0 : past;
}

// The facts the inspector shows beside sprite `number` of `entries` in an
// image laid out as `layout`, a line each, top to bottom (draw_inspector
// says which); none for a number outside the catalogue.
std::vector<std::string> inspector_facts(const image_layout &layout, int number,
                                         const catalogue &entries);

// Clears `target` (at least 640x480, 16 bits per pixel) and draws sprite
// `number` (0..1143) of the image `rom` for inspection: the sprite alone at
// inspector_scale, in its own palette as the catalogue gives it, whatever
// palette the page forces (makecol16 of its colours, colour 0 black), in its
// format; its format's 4, 8 or 16 palette entries as swatches with their
// indices and BGR555 words as the image holds them, or its 256 as a 16x16 grid
// of small swatches; its number, catalogue offset (format_offset, the copier
// header counted whether or not the file has one, as the raw view, check
// and relocate show offsets), with its format and stride below it unless
// they are 4bpp and its width, size in tiles and pixels, palette number and
// ROM slot, and how many of its bytes lie past the end of the image
// (inspector_facts), the swatches below the last of them
// (inspector_swatches_top); below the swatches, the sprite at scale 1 under
// each palette of the catalogue's table that fits
// (inspector_thumbnail_count), each in a grey
// frame (white for the sprite's own palette) under its number. Decodes into the
// caller's scratch canvas and colours. A number outside the catalogue draws
// nothing but the clear. The sprite and its palette are `entries`'; a palette
// off the ROM's slot grid is named by its catalogue offset instead of its slot.
void draw_inspector(BITMAP *target, const rom_view &rom, int number,
                    sprite_canvas &canvas, sprite_palette &colours,
                    const catalogue &entries);

} // namespace tilepeek
