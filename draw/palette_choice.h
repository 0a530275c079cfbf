// Which colours a view gives its tiles: each sprite's own palette as the
// catalogue says, the grey ramp, or one palette of the catalogue's table
// for every tile. The page and the raw tile view choose among them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "rom/palette.h"
#include "rom/tile_format.h"

namespace tilepeek {

// A catalogue's palette table: the catalogue offset (copier header
// counted) of each 32-byte, 16-colour palette, indexed by palette number.
using palette_table = std::vector<long>;

// The built-in catalogue's table: the ROM slots of palette numbers 0..5,
// the ones its sprites use (palette_slot_offset).
palette_table builtin_palette_table();

// A palette choice is one of these two, or a palette number of the table
// (0 to its size minus 1).
constexpr int palette_as_catalogued = -2; // each sprite its own: the page's
constexpr int palette_grey = -1;          // the grey ramp

// The grey ramp's component for colour index i of a format of `colours`
// colours: 256i / colours, before the 16-bit conversion, so index 0 is
// black and 15 of 16 is (240, 240, 240).
constexpr int grey_ramp_component(int index, int colours = palette_colours) {
  return 256 * index / colours;
}

// Fills the first `count` entries of `colours` (16 by default; a format's
// colours) with choice `choice`: the grey ramp of `count` colours, or
// palette number `choice` of `table` read from `rom_file` as
// load_palette_colours reads it (index 0 black). Returns false, leaving
// `colours` as it was, for palette_as_catalogued or a number outside the
// table.
bool load_chosen_palette(FILE *rom_file, const palette_table &table, int choice,
                         sprite_palette &colours, int count = palette_colours);

// One choice's colours for every tile format, as the page draws sprites
// of several formats under one choice.
struct chosen_colours {
  sprite_palette of_format[tile_format_count];
  const sprite_palette &operator[](tile_format format) const {
    return of_format[static_cast<int>(format)];
  }
};

// load_chosen_palette for each format with its colours. Returns false,
// leaving `colours` as it was, where load_chosen_palette does.
bool load_chosen_colours(FILE *rom_file, const palette_table &table, int choice,
                         chosen_colours &colours);

// `choice` while it is in the cycle that runs from `first`
// (palette_as_catalogued on the page, palette_grey in the raw view)
// through the table's `table_size` palettes, else `first`: a palette
// number a shorter table no longer has falls back to the view's first
// choice, each sprite's own on the page and grey in the raw view.
int existing_palette_choice(int choice, int first, int table_size);

// The choice `step` (+1 or -1) places on from `choice` in the cycle that
// runs from `first` (palette_as_catalogued on the page, palette_grey in
// the raw view) through the table's `table_size` palettes and wraps
// around. A choice outside the cycle counts as `first`.
int cycle_palette(int choice, int first, int table_size, int step);

// The choice as the title and the status line say it: "the catalogue's
// palettes", "grey" or "palette N".
std::string palette_choice_name(int choice);

} // namespace tilepeek
