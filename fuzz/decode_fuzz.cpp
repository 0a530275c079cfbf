// Arbitrary bytes as the ROM image, read through a memory stream: every
// catalogue sprite and every palette number is decoded from the input and
// from its spread image, and what comes out must be a well-formed canvas
// and palette whatever the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_image.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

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

void decode_everything(std::vector<uint8_t> bytes) {
  FILE *rom = fmemopen(bytes.data(), bytes.size(), "rb");
  if (rom == nullptr)
    return;
  // A memory stream refills its whole buffer after every seek; a small
  // one keeps each tile's refill cheap, so more inputs run a second.
  std::setvbuf(rom, nullptr, _IOFBF, 256);
  sprite_canvas canvas;
  for (int n = -1; n <= catalogue_size; ++n) { // one past each end too
    int w = -1, h = -1, palette = -2;
    load_sprite(rom, n, canvas, w, h, palette);
    const sprite_entry *e = find_sprite_entry(n);
    require(e == nullptr ? (w == 0 && h == 0 && palette == -1)
                         : (w == e->width_tiles && h == e->height_tiles &&
                            palette == e->palette));
    require(well_formed(canvas, w, h));
  }
  for (int p = -1; p <= palette_count; ++p) {
    sprite_palette colours;
    load_palette(rom, p, colours.red, colours.green, colours.blue);
    require(colours.red[0] == 0 && colours.green[0] == 0 &&
            colours.blue[0] == 0);
    for (int i = 0; i < palette_colours; ++i)
      for (int c : {colours.red[i], colours.green[i], colours.blue[i]})
        require(c >= 0 && c <= 248 && c % 8 == 0);
  }
  std::fclose(rom);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  decode_everything(std::vector<uint8_t>(data, data + size));
  decode_everything(spread_image(data, size));
  return 0;
}
