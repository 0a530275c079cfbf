// Edited sprite pictures and palettes turned back into the image's bytes:
// everything tilepeek-import checks and changes, in memory, before the
// tool writes a thing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/png_input.h"
#include "rom/layout.h"
#include "rom/palette.h"

namespace tilepeek {

constexpr int import_largest_scale = 8; // as export --scale writes

struct import_request {
  // Holds NNNN.png, N the catalogue number in exactly four digits; other
  // names are ignored, a four-digit number past 1143 is an error.
  std::string sprites_dir;
  // Empty: no palette files. Else holds paletteN.gpl and/or paletteN.pal,
  // N 0..5; other names are ignored, but paletteN with any other digits
  // (palette6.gpl, palette05.pal) is an error.
  std::string palettes_dir;
};

struct sprite_change {
  int number;
  int pixels; // colour indices that differ from the image's
  int tiles;  // 8x8 tiles among them
};

struct palette_change {
  int number;
  std::vector<int> entries; // 1..15, ascending: whose 15-bit colour changed
};

struct import_plan {
  std::vector<uint8_t> edited;          // the image's bytes with the changes
  std::vector<sprite_change> sprites;   // changed ones, in number order
  std::vector<palette_change> palettes; // changed ones, in number order
  std::vector<long> changed_offsets;    // catalogue offsets, ascending
};

// Plans the import of `request` into `image`, the bytes of an image file
// laid out as `layout`. Bytes the file lacks read as its stream reads
// them (image_byte), and cannot be changed. Palette files go first: each
// sets its palette's entries 1..15 (entry 0 is never written), keeping
// bit 15 of every word. Then each sprite picture, in number order, is
// turned into colour indices (map_sprite_picture) and only the bytes that
// differ are changed. Returns false with `error` set to one line naming
// the file and the reason, for the first problem in that order; `plan` is
// then cleared.
bool plan_import(const std::vector<uint8_t> &image, const image_layout &layout,
                 const import_request &request, import_plan &plan,
                 std::string &error);

// The paths of every file plan_import would read for `request`, by its
// own name rules: NNNN.png in sprites_dir, paletteN.gpl and .pal in
// palettes_dir. A directory that cannot be listed gives none (plan_import
// reports it). Cannot fail.
std::vector<std::string> list_import_inputs(const import_request &request);

// The pieces plan_import is made of.

// What a sprite picture is matched against.
struct sprite_target {
  int number = 0;               // catalogue number, for messages
  int palette = 0;              // palette number, for messages
  int width = 0, height = 0;    // the sprite's size in pixels
  std::vector<uint8_t> current; // width * height indices now in the image
  colour_words image_palette{}; // the palette as the image holds it
  colour_words set_palette{};   // as the palette files set it, or the same
};

// True when a picture of `width` x `height` pixels is sprite `number`'s
// size times k, k 1..8, with k in `scale`; else false with `error` saying
// what size it should be.
bool check_sprite_picture_size(int number, int width, int height, int &scale,
                               std::string &error);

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
// Returns false with `error` naming the block or the pixel (x, y, in the
// picture's own pixels) and its colour "#rrggbb, alpha A"; no file name.
bool map_sprite_picture(const png_input &picture, const sprite_target &target,
                        std::vector<uint8_t> &indices, std::string &error);

} // namespace tilepeek
