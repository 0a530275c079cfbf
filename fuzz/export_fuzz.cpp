// Arbitrary bytes as the ROM image (the input's spread image, see
// fuzz/fuzz_image.h), through one of the export's pictures, which the low
// four bits of the pick byte choose:
//   0..10   one sprite as an indexed PNG, read back and compared; scale
//           1..3 from the high four bits % 3
//   11..15  a contact sheet of 1..4 sprites in two columns (so the last
//           row may be part full) as a truecolour PNG; background from
//           the high four bits % 4, sprite count 1 + high four bits / 4
// The pick word gives the catalogue number: the sprite or the sheet's
// first. The viewer's page is left out: it draws 40 sprites and widens
// 300 000 pixels, some 200 times a sprite's cost, and libFuzzer favours
// the one input kind that reaches it, which held the whole target near
// 100 inputs a second. Its decoding is the sprites' own, and the export
// tests compare every page path with the renderer.
#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <png.h>
#include <string>
#include <vector>

#include "draw/sprite_pictures.h"
#include "files/png_output.h"
#include "fuzz/fuzz_image.h"
#include "rom/catalogue.h"

using namespace tilepeek;

namespace {

void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

std::vector<uint8_t>
encode(const std::function<bool(const png_sink &, std::string &)> &run) {
  std::vector<uint8_t> out;
  std::string error;
  const bool ok = run(append_to(out), error);
  require(ok && !out.empty());
  return out;
}

// The sprite's PNG, decoded by libpng, shows each index's colour, and
// index 0 fully transparent. Not instrumented: a loop over every pixel of
// the harness's own would swamp the coverage hooks.
__attribute__((no_sanitize("coverage"))) void
check_sprite_png(const std::vector<uint8_t> &png, const sprite_image &s,
                 const rgb_palette &colours) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  require(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  require(static_cast<int>(image.width) == s.width &&
          static_cast<int>(image.height) == s.height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  require(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  for (std::size_t p = 0; p < s.indices.size(); ++p) {
    const uint8_t i = s.indices[p];
    const uint8_t *px = &rgba[p * 4];
    if (i == 0)
      require(px[3] == 0);
    else
      require(px[0] == colours[i].r && px[1] == colours[i].g &&
              px[2] == colours[i].b && px[3] == 255);
  }
}

void export_sprite(FILE *rom, int number, int scale) {
  const sprite_image sprite =
      crop_sprite(rom, number, scale, builtin_catalogue());
  const sprite_entry *e = find_sprite_entry(number);
  require(sprite.width == e->width_tiles * 8 * scale &&
          sprite.height == e->height_tiles * 8 * scale &&
          sprite.palette == e->palette &&
          sprite.indices.size() ==
              static_cast<std::size_t>(sprite.width * sprite.height));
  rgb_palette colours;
  load_full_palette(rom, sprite.palette, colours);
  check_sprite_png(encode([&](const png_sink &sink, std::string &error) {
                     return encode_indexed_png(sink, sprite.width,
                                               sprite.height, sprite.indices,
                                               colours, true, error);
                   }),
                   sprite, colours);
}

void export_sheet(FILE *rom, int first, int count,
                  sheet_background background) {
  const sheet_request request{
      first,      std::min(first + count - 1, catalogue_size - 1),
      2,          1,
      background, builtin_catalogue()};
  const rgba_image sheet = compose_sheet(rom, request);
  int width = 0, height = 0;
  measure_sheet(request, width, height);
  require(sheet.width == width && sheet.height == height &&
          sheet.pixels.size() == static_cast<std::size_t>(width * height) * 4);
  encode([&](const png_sink &sink, std::string &error) {
    return encode_truecolour_png(sink, sheet.width, sheet.height, 4,
                                 sheet.pixels, error);
  });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    std::abort();
  set_color_depth(16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fuzz_image image(data, size, fuzz_image_kind::spread);
  FILE *rom = image.file();
  if (rom == nullptr)
    return 0;
  const fuzz_input input = read_fuzz_input(data, size);
  const int number = static_cast<int>(input.pick % catalogue_size);
  const unsigned path = input.pick_byte & 15u, option = input.pick_byte >> 4;
  if (path <= 10)
    export_sprite(rom, number, 1 + static_cast<int>(option % 3));
  else
    export_sheet(rom, number, 1 + static_cast<int>(option / 4),
                 static_cast<sheet_background>(option % 4));
  return 0;
}
