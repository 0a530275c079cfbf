/*
 * Finds what differs between two images over the catalogue, tells it as text and draws it as a
 * picture. compare_images gathers the differences into an image_difference, which
 * describe_difference, measure_difference and draw_difference then read without touching the
 * images again. Sprites are compared by colour index and palettes by colour, so a recoloured
 * palette alone marks no sprite as changed. Measuring and drawing share lay_out_difference, which
 * keeps the announced size and the drawn grid in step. Each change takes one row of three panels,
 * sprites first and then palettes, and the layout and the drawing loops both depend on that.
 */
#include "tools/diff_images.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files/palette_file.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

constexpr int swatch_size = 8;                // pixels a swatch, before scaling
constexpr int panels = 3;                     // before, after, marked
constexpr int label_chars = 9;                // "1143 diff"
const uint8_t marked[4] = {255, 0, 255, 255}; // magenta stands out on dim

// Here `catalogue_size` is the image's length in bytes and hides the sprite count of the same name
// that compare_images loops to. A sprite that ends exactly at the end is inside: offset 100 with
// 128 bytes in an image of 228 gives 228 > 228, false.
bool lies_past(const sprite_entry &e, long catalogue_size) {
  return static_cast<long>(e.rom_offset) + sprite_byte_count(e) >
         catalogue_size;
}

// Full-range colours of palette `number`, as the exported files have them.
void read_colours(FILE *file, int number, rgb_colour (&colours)[16]) {
  load_full_palette(file, number, colours);
}

bool same_colour(const rgb_colour &a, const rgb_colour &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Integer division, so 255 becomes 85 and anything below 3 becomes 0.
uint8_t dim(uint8_t v) { return static_cast<uint8_t>(v / 3); }

// A panel being drawn, RGBA, all transparent at first.
struct panel {
  int width, height;
  std::vector<uint8_t> pixels;
  panel(int w, int h)
      : width(w), height(h), pixels(static_cast<std::size_t>(w * h) * 4, 0) {}
  // Overwrites the rectangle with the four bytes at `c`, with no blending and no clipping: the
  // caller must keep the rectangle inside the panel.
  void fill(int x0, int y0, int w, int h, const uint8_t *c) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        std::copy(c, c + 4,
                  &pixels[static_cast<std::size_t>(y * width + x) * 4]);
  }
};

// One of a changed sprite's three panels, `scale` times enlarged.
panel draw_sprite_panel(const sprite_difference &d, int scale,
                        const rgb_colour (&colours)[16], bool after,
                        bool mark) {
  panel p(d.width * scale, d.height * scale);
  const std::vector<uint8_t> &indices = after ? d.after : d.before;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * d.width + x);
      // The mask keeps the index inside the 16 colours, whatever the stored byte holds.
      const uint8_t i = indices[at] & 0x0F;
      const bool changed = d.before[at] != d.after[at];
      uint8_t c[4] = {colours[i].r, colours[i].g, colours[i].b,
                      static_cast<uint8_t>(i == 0 ? 0 : 255)};
      // `marked` is opaque, so a pixel that changed to colour 0 still shows in magenta, although
      // the after panel leaves it transparent.
      if (mark && changed) {
        std::copy(marked, marked + 4, c);
      } else if (mark) {
        c[0] = dim(c[0]);
        c[1] = dim(c[1]);
        c[2] = dim(c[2]);
      }
      // Pixels of colour 0 need no drawing, since the panel starts out transparent.
      if (c[3] != 0)
        p.fill(x * scale, y * scale, scale, scale, c);
    }
  return p;
}

