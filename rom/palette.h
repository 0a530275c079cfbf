// Sprite palettes: 16 colour words of the console's 15-bit BGR format in
// 32-byte slots of the ROM image, turned into 8-bit components.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rom/layout.h"

namespace tilepeek {

constexpr int palette_colours = 16;          // a 4bpp sprite's palette
constexpr int largest_palette_colours = 256; // an 8bpp or Mode 7 sprite's
constexpr long palette_area = 0x30200;       // file offset of palette slot 0
constexpr int palette_slot_bytes = 32;       // 16 little-endian words
constexpr int slot_table_size = 7;           // palette numbers 0..6

// ROM palette slot of each palette number of the game's slot table.
constexpr int32_t palette_slot_table[slot_table_size] = {5, 7, 3, 1, 2, 4, 17};

// A catalogue's palette table: the catalogue offset (copier header
// counted) of each palette, indexed by palette number; its words run on
// from there, 16 (32 bytes) for a 4bpp sprite and as many as a format has
// colours for the others (palette_widths).
using palette_table = std::vector<long>;

// One palette as 8-bit components, indexed by colour index, room for the
// largest format's. Every value is a multiple of 8 from 0 to 248; index 0
// is always (0, 0, 0).
struct sprite_palette {
  int red[largest_palette_colours];
  int green[largest_palette_colours];
  int blue[largest_palette_colours];
};

// A colour in full 8-bit range, as pictures and palette files hold it.
struct rgb_colour {
  uint8_t r, g, b;
};

// A palette: one entry a colour index, of whichever kind a reader needs.
// Its kinds are conversions of the image's colour_words (read_colour_words):
// rgb_palette by widening (widen_palette), back by rounding
// (round_palette), and the viewer's sprite_palette by load_palette.
// Indexed by colour index (an int 0..15, as canvases hold it) or any other
// integer, without a sign conversion at every use.
// `Size` entries: 16 for a 4bpp sprite's, 256 for the wide kinds that
// serve any format.
template <typename Entry, std::size_t Size = palette_colours>
struct palette_of : std::array<Entry, Size> {
  template <std::integral Index> constexpr Entry &operator[](Index index) {
    return std::array<Entry, Size>::operator[](static_cast<std::size_t>(index));
  }
  template <std::integral Index>
  constexpr const Entry &operator[](Index index) const {
    return std::array<Entry, Size>::operator[](static_cast<std::size_t>(index));
  }
};

// A palette as 15-bit BGR colour words (bit 15 clear); entry 0 is black,
// as the viewer draws it whatever the image holds.
using colour_words = palette_of<uint16_t>;
using wide_colour_words = palette_of<uint16_t, largest_palette_colours>;

// A palette in full 8-bit range, as pictures and palette files hold it.
using rgb_palette = palette_of<rgb_colour>;
using wide_rgb_palette = palette_of<rgb_colour, largest_palette_colours>;

// Splits a BGR555 colour word (red in bits 0-4, green 5-9, blue 10-14;
// bit 15 ignored) into components of 0..248 in steps of 8 (31 -> 248).
void convert_colour_word(uint16_t word, int &red, int &green, int &blue);

// The other way: 5-bit components (0..31 each; higher bits ignored) as a
// BGR555 word with bit 15 set as `bit15` gives it, so a rewritten word can
// keep what the image had there.
uint16_t make_colour_word(int red, int green, int blue, bool bit15 = false);

// An 8-bit component rounded to the nearest 5-bit value, round(v * 31 /
// 255), so that every full-range value comes back exactly (249 gives 30,
// where v >> 3 would give 31). v is 0..255.
constexpr int five_bit_component(int v) { return (v * 31 + 127) / 255; }

// A 5-bit component (0..31) widened to full range by bit replication:
// 31 -> 255, 0 -> 0. five_bit_component undoes it.
constexpr int full_range_component(int five) { return five << 3 | five >> 2; }

// Returns the file offset of the slot for palette number `palette` (0..6),
// or -1 for any other number.
long palette_slot_offset(int palette);

// The first `colours` (1..256) entries of red, green and blue from the
// `colours` consecutive words at catalogue offset `offset` (any byte): a
// palette of a format of that many colours. Colour 0 is always black
// whatever the image holds. Words at or past the end of the file read as
// 0xFFFF, which gives (248, 248, 248); a negative offset reads nothing and
// gives black entries. The entries past `colours` are left as they were.
void load_palette_colours(FILE *rom_file, long offset, int colours, int *red,
                          int *green, int *blue);
inline void load_palette_colours(FILE *rom_file, long offset, int colours,
                                 sprite_palette &out) {
  load_palette_colours(rom_file, offset, colours, out.red, out.green, out.blue);
}

// The first 16 entries of red, green and blue (at least 16 each) as
// load_palette_colours gives the 32-byte palette at `offset`: the palettes
// of a table given by their offsets.
template <std::size_t N>
requires(N >= palette_colours) void load_palette_at(FILE *rom_file, long offset,
                                                    int (&red)[N],
                                                    int (&green)[N],
                                                    int (&blue)[N]) {
  load_palette_colours(rom_file, offset, palette_colours, red, green, blue);
}

// As load_palette_at, for palette number `palette` (0..6) read from its
// ROM slot. A number outside 0..6 reads nothing and gives 16 black
// entries.
template <std::size_t N>
requires(N >= palette_colours) void load_palette(FILE *rom_file, int palette,
                                                 int (&red)[N], int (&green)[N],
                                                 int (&blue)[N]) {
  load_palette_at(rom_file, palette_slot_offset(palette), red, green, blue);
}

// Palette number `palette` (0..6; others give black) as the viewer shows
// it (load_palette), each 5-bit component widened to full range by bit
// replication (31 -> 255, 0 -> 0).
void load_full_palette(FILE *rom_file, int palette, rgb_palette &out);
// The same for the palette at catalogue offset `offset` (load_palette_at).
void load_full_palette_at(FILE *rom_file, long offset, rgb_palette &out);

// The ROM slot whose 32 bytes start at catalogue offset `offset`, or -1
// for an offset off the slot grid (before palette_area or between slots).
long palette_slot_at(long offset);

// 8-bit components rounded each to the nearest 5-bit value
// (five_bit_component), as a 15-bit colour word with bit 15 clear.
uint16_t round_colour(rgb_colour colour);

// Each word's 5-bit components widened to full range by bit replication
// (full_range_component). Cannot fail.
rgb_palette widen_palette(const colour_words &words);
wide_rgb_palette widen_palette(const wide_colour_words &words);

// Each colour rounded to a word (round_colour): widen_palette's inverse.
// Cannot fail.
colour_words round_palette(const rgb_palette &colours);

// Palette number `palette` (0..6) as `rom_file` reads it, entry 0 black;
// words at or past the end of the file read as 0x7FFF. Another number
// reads nothing and gives all black.
colour_words read_colour_words(FILE *rom_file, int palette);

// As read_colour_words, for the 32-byte palette at catalogue offset
// `offset` (any byte; a negative one reads nothing and gives all black).
colour_words read_colour_words_at(FILE *rom_file, long offset);

// The first `colours` (1..256) words from `offset` the same way, entry 0
// black; the entries past them are black too.
wide_colour_words read_colour_words_at(FILE *rom_file, long offset,
                                       int colours);

// The same in full range (widen_palette): what a sprite of a format of
// `colours` colours is exported in.
wide_rgb_palette load_full_palette_at(FILE *rom_file, long offset, int colours);

} // namespace tilepeek
