// Arbitrary bytes as the ROM image (the input's spread image), through the
// export code: one sprite as an indexed PNG (read back and compared), a
// small contact sheet and a viewer page as truecolour PNGs. Bytes 3 to 5
// pick which.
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

#include "draw/page_layout.h"
#include "files/png_output.h"
#include "fuzz/fuzz_image.h"
#include "rom/catalogue.h"
#include "tools/export_images.h"

namespace {

void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

std::vector<uint8_t>
encode(const std::function<bool(const png_sink &, std::string &)> &run) {
  std::vector<uint8_t> out;
  std::string error;
  const bool ok = run(
      [&out](const uint8_t *bytes, std::size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
      },
      error);
  require(ok && !out.empty());
  return out;
}

// The sprite's PNG, decoded by libpng, shows each index's colour, and
// index 0 fully transparent.
void check_sprite_png(const std::vector<uint8_t> &png, const sprite_image &s,
                      const png_colour (&colours)[16]) {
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    std::abort();
  set_color_depth(16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes = spread_image(data, size);
  FILE *rom = fmemopen(bytes.data(), bytes.size(), "rb");
  if (rom == nullptr)
    return 0;
  // A memory stream refills its whole buffer after every seek; a small
  // one keeps each tile's refill cheap, so more inputs run a second.
  std::setvbuf(rom, nullptr, _IOFBF, 256);
  const unsigned pick = size >= 5 ? data[3] | unsigned{data[4]} << 8 : 0u;
  const int number = static_cast<int>(pick % catalogue_size);
  const int scale = 1 + static_cast<int>(pick / catalogue_size % 3);

  const sprite_image sprite = crop_sprite(rom, number, scale);
  png_colour colours[16];
  load_full_palette(rom, sprite.palette, colours);
  check_sprite_png(encode([&](const png_sink &sink, std::string &error) {
                     return encode_indexed_png(sink, sprite.width,
                                               sprite.height, sprite.indices,
                                               colours, true, error);
                   }),
                   sprite, colours);

  const sheet_request request{
      number, std::min(number + 7, catalogue_size - 1), 4, 1,
      static_cast<sheet_background>(size >= 6 ? data[5] % 4 : 0)};
  const rgba_image sheet = compose_sheet(rom, request);
  int width = 0, height = 0;
  measure_sheet(request, width, height);
  require(sheet.width == width && sheet.height == height &&
          sheet.pixels.size() == static_cast<std::size_t>(width * height) * 4);
  encode([&](const png_sink &sink, std::string &error) {
    return encode_truecolour_png(sink, sheet.width, sheet.height, 4,
                                 sheet.pixels, error);
  });

  const int page_start = number / page_size * page_size;
  const std::vector<uint8_t> page =
      render_page_rgb(rom, std::min(page_start, last_page_start));
  require(page.size() == screen_width * screen_height * 3);
  encode([&](const png_sink &sink, std::string &error) {
    return encode_truecolour_png(sink, screen_width, screen_height, 3, page,
                                 error);
  });
  std::fclose(rom);
  return 0;
}
