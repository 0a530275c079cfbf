#include "edit/demo_image.h"

#include <algorithm>
#include <random>
#include <string>

#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

// One hue per palette number, in palette-number order.
// clang-format off
constexpr rgb_colour demo_hues[slot_table_size] = {
    { 90, 150, 255}, // 0: blue
    { 90, 220, 110}, // 1: green
    {255, 120,  80}, // 2: coral
    {190, 120, 255}, // 3: violet
    { 60, 210, 210}, // 4: teal
    {255, 200,  60}, // 5: gold
    {230, 230, 230}, // 6: grey (slot 17; no sprite uses it)
};
// clang-format on

// The demo's words: each component truncated to 5 bits (v >> 3), not
// rounded as round_colour rounds a picture's colours. The demo image's
// bytes rest on it: the tests' expected outputs and the README's pictures
// are made from them, and rounding would move 52 of the palettes'
// components a step.
uint16_t demo_word(rgb_colour c) {
  return make_colour_word(c.r >> 3, c.g >> 3, c.b >> 3);
}

rgb_colour scaled(rgb_colour c, int percent) {
  auto channel = [percent](int v) {
    return static_cast<uint8_t>(std::min(255, v * percent / 100));
  };
  return {channel(c.r), channel(c.g), channel(c.b)};
}

void write_palettes(std::vector<uint8_t> &image) {
  for (int palette = 0; palette < slot_table_size; ++palette) {
    const rgb_colour hue = demo_hues[palette];
    colour_words words{};
    words[demo_frame_colour] = demo_word({255, 255, 255});
    const int steps = demo_gradient_last - demo_gradient_first;
    for (int i = 0; i <= steps; ++i) // dark at the top, full hue at the bottom
      words[demo_gradient_first + i] =
          demo_word(scaled(hue, 20 + 60 * i / steps));
    words[demo_shadow_colour] = demo_word({0, 0, 0});
    words[demo_text_colour] = demo_word(scaled({255, 255, 255}, 100));
    const long slot = palette_slot_offset(palette);
    for (int i = 0; i < palette_colours; ++i) {
      const std::size_t at = static_cast<std::size_t>(slot + 2 * i);
      const uint16_t word = words[static_cast<std::size_t>(i)];
      if (at < image.size())
        image[at] = static_cast<uint8_t>(word); // low byte first
      if (at + 1 < image.size())
        image[at + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
}

// Draws `text` centred in the box (x0, y0, w, h) of a w_px-wide picture,
// on one line or two, glyphs scaled as large as fit.
void draw_number(std::vector<uint8_t> &picture, int w_px, int x0, int y0, int w,
                 int h, const std::string &text) {
  const int n = static_cast<int>(text.size());
  int best_scale = 0, best_lines = 1;
  // Keep a pixel of gradient around the digits where the sprite allows.
  for (int margin = 1; margin >= 0 && best_scale == 0; --margin)
    for (int lines = 1; lines <= 2; ++lines) {
      const int per_line = (n + lines - 1) / lines;
      const int unit_w = per_line * (glyph_width + 1) - 1;
      const int unit_h = lines * (glyph_height + 1) - 1;
      const int scale =
          std::min((w - 2 * margin) / unit_w, (h - 2 * margin) / unit_h);
      if (scale > best_scale) {
        best_scale = scale;
        best_lines = lines;
      }
    }
  if (best_scale == 0)
    return;
  const int s = std::min(best_scale, 4); // large digits stop reading as text
  const int per_line = (n + best_lines - 1) / best_lines;
  const int block_h = (best_lines * (glyph_height + 1) - 1) * s;
  for (int line = 0; line < best_lines; ++line) {
    const std::string part =
        text.substr(static_cast<std::size_t>(line * per_line),
                    static_cast<std::size_t>(per_line));
    const int len = static_cast<int>(part.size());
    const int line_w = (len * (glyph_width + 1) - 1) * s;
    const int lx = x0 + (w - line_w) / 2;
    const int ly = y0 + (h - block_h) / 2 + line * (glyph_height + 1) * s;
    for (int shadow = 1; shadow >= 0; --shadow)
      for (int d = 0; d < len; ++d) {
        const char *const *glyph =
            demo_digit_glyphs[part[static_cast<std::size_t>(d)] - '0'];
        for (int gy = 0; gy < glyph_height * s; ++gy)
          for (int gx = 0; gx < glyph_width * s; ++gx) {
            if (glyph[gy / s][gx / s] != '#')
              continue;
            const int x = lx + d * (glyph_width + 1) * s + gx + shadow;
            const int y = ly + gy + shadow;
            if (x < x0 + w && y < y0 + h)
              picture[static_cast<std::size_t>(y * w_px + x)] =
                  shadow ? demo_shadow_colour : demo_text_colour;
          }
      }
  }
}

void write_sprite(std::vector<uint8_t> &image, int number,
                  const sprite_entry &entry) {
  const int w_px = entry.width_tiles * tile_size;
  const int h_px = entry.height_tiles * tile_size;
  std::vector<uint8_t> picture(static_cast<std::size_t>(w_px * h_px));
  const int steps = demo_gradient_last - demo_gradient_first + 1;
  for (int y = 0; y < h_px; ++y)
    for (int x = 0; x < w_px; ++x) {
      const bool edge = x == 0 || y == 0 || x == w_px - 1 || y == h_px - 1;
      picture[static_cast<std::size_t>(y * w_px + x)] =
          edge ? demo_frame_colour
               : static_cast<uint8_t>(demo_gradient_first + y * steps / h_px);
    }
  draw_number(picture, w_px, 1, 1, w_px - 2, h_px - 2, std::to_string(number));

  // The part of the sprite that the image holds; the rest is cut off.
  const std::vector<uint8_t> bytes = encode_sprite(picture, entry);
  const std::size_t tile = static_cast<std::size_t>(sprite_tile_bytes(entry));
  std::size_t k = 0;
  for_each_sprite_tile(entry, [&](const sprite_tile &t) {
    const std::size_t at =
        entry.rom_offset + static_cast<std::size_t>(t.offset);
    for (std::size_t b = 0; b < tile && at + b < image.size(); ++b)
      image[at + b] = bytes[k * tile + b];
    ++k;
  });
}

} // namespace

std::vector<uint8_t> make_demo_image(std::size_t size) {
  std::vector<uint8_t> image(size, 0);
  write_palettes(image);
  for (int number = 0; number < catalogue_size; ++number)
    write_sprite(image, number, *find_sprite_entry(number));
  return image;
}

} // namespace tilepeek
