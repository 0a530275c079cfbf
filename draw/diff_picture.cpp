#include "draw/diff_picture.h"

#include <algorithm>

namespace tilepeek {

namespace {

constexpr int swatch_size = 8;                // pixels a swatch, before scaling
constexpr int panels = 3;                     // before, after, marked
constexpr int label_chars = 9;                // "1143 diff"
const uint8_t marked[4] = {255, 0, 255, 255}; // magenta stands out on dim
// Outlines the swatches a white page would swallow: entry 0 (transparent)
// and white ones, so that the strip plainly starts at entry 0.
const uint8_t outline[4] = {128, 128, 128, 255};

uint8_t dim(uint8_t v) { return static_cast<uint8_t>(v / 3); }

// A panel, all transparent at first.
rgba_image blank_panel(int width, int height) {
  return {
      width, height,
      std::vector<uint8_t>(static_cast<std::size_t>(width * height) * 4, 0)};
}

// Paints the `w` x `h` pixels from (x0, y0) of `p` in the RGBA colour `c`.
void fill(rgba_image &p, int x0, int y0, int w, int h, const uint8_t *c) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      std::copy(c, c + 4,
                &p.pixels[static_cast<std::size_t>(y * p.width + x) * 4]);
}

// One of a changed sprite's three panels, `scale` times enlarged.
rgba_image draw_sprite_panel(const sprite_difference &d, int scale,
                             const wide_rgb_palette &colours, bool after,
                             bool mark) {
  const std::vector<uint8_t> &indices = after ? d.after : d.before;
  sprite_image sprite{d.width * scale, d.height * scale, d.palette, {}};
  std::vector<std::size_t> source; // each pixel's unscaled index
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.width; ++x)
      source.push_back(
          static_cast<std::size_t>((y / scale) * d.width + x / scale));
  for (const std::size_t at : source)
    sprite.indices.push_back(indices[at]);
  rgba_image p = colour_sprite(sprite, colours);
  if (!mark)
    return p;
  for (std::size_t q = 0; q < source.size(); ++q) {
    uint8_t *c = &p.pixels[q * 4];
    if (d.before[source[q]] != d.after[source[q]]) {
      std::copy(marked, marked + 4, c);
    } else { // colour 0 stays transparent black
      c[0] = dim(c[0]);
      c[1] = dim(c[1]);
      c[2] = dim(c[2]);
    }
  }
  return p;
}

// A palette panel's swatches: 16 a row (4, 8 or 16 in one; 256 in 16).
constexpr int swatches_a_row = 16;
int swatch_columns(const palette_difference &d) {
  return std::min(d.colours, swatches_a_row);
}
int swatch_rows(const palette_difference &d) {
  return (d.colours + swatches_a_row - 1) / swatches_a_row;
}

// A frame one scaled pixel wide around swatch `i` of a panel.
void frame_swatch(rgba_image &p, int i, int s, int scale, const uint8_t *c) {
  const int x = i % swatches_a_row * s, y = i / swatches_a_row * s;
  fill(p, x, y, s, scale, c);
  fill(p, x, y + s - scale, s, scale, c);
  fill(p, x, y, scale, s, c);
  fill(p, x + s - scale, y, scale, s, c);
}

// A palette's swatches, 16 a row; colour 0 transparent. Entry 0 and
// white swatches are outlined in grey, changed ones (when marking) framed
// in magenta.
rgba_image draw_palette_panel(const palette_difference &d, int scale,
                              bool after, bool mark) {
  const int s = swatch_size * scale;
  rgba_image p = blank_panel(swatch_columns(d) * s, swatch_rows(d) * s);
  frame_swatch(p, 0, s, scale, outline);
  for (int i = 1; i < d.colours; ++i) {
    const rgb_colour &colour = after ? d.after[i] : d.before[i];
    const bool changed =
        std::find(d.entries.begin(), d.entries.end(), i) != d.entries.end();
    uint8_t c[4] = {colour.r, colour.g, colour.b, 255};
    if (mark && !changed) {
      c[0] = dim(c[0]);
      c[1] = dim(c[1]);
      c[2] = dim(c[2]);
    }
    fill(p, i % swatches_a_row * s, i / swatches_a_row * s, s, s, c);
    if (mark && changed)
      frame_swatch(p, i, s, scale, marked);
    else if (colour.r == 255 && colour.g == 255 && colour.b == 255)
      frame_swatch(p, i, s, scale, outline);
  }
  return p;
}

grid_layout lay_out_difference(const image_difference &difference, int scale) {
  int width = 0, height = 0;
  for (const sprite_difference &d : difference.sprites) {
    width = std::max(width, d.width * scale);
    height = std::max(height, d.height * scale);
  }
  for (const palette_difference &d : difference.palettes) {
    width = std::max(width, swatch_columns(d) * swatch_size * scale);
    height = std::max(height, swatch_rows(d) * swatch_size * scale);
  }
  const int rows =
      static_cast<int>(difference.sprites.size() + difference.palettes.size());
  return lay_out_grid(rows * panels, panels, width, height, label_chars);
}

} // namespace

void measure_difference(const image_difference &difference, int scale,
                        int &width, int &height) {
  const grid_layout layout = lay_out_difference(difference, scale);
  width = layout.width;
  height = layout.height;
}

rgba_image draw_difference(const image_difference &difference, int scale) {
  if (difference.shows_nothing() || scale < 1)
    return {};
  picture_grid grid(lay_out_difference(difference, scale),
                    sheet_background::transparent);
  if (!grid.ready())
    return {};
  int row = 0;
  const char *const words[panels] = {" was", " is", " diff"};
  for (const sprite_difference &d : difference.sprites) {
    // Each panel in the palette as its image has it.
    for (int k = 0; k < panels; ++k) {
      const rgba_image picture = draw_sprite_panel(
          d, scale, k == 0 ? d.colours_before : d.colours_after, k > 0, k == 2);
      grid.place(row * panels + k, picture.width, picture.height,
                 picture.pixels.data());
      grid.label(row * panels + k, std::to_string(d.number) + words[k]);
    }
    ++row;
  }
  for (const palette_difference &d : difference.palettes) {
    for (int k = 0; k < panels; ++k) {
      const rgba_image picture = draw_palette_panel(d, scale, k > 0, k == 2);
      grid.place(row * panels + k, picture.width, picture.height,
                 picture.pixels.data());
      grid.label(row * panels + k, "p" + std::to_string(d.number) + words[k]);
    }
    ++row;
  }
  return grid.take();
}

} // namespace tilepeek
