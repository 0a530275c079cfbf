// Which colours a view gives its tiles: each sprite's own palette as the
// catalogue says, the grey ramp, or one palette of the catalogue's table
// for every tile. The page and the raw tile view choose among them.
#pragma once

#include <cstdio>
#include <string>

#include "rom/palette.h"
#include "rom/tile_format.h"

namespace tilepeek {

// A view's choice of colours: each sprite its own (the page's first), the
// grey ramp (the raw view's first), one palette number of the catalogue's
// table (then of a palette file's, numbered after it), or the colour words
// at an offset the view keeps (the raw view's u). The page's cycle runs
// as_catalogued, grey, 0, 1, ...; the raw view's grey, 0, 1, ...; the words
// at an offset stand outside both until another choice is made.
class palette_choice {
public:
  static constexpr palette_choice as_catalogued() {
    return palette_choice(catalogued_place);
  }
  static constexpr palette_choice grey() { return palette_choice(grey_place); }
  // Palette number `number` (0..255) of the table.
  static constexpr palette_choice number(int number) {
    return palette_choice(number);
  }
  static constexpr palette_choice at_offset() {
    return palette_choice(at_offset_place);
  }

  constexpr bool is_catalogued() const { return place_ == catalogued_place; }
  constexpr bool is_grey() const { return place_ == grey_place; }
  constexpr bool is_at_offset() const { return place_ == at_offset_place; }
  // The palette number, or -1 for grey, each sprite's own and the words at
  // an offset.
  constexpr int palette_number() const { return place_ < 0 ? -1 : place_; }
  constexpr bool operator==(const palette_choice &) const = default;

private:
  friend palette_choice existing_palette_choice(palette_choice, palette_choice,
                                                int);
  friend palette_choice cycle_palette(palette_choice, palette_choice, int, int);

  // The place in the page's order: each sprite's own, grey, then numbers.
  // The words at an offset stand before both, in no cycle.
  static constexpr int at_offset_place = -3, catalogued_place = -2,
                       grey_place = -1;
  explicit constexpr palette_choice(int place) : place_(place) {}
  int place_;
};

// The grey ramp's component for colour index i of a format of `colours`
// colours: 256i / colours, before the 16-bit conversion, so index 0 is
// black and 15 of 16 is (240, 240, 240).
constexpr int grey_ramp_component(int index, int colours = palette_colours) {
  return 256 * index / colours;
}

// Fills the first `count` entries of `colours` (16 by default; a format's
// colours) with choice `choice`: the grey ramp of `count` colours, or its
// palette number of `table` read from `rom_file` as load_palette_colours
// reads it (index 0 black). Returns false, leaving `colours` as it was,
// for as_catalogued or a number outside the table.
bool load_chosen_palette(FILE *rom_file, const palette_table &table,
                         palette_choice choice, sprite_palette &colours,
                         int count = palette_colours);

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
bool load_chosen_colours(FILE *rom_file, const palette_table &table,
                         palette_choice choice, chosen_colours &colours);

// `choice` while it is in the cycle that runs from `first` (as_catalogued
// on the page, grey in the raw view) through the table's `table_size`
// palettes, or is the words at an offset, else `first`: a palette number a
// shorter table no longer has falls back to the view's first choice, each
// sprite's own on the page and grey in the raw view.
palette_choice existing_palette_choice(palette_choice choice,
                                       palette_choice first, int table_size);

// The choice `step` (+1 or -1) places on from `choice` in the cycle that
// runs from `first` (as_catalogued on the page, grey in the raw view)
// through the table's `table_size` palettes and wraps around. A choice
// outside the cycle counts as `first`.
palette_choice cycle_palette(palette_choice choice, palette_choice first,
                             int table_size, int step);

// The choice as the title and the status line say it: "the catalogue's
// palettes", "grey" or "palette N".
std::string palette_choice_name(palette_choice choice);

} // namespace tilepeek