// A palette's 16 swatches in a row; colour 0 transparent.
panel draw_palette_panel(const palette_difference &d, int scale, bool after,
                         bool mark) {
  const int s = swatch_size * scale;
  panel p(16 * s, s);
  // Starts at 1, so the first swatch's place stays transparent; compare_images never lists entry 0
  // as changed either.
  for (int i = 1; i < 16; ++i) {
    const rgb_colour &colour = after ? d.after[i] : d.before[i];
    const bool changed =
        std::find(d.entries.begin(), d.entries.end(), i) != d.entries.end();
    uint8_t c[4] = {colour.r, colour.g, colour.b, 255};
    if (mark && !changed) {
      c[0] = dim(c[0]);
      c[1] = dim(c[1]);
      c[2] = dim(c[2]);
    }
    p.fill(i * s, 0, s, s, c);
    // Drawn over the swatch, so the new colour stays visible, undimmed, inside the frame. At scale
    // 2 a swatch is 16 pixels wide and the lower edge fills rows 14 and 15.
    if (mark && changed) { // a frame one scaled pixel wide
      p.fill(i * s, 0, s, scale, marked);
      p.fill(i * s, s - scale, s, scale, marked);
      p.fill(i * s, 0, scale, s, marked);
      p.fill(i * s + s - scale, 0, scale, s, marked);
    }
  }
  return p;
}

// Every cell gets the size of the largest panel. A palette row asks for 128 x 8 pixels at scale 1,
// so one changed palette can widen the cells of all the sprites.
grid_layout lay_out_difference(const image_difference &difference, int scale) {
  int width = 0, height = 0;
  for (const sprite_difference &d : difference.sprites) {
    width = std::max(width, d.width * scale);
    height = std::max(height, d.height * scale);
  }
  if (!difference.palettes.empty()) {
    width = std::max(width, 16 * swatch_size * scale);
    height = std::max(height, swatch_size * scale);
  }
  const int rows =
      static_cast<int>(difference.sprites.size() + difference.palettes.size());
  return lay_out_grid(rows * panels, panels, width, height, label_chars);
}

} // namespace

image_difference compare_images(const compared_image &before,
                                const compared_image &after) {
  image_difference difference;
  int users[catalogue_palette_count] = {};
  for (int n = 0; n < catalogue_size; ++n) {
    const sprite_entry &e = *find_sprite_entry(n);
    // The check guards the array: an entry with a palette number outside the table is counted for
    // none.
    if (e.palette < catalogue_palette_count)
      ++users[e.palette];
    sprite_canvas a, b;
    int w = 0, h = 0, palette = 0;
    load_sprite(before.file, n, a, w, h, palette);
    load_sprite(after.file, n, b, w, h, palette);
    // Most sprites are equal; one comparison of the canvases says so.
    if (std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0)
      continue;
    sprite_difference d;
    d.number = n;
    d.palette = palette;
    d.width = w * tile_size;
    d.height = h * tile_size;
    for (int ty = 0; ty < h; ++ty)
      for (int tx = 0; tx < w; ++tx) {
        // Counted tile by tile, so that one pass gives both totals: 3 differing pixels in one tile
        // and 5 in another make 8 pixels in 2 tiles.
        int in_tile = 0;
        for (int y = ty * tile_size; y < (ty + 1) * tile_size; ++y)
          for (int x = tx * tile_size; x < (tx + 1) * tile_size; ++x)
            in_tile += a.pixels[y * canvas_width + x] !=
                       b.pixels[y * canvas_width + x];
        d.pixels += in_tile;
        d.tiles += in_tile > 0;
      }
    // The comparison above covers the whole canvas; a difference only outside the sprite's own w x
    // h tiles is no change to it.
    if (d.pixels == 0)
      continue;
    d.cut_before = lies_past(e, before.catalogue_size);
    d.cut_after = lies_past(e, after.catalogue_size);
    read_colours(before.file, palette, d.colours_before);
    read_colours(after.file, palette, d.colours_after);
    // Copies the sprite out of the wider canvas into rows of exactly d.width, the stride
    // draw_sprite_panel indexes by.
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        d.before.push_back(a.pixels[y * canvas_width + x]);
        d.after.push_back(b.pixels[y * canvas_width + x]);
      }
    difference.sprites.push_back(std::move(d));
  }
  // Runs after the sprite loop because `users` is complete only then. It counts every catalogue
  // sprite with the palette, changed or not.
  for (int p = 0; p < catalogue_palette_count; ++p) {
    palette_difference d;
    d.number = p;
    d.sprites = users[p];
    read_colours(before.file, p, d.before);
    read_colours(after.file, p, d.after);
    for (int i = 1; i < 16; ++i) // colour 0 is black whatever the slot holds
      if (!same_colour(d.before[i], d.after[i]))
        d.entries.push_back(i);
    if (!d.entries.empty())
      difference.palettes.push_back(d);
  }
  return difference;
}

