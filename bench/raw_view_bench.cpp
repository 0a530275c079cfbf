// The raw tile view: a screen of tiles read and drawn onto a memory bitmap
// that stands in for the screen, at each zoom at the widest width.
#include <allegro.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "draw/page_layout.h"
#include "draw/raw_view.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"

using namespace tilepeek;

namespace {

// The floor: the same picture with every pixel's colour known beforehand,
// one putpixel a screen pixel and the status line, so no reading or
// decoding at all.
void draw_known_pixels(BITMAP *target, const std::vector<int> &pixels,
                       const raw_view_settings &view) {
  clear_bitmap(target);
  for (int y = 0; y < raw_grid_bottom; ++y)
    for (int x = 0; x < screen_width; ++x)
      putpixel(target, x, y,
               pixels[static_cast<std::size_t>(y * screen_width + x)]);
  draw_raw_status(target, nullptr, view, -1);
}

// The byte at `offset` (0 or more) of the image held with its copier
// header, 0xFF past its end, as the stream reads it.
uint8_t byte_at(const std::vector<uint8_t> &image, long offset) {
  const auto at = static_cast<std::size_t>(offset);
  return at < image.size() ? image[at] : uint8_t{0xFF};
}

// Every pixel of the grid's area as makecol16 gives it, from the image's
// bytes in memory: black outside the grid.
std::vector<int> known_pixels(const raw_view_settings &view,
                              const palette_table &table) {
  const std::vector<uint8_t> &image = shared_image().bytes;
  int colour[palette_colours] = {};
  const long slot =
      table[static_cast<std::size_t>(view.palette.palette_number())];
  for (int i = 1; i < palette_colours; ++i) {
    int r = 0, g = 0, b = 0;
    convert_colour_word(
        static_cast<uint16_t>(byte_at(image, slot + 2 * i) |
                              byte_at(image, slot + 2 * i + 1) << 8),
        r, g, b);
    colour[i] = makecol16(r, g, b);
  }
  std::vector<int> pixels(screen_width * raw_grid_bottom, makecol16(0, 0, 0));
  const int side = tile_size * view.zoom;
  for (long k = 0; k < view.width * raw_rows(view.zoom); ++k) {
    uint8_t bytes[tile_bytes];
    for (int b = 0; b < tile_bytes; ++b)
      bytes[b] = byte_at(image, raw_tile_offset(view, k) + b);
    sprite_canvas tile{};
    decode_tile_bytes(bytes, 0, 0, tile);
    const int x0 = static_cast<int>(k % view.width) * side;
    const int y0 = static_cast<int>(k / view.width) * side;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        pixels[static_cast<std::size_t>((y0 + y) * screen_width + x0 + x)] =
            colour[tile.pixels[y / view.zoom * canvas_width + x / view.zoom]];
  }
  return pixels;
}

void draw_raw_view_on_memory_bitmap(benchmark::State &state) {
  const int zoom = static_cast<int>(state.range(0));
  const raw_view_settings view{0x110203, raw_widest(zoom), zoom,
                               palette_choice::number(2)};
  const palette_table table = builtin_catalogue().palettes;
  FILE *rom = open_rom_image(shared_image().path.c_str());
  BITMAP *subject = create_bitmap_ex(16, screen_width, screen_height);
  BITMAP *floor = create_bitmap_ex(16, screen_width, screen_height);
  const std::vector<int> pixels = known_pixels(view, table);
  time_against_floor(
      state, [&] { draw_raw_view(subject, rom, table, view); },
      [&] { draw_known_pixels(floor, pixels, view); });
  // Both must have drawn the same picture for the ratio to mean anything.
  for (int y = 0; y < screen_height; ++y)
    if (std::memcmp(subject->line[y], floor->line[y], screen_width * 2) != 0) {
      fail_benchmark(state, "zoom " + std::to_string(zoom) +
                                ": the floor drew a different picture");
      break;
    }
  destroy_bitmap(floor);
  destroy_bitmap(subject);
  std::fclose(rom);
}
BENCHMARK(draw_raw_view_on_memory_bitmap)
    ->ArgName("zoom")
    ->DenseRange(1, raw_largest_zoom)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
