// The raw tile view's keys and the page's palette keys, as pure functions
// of the state, the scancode byte readkey() returns and whether Shift was
// held, so that they are tested without a display.
#pragma once

#include <string>

#include "draw/raw_view.h"
#include "rom/catalogue.h"

namespace tilepeek {

// The raw view with what is being typed in it.
struct raw_state {
  raw_view_settings view;
  std::string typed;    // hex digits typed for a new offset, as shown
  bool address = false; // `typed` follows a '$': an SNES address
  // What the status line says instead until the next key: why x did not
  // unpack.
  std::string note = {};
  // The view as x left the image's bytes for a block, whose palette x
  // returns to when the block's own words were taken (u) in it.
  raw_view_settings before_block = {};
};

// What the keys clamp to: the image's size as catalogue offsets count it
// (image_layout::catalogue_size), and the palettes p cycles through: the
// table's, then a palette file's (raw_palettes::count).
struct raw_bounds {
  long image_size = 0;
  int palettes_numbered = 0;
  snes_mapping mapping = {}; // the image's, which typed addresses follow
};

// What the loop must do besides drawing the state.
// unpack: the block at O in view.packing is to be unpacked
// (enter_raw_block, or refuse_raw_block with the reason).
enum class raw_request { none, screenshot, close, unpack };

// The raw view opened at `sprite`: O its rom_offset, its tile format, W
// its stride in tiles (its width unless it has one), its palette, zoom 2;
// O and W clamped as the keys clamp them.
raw_state open_raw_view(const sprite_entry &sprite, const raw_bounds &bounds);

// Applies key `scancode` (a KEY_* value) with Shift held or not. In the
// tiles of format B bytes a tile, Right and Left move O by B, Down and Up
// by B W, Page Down and Page Up by B W rows; in the colour view by a word
// (2), a row of 16 words (32) and a screen of 19 rows (608); '.' and ','
// by 1, Home to 0, each clamped to 0..image_size-1. ']' and '[' change W
// by 1, '}' and '{' (Shift) by 8, within 1..raw_widest(zoom); decimal
// digits typed then w set W to their number, clamped (a typed hex letter
// makes no number: nothing changes); z cycles the zoom 1 -> 2 -> 3 -> 4
// -> 1 and clamps W to the new limit; t and Shift+t take the next or
// previous tile format (next_tile_format); Tab switches between the tiles
// and the colour view; u takes the words at O as the palette
// (palette_choice::at_offset); p and Shift+p take the next or previous palette
// in the cycle grey, 0..palettes_numbered-1; hex digits (0-9 on both key
// blocks, A-F) are typed, Backspace takes one back and Return sets O to the
// typed value unless it is past the image's end; '$' (Shift+4) starts an
// SNES address instead, of six hex digits, which Return reads under the
// mapping to its offset unless the mapping maps it to no byte of the image
// (Backspace with no digit takes the '$' back); S asks for a screenshot; R
// and Escape close the view. k and Shift+k take the next or previous
// format x unpacks in, in the cycle none, lz1, lz2, lz5, hal; x asks for
// the block at O to be unpacked (with none chosen, or in an empty image,
// it notes why not). In a block every key works within its unpacked
// bytes, O and the clamps counting from its first byte (u takes its
// words), but for '$': its offsets have no address; k changes nothing
// there, and x returns to the image's bytes at the block's start
// (leave_raw_block). Every other key changes nothing. Any key but S ends a
// note. The view's mapping is the bounds'.
raw_request apply_raw_key(raw_state &state, int scancode, bool shift,
                          const raw_bounds &bounds);

// After x's unpack: the view of `block`, unpacked in `format` from O, O 0
// within it (raw_block_view), and the view it left kept to return to.
void enter_raw_block(raw_state &state, compression format,
                     const unpacked_block &block);

// After x's unpack failed: the view as it was, `reason` in the status
// line.
void refuse_raw_block(raw_state &state, const std::string &reason);

// Back from a block to the image's bytes at its start, clamped to
// `image_size`, the settings as they are but for a palette taken from the
// block's words: the one the view had before x.
void leave_raw_block(raw_state &state, long image_size);

// O clamped to 0..image_size-1, as after a reload; an empty image (0
// bytes) is marked so (view.image_empty), O 0. In a block, O is clamped
// to its bytes instead.
void clamp_raw_offset(raw_state &state, long image_size);

// The page's palette choice after key `scancode`: p and Shift+p take the
// next or previous in the cycle as catalogued, grey, 0..table_size-1;
// another key returns `choice` unchanged.
palette_choice page_palette_after_key(palette_choice choice, int scancode,
                                      bool shift, int table_size);

} // namespace tilepeek
