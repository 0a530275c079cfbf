// An edited sprite picture turned into the sprite's colour indices: its
// size checked, its blocks one colour each, its indices kept where its
// palette is the sprite's, else each pixel mapped by colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/png_input.h"
#include "rom/catalogue.h"
#include "rom/palette.h"

namespace tilepeek {

constexpr int import_largest_scale = 8; // as export --scale writes

// What a sprite picture is matched against.
struct sprite_target {
  int number = 0;                // catalogue number, for messages
  int palette = 0;               // palette number, for messages
  int width = 0, height = 0;     // the sprite's size in pixels
  std::vector<uint8_t> current;  // width * height indices now in the image
  int colours = palette_colours; // the sprite's format's: 4, 8, 16 or 256
  // The first `colours` words of the palette as the image holds it, and as
  // the palette files set it (or the same).
  wide_colour_words image_palette{};
  wide_colour_words set_palette{};
};

// True when a picture of `width` x `height` pixels is `entry`'s size
// times k, k 1..8, with k in `scale`; else false with `error` saying what
// size it should be, naming the sprite `number`.
bool check_sprite_picture_size(const sprite_entry &entry, int number, int width,
                               int height, int &scale, std::string &error);

// Turns `picture` into `target`'s indices (width * height, row-major):
// - k times the size: every k x k block must be one colour (RGBA, or the
//   index in an indexed picture); it is one pixel.
// - An indexed picture whose palette, at every index its pixels use but 0,
//   is opaque and rounds to the sprite's palette (the image's or the set
//   one), gives its indices as they are.
// - Otherwise each pixel is mapped by colour, rounded to 15 bits: alpha 0
//   is index 0; alpha 255 is matched against the set palette, or against
//   the image's where the set one lacks a colour of the picture and the
//   image's has them all; opaque black also matches index 0. Where several
//   indices match, the pixel keeps its current index if it is one of them,
//   else takes the lowest, index 0 only when no other matches.
// An index at or past the format's `colours` is refused.
// Returns false with `error` naming the block or the pixel (x, y, in the
// picture's own pixels) and its colour "#rrggbb, alpha A" or its index; no
// file name.
bool map_sprite_picture(const png_input &picture, const sprite_target &target,
                        std::vector<uint8_t> &indices, std::string &error);

} // namespace tilepeek
