// Arbitrary bytes as the ROM image, read through a stream: the input picks
// one catalogue number (one past each end included) and one palette
// number, both are decoded from the input itself and from its spread image
// (fuzz/fuzz_image.h), and what comes out must be a well-formed canvas and
// palette whatever the bytes.
//   pick       catalogue number -1..1144
//   pick byte  palette number -1..7
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_image.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

using namespace tilepeek;

namespace {

void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

// Indices 0..15 inside the sprite's w x h tiles, 0 everywhere else. Not
// instrumented: 5120 pixels a sprite would swamp the coverage hooks and
// say nothing about the decoders.
__attribute__((no_sanitize("coverage"))) bool
well_formed(const sprite_canvas &canvas, int w, int h) {
  unsigned high_bits = 0, outside = 0;
  for (int y = 0; y < canvas_height; ++y)
    for (int x = 0; x < canvas_width; ++x) {
      const unsigned i = canvas.pixels[y * canvas_width + x];
      high_bits |= i & 0xF0u;
      if (x >= w * tile_size || y >= h * tile_size)
        outside |= i;
    }
  return high_bits == 0 && outside == 0;
}

void check_sprite(FILE *rom, int number) {
  sprite_canvas canvas;
  int w = -1, h = -1, palette = -2;
  load_sprite(rom, number, canvas, w, h, palette, builtin_catalogue());
  const sprite_entry *e = find_sprite_entry(number);
  require(e == nullptr ? (w == 0 && h == 0 && palette == -1)
                       : (w == e->width_tiles && h == e->height_tiles &&
                          palette == e->palette));
  require(well_formed(canvas, w, h));
}

// Components 0..248 in steps of 8, and colour 0 black.
void check_palette(FILE *rom, int number) {
  sprite_palette colours;
  load_palette(rom, number, colours.red, colours.green, colours.blue);
  require(colours.red[0] == 0 && colours.green[0] == 0 && colours.blue[0] == 0);
  for (int i = 0; i < palette_colours; ++i)
    for (int c : {colours.red[i], colours.green[i], colours.blue[i]})
      require(c >= 0 && c <= 248 && c % 8 == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fuzz_input input = read_fuzz_input(data, size);
  const int sprite = static_cast<int>(input.pick % (catalogue_size + 2)) - 1;
  const int palette =
      static_cast<int>(input.pick_byte % (slot_table_size + 2)) - 1;
  for (fuzz_image_kind kind :
       {fuzz_image_kind::input, fuzz_image_kind::spread}) {
    const fuzz_image image(data, size, kind);
    if (image.file() == nullptr)
      continue;
    check_sprite(image.file(), sprite);
    check_palette(image.file(), palette);
  }
  return 0;
}
