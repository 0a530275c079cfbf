// One page: decoding its 40 sprites and palettes, and drawing it onto a
// memory bitmap that stands in for the screen.
#include <allegro.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"

using namespace tilepeek;

namespace {

// The first page, one from the middle and the last, timed by hand.
void on_measured_pages(benchmark::internal::Benchmark *b) {
  b->ArgName("page")->Arg(0)->Arg(520)->Arg(1104);
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// One cell as the viewer decodes it: a seek and 32 byte reads a tile,
// then a seek and 32 byte reads for its palette, all through stdio.
void decode_cell_from_file(FILE *rom, int number, sprite_canvas &canvas,
                           sprite_palette &colours) {
  int w = 0, h = 0, palette = 0;
  load_sprite(rom, number, canvas, w, h, palette, builtin_catalogue());
  load_palette(rom, palette, colours.red, colours.green, colours.blue);
  benchmark::DoNotOptimize(canvas.pixels);
  benchmark::DoNotOptimize(colours.red);
}

// The floor: the same bit arithmetic on bytes already in memory, one copy
// of the sprite's bytes and of its palette slot standing for one read of
// each.
void decode_cell_from_memory(const std::vector<uint8_t> &image, int number,
                             sprite_canvas &canvas, sprite_palette &colours) {
  uint8_t sprite_bytes[canvas_width / tile_size * canvas_height / tile_size *
                       tile_bytes];
  uint8_t slot[palette_slot_bytes];
  const sprite_entry &e = *find_sprite_entry(number);
  const int tiles = e.width_tiles * e.height_tiles;
  std::memcpy(sprite_bytes, image.data() + e.rom_offset,
              static_cast<std::size_t>(tiles * tile_bytes));
  std::memset(canvas.pixels, 0, sizeof canvas.pixels);
  for (int t = 0; t < tiles; ++t)
    decode_tile_bytes(*reinterpret_cast<const uint8_t(*)[tile_bytes]>(
                          sprite_bytes + t * tile_bytes),
                      (t % e.width_tiles) * tile_size,
                      (t / e.width_tiles) * tile_size, canvas);
  std::memcpy(slot, image.data() + palette_slot_offset(e.palette), sizeof slot);
  colours.red[0] = colours.green[0] = colours.blue[0] = 0;
  for (int i = 1; i < palette_colours; ++i)
    convert_colour_word(
        static_cast<uint16_t>(slot[2 * i + 1] << 8 | slot[2 * i]),
        colours.red[i], colours.green[i], colours.blue[i]);
  benchmark::DoNotOptimize(canvas.pixels);
  benchmark::DoNotOptimize(colours.red);
}

bool same_decode(const sprite_canvas &a, const sprite_palette &pa,
                 const sprite_canvas &b, const sprite_palette &pb) {
  return std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0 &&
         std::memcmp(&pa, &pb, sizeof pa) == 0;
}

void decode_page(benchmark::State &state) {
  const int page_start = static_cast<int>(state.range(0));
  const bench_image &image = shared_image();
  FILE *rom = open_rom_image(image.path.c_str());
  sprite_canvas canvas, floor_canvas;
  sprite_palette colours, floor_colours;
  // Every cell must come out of the file as it does from memory.
  for (int n = page_start; n < page_start + page_size; ++n) {
    decode_cell_from_file(rom, n, canvas, colours);
    decode_cell_from_memory(image.bytes, n, floor_canvas, floor_colours);
    if (!same_decode(canvas, colours, floor_canvas, floor_colours)) {
      fail_benchmark(state, "sprite " + std::to_string(n) +
                                " decodes differently from the file");
      std::fclose(rom);
      return;
    }
  }
  time_against_floor(
      state,
      [&] {
        for (int n = page_start; n < page_start + page_size; ++n)
          decode_cell_from_file(rom, n, canvas, colours);
      },
      [&] {
        for (int n = page_start; n < page_start + page_size; ++n)
          decode_cell_from_memory(image.bytes, n, floor_canvas, floor_colours);
      },
      [] {},
      [&]() -> std::string {
        // Both left the page's last cell behind.
        if (!same_decode(canvas, colours, floor_canvas, floor_colours))
          return "page " + std::to_string(page_start) +
                 ": the file's last cell differs from memory's";
        return {};
      });
  std::fclose(rom);
}
BENCHMARK(decode_page)->Apply(on_measured_pages);

// The floor of drawing: every pixel and label draw_page puts, with the
// colours already known, so no decoding at all.
struct decoded_page {
  sprite_canvas canvases[page_size];
  sprite_palette palettes[page_size];
};

// Each cell's pixels are copied into one scratch canvas first, as
// draw_page decodes into one, so both read the same few hot cache lines.
void draw_decoded_page(BITMAP *target, int page_start, const decoded_page &page,
                       sprite_canvas &canvas) {
  clear_bitmap(target);
  const int white = makecol16(255, 255, 255), black = makecol16(0, 0, 0);
  for (int row = 0; row < page_rows; ++row)
    for (int column = 0; column < page_columns; ++column) {
      const cell_position cell = locate_cell(page_start, row, column);
      const int k = row * page_columns + column;
      std::memcpy(canvas.pixels, page.canvases[k].pixels, sizeof canvas.pixels);
      const sprite_palette &p = page.palettes[k];
      for (int y = 0; y < canvas_height; ++y)
        for (int x = 0; x < canvas_width; ++x) {
          const int i = canvas.pixels[y * canvas_width + x];
          putpixel(target, cell.sprite_x + x, cell.sprite_y + y,
                   makecol16(p.red[i], p.green[i], p.blue[i]));
        }
      textprintf_ex(target, font, cell.label_x, cell.label_y, white, black,
                    "%d", cell.number);
    }
}

void draw_page_on_memory_bitmap(benchmark::State &state) {
  const int page_start = static_cast<int>(state.range(0));
  FILE *rom = open_rom_image(shared_image().path.c_str());
  BITMAP *subject = create_bitmap_ex(16, screen_width, screen_height);
  BITMAP *floor = create_bitmap_ex(16, screen_width, screen_height);
  static decoded_page decoded;
  for (int k = 0; k < page_size; ++k) {
    int w = 0, h = 0, palette = 0;
    load_sprite(rom, page_start + k, decoded.canvases[k], w, h, palette,
                builtin_catalogue());
    load_palette(rom, palette, decoded.palettes[k].red,
                 decoded.palettes[k].green, decoded.palettes[k].blue);
  }
  sprite_canvas canvas, floor_canvas;
  sprite_palette colours;
  time_against_floor(
      state,
      [&] {
        draw_page(subject, rom, page_start, canvas, colours,
                  builtin_catalogue());
      },
      [&] { draw_decoded_page(floor, page_start, decoded, floor_canvas); });
  // Both must have drawn the same picture for the ratio to mean anything.
  for (int y = 0; y < screen_height; ++y)
    if (std::memcmp(subject->line[y], floor->line[y], screen_width * 2) != 0) {
      fail_benchmark(state, "page " + std::to_string(page_start) +
                                ": the floor drew a different picture");
      break;
    }
  destroy_bitmap(floor);
  destroy_bitmap(subject);
  std::fclose(rom);
}
BENCHMARK(draw_page_on_memory_bitmap)->Apply(on_measured_pages);

} // namespace