std::string describe_difference(const image_difference &difference) {
  if (difference.empty())
    return "no changes\n";
  std::string report;
  char line[160];
  for (const sprite_difference &d : difference.sprites) {
    std::snprintf(line, sizeof line, "sprite %d (palette %d): %d %s in %d %s",
                  d.number, d.palette, d.pixels,
                  d.pixels == 1 ? "pixel" : "pixels", d.tiles,
                  d.tiles == 1 ? "tile" : "tiles");
    report += line;
    // When the flags differ, exactly one image is too short, and cut_before alone tells which.
    if (d.cut_before != d.cut_after)
      report += std::string("; lies past the end of the ") +
                (d.cut_before ? "old" : "new") +
                " image, read there as colour 15";
    else if (d.cut_before)
      report += "; lies past the end of both images";
    report += "\n";
  }
  for (const palette_difference &d : difference.palettes) {
    report += "palette " + std::to_string(d.number) + ": ";
    for (std::size_t k = 0; k < d.entries.size(); ++k) {
      const int i = d.entries[k];
      report += (k == 0 ? "entry " : ", entry ") + std::to_string(i) + " " +
                format_hex_colour(d.before[i]) + " -> " +
                format_hex_colour(d.after[i]);
    }
    report += "; used by " + std::to_string(d.sprites) +
              (d.sprites == 1 ? " sprite\n" : " sprites\n");
  }
  const std::size_t s = difference.sprites.size();
  const std::size_t p = difference.palettes.size();
  report += "total: " + std::to_string(s) + (s == 1 ? " sprite" : " sprites") +
            " and " + std::to_string(p) + (p == 1 ? " palette" : " palettes") +
            " changed\n";
  return report;
}

// Gives the size without drawing a panel, so a caller can refuse a picture that is too large
// before calling draw_difference with the same scale.
void measure_difference(const image_difference &difference, int scale,
                        int &width, int &height) {
  const grid_layout layout = lay_out_difference(difference, scale);
  width = layout.width;
  height = layout.height;
}

// Returns an empty image when there is nothing to show, the scale is below 1 or the grid is not
// ready.
rgba_image draw_difference(const image_difference &difference, int scale) {
  if (difference.empty() || scale < 1)
    return {};
  picture_grid grid(lay_out_difference(difference, scale),
                    sheet_background::transparent);
  if (!grid.ready())
    return {};
  // Runs on through both loops, so palettes follow the sprites. Cells count along the rows: the
  // diff panel of row 2 is cell 2 * 3 + 2 = 8.
  int row = 0;
  const char *const words[panels] = {" was", " is", " diff"};
  for (const sprite_difference &d : difference.sprites) {
    // Each panel in the palette as its image has it.
    for (int k = 0; k < panels; ++k) {
      // Panel 0 takes the old pixels and colours; panels 1 and 2 take the new ones, and only panel
      // 2 is marked.
      const panel picture = draw_sprite_panel(
          d, scale, k == 0 ? d.colours_before : d.colours_after, k > 0, k == 2);
      grid.place(row * panels + k, picture.width, picture.height,
                 picture.pixels.data());
      grid.label(row * panels + k, std::to_string(d.number) + words[k]);
    }
    ++row;
  }
  for (const palette_difference &d : difference.palettes) {
    for (int k = 0; k < panels; ++k) {
      const panel picture = draw_palette_panel(d, scale, k > 0, k == 2);
      grid.place(row * panels + k, picture.width, picture.height,
                 picture.pixels.data());
      // The "p" tells a palette's number from a sprite's, as in "p5 diff".
      grid.label(row * panels + k, "p" + std::to_string(d.number) + words[k]);
    }
    ++row;
  }
  return grid.take();
}

} // namespace tilepeek
