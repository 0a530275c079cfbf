// What changed between two images, sprite by sprite and palette by
// palette, as the viewer would show them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"

namespace tilepeek {

// A sprite whose decoded colour indices differ, or whose two catalogues
// give it palettes of other colours (then `pixels` is 0).
struct sprite_difference {
  int number = 0;
  int palette = 0;           // its palette number in the new image's catalogue
  int palette_before = 0;    // and in the old image's
  int width = 0, height = 0; // pixels, unscaled: the larger of its two sizes
  int pixels = 0;            // how many indices differ
  int tiles = 0;             // in how many of its 8x8 tiles
  bool cut_before = false;   // lies partly or wholly past the old image's end
  bool cut_after = false;    // the same, for the new image
  std::vector<uint8_t> before, after; // width * height indices, row-major
  // Its palette in each image, as many colours as its format there has.
  wide_rgb_palette colours_before = {};
  wide_rgb_palette colours_after = {};
};

// A palette whose colours 1..15 differ (colour 0 is always black), or up
// to 255 where a sprite of a wider format uses it (palette_widths).
struct palette_difference {
  int number = 0;
  std::vector<int> entries; // 1..colours-1, ascending
  int colours = 16;         // 4, 8, 16 or 256: of the widest format using it
  wide_rgb_palette before = {};
  wide_rgb_palette after = {};
  int sprites = 0; // catalogue sprites that use it
};

// A packed block whose packed bytes changed (or moved) with no sprite in
// it changed: repacked to the same unpacked bytes, or with unpacked bytes
// changed outside its sprites (`bytes_changed` of them).
struct block_difference {
  int number = 0;
  long bytes_changed = 0;
};

struct image_difference {
  std::vector<sprite_difference> sprites;   // in number order
  std::vector<palette_difference> palettes; // in number order
  std::vector<block_difference> blocks;     // in number order
  // Cartridge bytes (past the copier header, and before the shorter
  // image's end) that differ and lie in no sprite, no palette and no
  // packed block (as found) of either catalogue.
  long bytes_outside = 0;
  // No sprite and no palette changed: nothing to picture.
  bool shows_nothing() const { return sprites.empty() && palettes.empty(); }
  bool empty() const {
    return shows_nothing() && blocks.empty() && bytes_outside == 0;
  }
};

// Decodes every sprite and palette of `old_entries` from `before` and of
// `new_entries` from `after`, as the viewer would (bytes past an end read
// as 0xFF), and lists what differs, number by number: the catalogues
// may place a sprite apart (after a relocate), and a sprite that moved
// whole is unchanged. Sprites in packed blocks are compared as their
// blocks unpack (each catalogue's blocks as found); a block whose packed
// bytes or place changed with no sprite in it changed is listed once.
// Numbers past the smaller catalogue are not compared
// (the export refuses catalogues of different counts). A palette change is
// listed once, under the palette, not under the sprites that use it. Then
// counts the cartridge bytes outside every sprite and palette of both
// catalogues that differ, up to the shorter image's end. Cannot fail.
image_difference compare_images(const rom_view &before, const rom_view &after,
                                const catalogue &old_entries,
                                const catalogue &new_entries);

// compare_images with one catalogue for both images.
image_difference compare_images(const rom_view &before, const rom_view &after,
                                const catalogue &entries);

// The report: a line for each changed sprite, then each changed palette,
// then each block repacked with no sprite changed ("block 0: repacked, no
// sprite changed"), then a line for the bytes changed outside them, then the
// totals; or "no changes". Each line ends in '\n'.
std::string describe_difference(const image_difference &difference);

} // namespace tilepeek
