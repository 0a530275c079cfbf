/*
 * Turns ROM graphics into pixels in memory: one sprite as palette indices, a range of sprites as a
 * labelled RGBA sheet, or a viewer page as packed RGB bytes. The sheet's geometry is worked out in
 * one place, so the size measured beforehand is the size composed. Composing fills the whole
 * background first, then lays each sprite and its number over it, cell by cell. A sheet or page
 * that can't be made comes back without pixels, so callers have to test for that.
 */
#include "tools/export_images.h"

#include <algorithm>
#include <allegro.h>
#include <array>
#include <cstring>
#include <string>

#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace {

// 5-bit component as the viewer scales it (0..248) to full range (0..255).
uint8_t full_range(int value) {
  // The shift undoes the viewer's scaling: 248 >> 3 is 31, the 5-bit component that
  // full_range_component expands.
  return static_cast<uint8_t>(full_range_component(value >> 3));
}

constexpr int label_height = 10; // 8-pixel font and a pixel above and below

// Where a sheet's cells lie, all in pixels.
struct sheet_layout {
  int largest_height; // of the range's sprites; labels go below it
  int cell_width, cell_height;
  int columns;
  int width, height; // of the whole sheet
};

sheet_layout lay_out_sheet(const sheet_request &request) {
  int largest_w = 0, largest_h = 0;
  for (int n = request.first; n <= request.last; ++n) {
    const sprite_entry *e = find_sprite_entry(n);
    // A number without an entry adds nothing to the cell size but still counts below, so later
    // sprites keep their places.
    if (e == nullptr)
      continue;
    largest_w = std::max(largest_w, e->width_tiles * tile_size * request.scale);
    largest_h =
        std::max(largest_h, e->height_tiles * tile_size * request.scale);
  }
  sheet_layout l{};
  l.largest_height = largest_h;
  // Four 8-pixel digits are 32 pixels, and one more on each side makes 34.
  l.cell_width = std::max(largest_w, 4 * 8 + 2); // room for "1143"
  l.cell_height = largest_h + label_height;
  const int count = request.last - request.first + 1;
  // Never more columns than sprites, so a short range leaves no empty ones; at least 1, as the
  // next line divides by it.
  l.columns = std::max(1, std::min(request.columns, count));
  // Rounds up: 10 sprites in 4 columns give (10 + 3) / 4 = 3 rows.
  const int rows = (count + l.columns - 1) / l.columns;
  // Each cell brings the gutter before it and the last 1 closes the far edge: 4 columns of 34 give
  // 4 * 35 + 1 = 141.
  l.width = l.columns * (l.cell_width + 1) + 1; // 1-pixel gutters
  l.height = rows * (l.cell_height + 1) + 1;
  return l;
}

using rgba = std::array<uint8_t, 4>;

rgba background_at(sheet_background kind, int x, int y) {
  switch (kind) {
  case sheet_background::black:
    return {0, 0, 0, 255};
  case sheet_background::magenta:
    return {255, 0, 255, 255};
  case sheet_background::checker: // 8-pixel squares, as image editors show
    // Sheet coordinates, so the pattern runs on unbroken behind all cells: (8, 0) sums to 1 and is
    // grey, (8, 8) to 2 and is white.
    return ((x / 8 + y / 8) % 2) ? rgba{204, 204, 204, 255}
                                 : rgba{255, 255, 255, 255};
  case sheet_background::transparent:
    break;
  }
  return {0, 0, 0, 0};
}

} // namespace

void load_full_palette(FILE *rom_file, int palette, png_colour (&out)[16]) {
  sprite_palette p;
  load_palette(rom_file, palette, p.red, p.green, p.blue);
  for (int i = 0; i < 16; ++i)
    out[i] = {full_range(p.red[i]), full_range(p.green[i]),
              full_range(p.blue[i])};
}

