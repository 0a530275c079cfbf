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

// The canvases alike, and the first `colours` entries of the palettes.
bool same_decode(const sprite_canvas &a, const sprite_palette &pa,
                 const sprite_canvas &b, const sprite_palette &pb,
                 int colours = palette_colours) {
  const std::size_t n = static_cast<std::size_t>(colours) * sizeof(int);
  return std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0 &&
         std::memcmp(pa.red, pb.red, n) == 0 &&
         std::memcmp(pa.green, pb.green, n) == 0 &&
         std::memcmp(pa.blue, pb.blue, n) == 0;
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

// A page of one format: 40 sprites of 4x4 tiles, each the object of a
// sheet 8 tiles wide (stride 8), one after another from 0x110200, all on
// palette 0 (whose slot the shared image holds; 512 bytes read for the
// 256-colour formats).
catalogue page_of_format(tile_format format) {
  catalogue c;
  c.palettes = {palette_slot_offset(0)};
  const uint32_t sheet =
      8u * 4u * static_cast<uint32_t>(facts_of(format).bytes);
  for (uint32_t k = 0; k < page_size; ++k)
    c.sprites.push_back({0x110200u + k * sheet, 4, 4, 0, format, 8});
  return c;
}

void on_formats(benchmark::internal::Benchmark *b) {
  b->ArgName("format");
  for (int f = 0; f < tile_format_count; ++f)
    b->Arg(f);
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void decode_format_cell_from_file(FILE *rom, const catalogue &entries,
                                  int number, sprite_canvas &canvas,
                                  sprite_palette &colours) {
  int w = 0, h = 0, palette = 0;
  load_sprite(rom, number, canvas, w, h, palette, entries);
  load_palette_colours(rom, entries.palette_offset(palette),
                       facts_of(entries.find(number)->format).colours, colours);
  benchmark::DoNotOptimize(canvas.pixels);
  benchmark::DoNotOptimize(colours.red);
}

// The floor: each tile's bytes copied from memory at its strided place and
// decoded, and the palette's words converted.
void decode_format_cell_from_memory(const std::vector<uint8_t> &image,
                                    const catalogue &entries, int number,
                                    sprite_canvas &canvas,
                                    sprite_palette &colours) {
  const sprite_entry &e = *entries.find(number);
  const int bytes = sprite_tile_bytes(e);
  std::memset(canvas.pixels, 0, sizeof canvas.pixels);
  for_each_sprite_tile(e, [&](const sprite_tile &t) {
    uint8_t tile[max_tile_bytes];
    std::memcpy(tile, image.data() + e.rom_offset + t.offset,
                static_cast<std::size_t>(bytes));
    decode_tile_rows(e.format, tile, &canvas.pixels[t.y * canvas_width + t.x],
                     canvas_width);
  });
  const int count = facts_of(e.format).colours;
  uint8_t words[2 * largest_palette_colours];
  std::memcpy(words, image.data() + entries.palettes[0],
              static_cast<std::size_t>(2 * count));
  colours.red[0] = colours.green[0] = colours.blue[0] = 0;
  for (int i = 1; i < count; ++i)
    convert_colour_word(
        static_cast<uint16_t>(words[2 * i + 1] << 8 | words[2 * i]),
        colours.red[i], colours.green[i], colours.blue[i]);
  benchmark::DoNotOptimize(canvas.pixels);
  benchmark::DoNotOptimize(colours.red);
}

void decode_page_of_format(benchmark::State &state) {
  const tile_format format = tile_format_table[state.range(0)].format;
  const catalogue entries = page_of_format(format);
  const int colours_used = facts_of(format).colours;
  const bench_image &image = shared_image();
  FILE *rom = open_rom_image(image.path.c_str());
  sprite_canvas canvas, floor_canvas;
  sprite_palette colours, floor_colours;
  for (int n = 0; n < page_size; ++n) {
    decode_format_cell_from_file(rom, entries, n, canvas, colours);
    decode_format_cell_from_memory(image.bytes, entries, n, floor_canvas,
                                   floor_colours);
    if (!same_decode(canvas, colours, floor_canvas, floor_colours,
                     colours_used)) {
      fail_benchmark(state, std::string(facts_of(format).name) + " sprite " +
                                std::to_string(n) +
                                " decodes differently from the file");
      std::fclose(rom);
      return;
    }
  }
  time_against_floor(
      state,
      [&] {
        for (int n = 0; n < page_size; ++n)
          decode_format_cell_from_file(rom, entries, n, canvas, colours);
      },
      [&] {
        for (int n = 0; n < page_size; ++n)
          decode_format_cell_from_memory(image.bytes, entries, n, floor_canvas,
                                         floor_colours);
      },
      [] {},
      [&]() -> std::string {
        if (!same_decode(canvas, colours, floor_canvas, floor_colours,
                         colours_used))
          return std::string(facts_of(format).name) +
                 ": the file's last cell differs from memory's";
        return {};
      });
  std::fclose(rom);
}
BENCHMARK(decode_page_of_format)->Apply(on_formats);

void draw_page_of_format(benchmark::State &state) {
  const tile_format format = tile_format_table[state.range(0)].format;
  const catalogue entries = page_of_format(format);
  FILE *rom = open_rom_image(shared_image().path.c_str());
  BITMAP *subject = create_bitmap_ex(16, screen_width, screen_height);
  BITMAP *floor = create_bitmap_ex(16, screen_width, screen_height);
  static decoded_page decoded;
  for (int k = 0; k < page_size; ++k)
    decode_format_cell_from_file(rom, entries, k, decoded.canvases[k],
                                 decoded.palettes[k]);
  sprite_canvas canvas, floor_canvas;
  sprite_palette colours;
  time_against_floor(
      state, [&] { draw_page(subject, rom, 0, canvas, colours, entries); },
      [&] { draw_decoded_page(floor, 0, decoded, floor_canvas); });
  for (int y = 0; y < screen_height; ++y)
    if (std::memcmp(subject->line[y], floor->line[y], screen_width * 2) != 0) {
      fail_benchmark(state, std::string(facts_of(format).name) +
                                ": the floor drew a different picture");
      break;
    }
  destroy_bitmap(floor);
  destroy_bitmap(subject);
  std::fclose(rom);
}
BENCHMARK(draw_page_of_format)->Apply(on_formats);

} // namespace
