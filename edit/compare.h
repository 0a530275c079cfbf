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

// A sprite whose decoded colour indices differ.
struct sprite_difference {
  int number = 0;
  int palette = 0;
  int width = 0, height = 0; // pixels, unscaled
  int pixels = 0;            // how many indices differ
  int tiles = 0;             // in how many of its 8x8 tiles
  bool cut_before = false;   // lies partly or wholly past the old image's end
  bool cut_after = false;    // the same, for the new image
  std::vector<uint8_t> before, after; // width * height indices, row-major
  rgb_palette colours_before = {};    // its palette in each image
  rgb_palette colours_after = {};
};

// A palette whose colours 1..15 differ (colour 0 is always black).
struct palette_difference {
  int number = 0;
  std::vector<int> entries; // 1..15, ascending
  rgb_palette before = {};
  rgb_palette after = {};
  int sprites = 0; // catalogue sprites that use it
};

struct image_difference {
  std::vector<sprite_difference> sprites;   // in number order
  std::vector<palette_difference> palettes; // in number order
  bool empty() const { return sprites.empty() && palettes.empty(); }
};

// Decodes every sprite and palette of `entries` (the built-in one: the six
// palettes its sprites use) from both images, as the viewer would (bytes
// past an end read as 0xFF), and lists what differs. A palette change is
// listed once, under the palette, not under the sprites that use it.
// Cannot fail.
image_difference compare_images(const rom_view &before, const rom_view &after,
                                const catalogue &entries = builtin_catalogue());

// The report: a line for each changed sprite, then each changed palette,
// then the totals; or "no changes". Each line ends in '\n'.
std::string describe_difference(const image_difference &difference);

} // namespace tilepeek