// load_sprite draws at single size and gives w and h in tiles; the loops then repeat each canvas
// pixel scale times both ways. At scale 3, columns 0 to 2 read canvas column 0 and column 3 reads
// column 1. The scale must be at least 1, as it divides.
sprite_image crop_sprite(FILE *rom_file, int number, int scale) {
  sprite_canvas canvas;
  int w = 0, h = 0;
  sprite_image image;
  load_sprite(rom_file, number, canvas, w, h, image.palette);
  image.width = w * tile_size * scale;
  image.height = h * tile_size * scale;
  image.indices.resize(static_cast<std::size_t>(image.width * image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.indices[static_cast<std::size_t>(y * image.width + x)] =
          canvas.pixels[(y / scale) * canvas_width + x / scale];
  return image;
}

void measure_sheet(const sheet_request &request, int &width, int &height) {
  const sheet_layout l = lay_out_sheet(request);
  width = l.width;
  height = l.height;
}

rgba_image compose_sheet(FILE *rom_file, const sheet_request &request) {
  rgba_image sheet;
  // Checked before the layout, whose sums take these values as they are.
  if (request.first < 0 || request.last < request.first ||
      request.last >= catalogue_size || request.columns < 1 ||
      request.scale < 1)
    return sheet;
  const sheet_layout l = lay_out_sheet(request);
  const int cell_w = l.cell_width, cell_h = l.cell_height;
  const int largest_h = l.largest_height, columns = l.columns;
  const int width = l.width, height = l.height;
  const int count = request.last - request.first + 1;
  // Multiplied in 64 bits, since the product of two ints could overflow before it is compared.
  if (static_cast<long long>(width) * height > sheet_pixel_limit)
    return sheet;
  // One label bitmap serves every cell. It is 32 bits deep to match the makecol32 colours compared
  // below, and is made before the sheet gets its size, so failing here returns no half-made sheet.
  BITMAP *label = create_bitmap_ex(32, cell_w, 8);
  if (label == nullptr)
    return sheet;

  sheet.width = width;
  sheet.height = height;
  sheet.pixels.resize(static_cast<std::size_t>(width * height) * 4);
  // Overwrites all four bytes without blending or a bounds check; x and y must lie inside the
  // sheet.
  auto put = [&](int x, int y, rgba c) {
    std::memcpy(&sheet.pixels[static_cast<std::size_t>(y * width + x) * 4],
                c.data(), 4);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      put(x, y, background_at(request.background, x, y));

  const int white = makecol32(255, 255, 255);
  for (int k = 0; k < count; ++k) {
    const int n = request.first + k;
    // The leading 1 skips the outer gutter. With 4 columns of 34, k = 5 is column 1 of row 1, so
    // cx is 1 + 35 = 36.
    const int cx = 1 + (k % columns) * (cell_w + 1);
    const int cy = 1 + (k / columns) * (cell_h + 1);
    const sprite_image sprite = crop_sprite(rom_file, n, request.scale);
    png_colour colours[16];
    load_full_palette(rom_file, sprite.palette, colours);
    // Sprites stand centred on their labels, so small ones sit by their
    // numbers in cells made for the largest.
    const int sx = cx + (cell_w - sprite.width) / 2;
    // Bottom edges line up: with a largest height of 64, a 16-pixel sprite starts 48 pixels down.
    const int sy = cy + largest_h - sprite.height;
    for (int y = 0; y < sprite.height; ++y)
      for (int x = 0; x < sprite.width; ++x) {
        const uint8_t i =
            sprite.indices[static_cast<std::size_t>(y * sprite.width + x)];
        if (i != 0) // colour 0 shows the background
          put(sx + x, sy + y, {colours[i].r, colours[i].g, colours[i].b, 255});
      }
    // The number, white on black as in the viewer, centred under the cell.
    clear_to_color(label, makecol32(255, 0, 255));
    const std::string text = std::to_string(n);
    const int text_w = text_length(font, text.c_str());
    const int lx = (cell_w - text_w) / 2;
    textout_ex(label, font, text.c_str(), lx, 0, white, makecol32(0, 0, 0));
    // The box is a pixel wider than the text on each side, clipped to the cell: 32 pixels of text
    // in a cell of 34 start at 1 and fill columns 0 to 33.
    for (int y = 0; y < 8; ++y)
      for (int x = std::max(0, lx - 1); x < std::min(cell_w, lx + text_w + 1);
           ++x) {
        // Whatever isn't exactly white turns black, so the magenta columns beside the text become
        // its black margin.
        const uint8_t v = getpixel(label, x, y) == white ? 255 : 0;
        put(cx + x, cy + largest_h + 1 + y, {v, v, v, 255});
      }
  }
  destroy_bitmap(label);
  return sheet;
}

// Draws the page into a 16-bit bitmap and reads it back from the top row down, three bytes a pixel
// with no row padding. The result is empty if the bitmap can't be made.
std::vector<uint8_t> render_page_rgb(FILE *rom_file, int page_start) {
  std::vector<uint8_t> rgb;
  BITMAP *page = create_bitmap_ex(16, screen_width, screen_height);
  if (page == nullptr)
    return rgb;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_page(page, rom_file, page_start, canvas, colours);
  // The BMP writer's own expansion of 5 and 6 bits, so PNG and BMP agree.
  rgb.reserve(screen_width * screen_height * 3);
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) {
      const int c = getpixel(page, x, y);
      rgb.insert(rgb.end(), {static_cast<uint8_t>(getr16(c)),
                             static_cast<uint8_t>(getg16(c)),
                             static_cast<uint8_t>(getb16(c))});
    }
  destroy_bitmap(page);
  return rgb;
}
