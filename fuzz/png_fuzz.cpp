// Untrusted files of the importer: PNG sprite pictures and palette files.
// The first byte of the input picks what the rest is:
//   0 mod 3  a PNG, read with pictures up to 512 x 640 accepted, then
//            mapped onto the catalogue sprite of its size (or scaled
//            size) in a fixed random image that ends inside the
//            catalogue, against the image's palette and against a
//            changed one
//   1 mod 3  a GIMP .gpl palette
//   2 mod 3  a JASC .pal palette
// each also read as any palette file a view takes (a CGRAM dump among
// them), which must give 1 to 256 colours, the same 16 where the
// importer's reading gives 16. A palette that parses must format and parse
// back to itself; a picture
// that maps must give indices 0..15 of the sprite's size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "edit/demo_image.h"
#include "edit/import_plan.h"
#include "files/palette_file.h"
#include "files/png_input.h"
#include "rom/catalogue.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"

using namespace tilepeek;

namespace {

void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

// The palette area and the first few hundred sprites; the rest of the
// catalogue lies past the end and reads as 0xFF.
constexpr std::size_t image_size = 0x120000;

FILE *fixed_image() {
  static const memory_rom image(make_random_image(17, image_size),
                                copier_header::present);
  return image.file();
}

// The first catalogue number of each size in tiles.
const std::map<std::pair<int, int>, int> &sprite_of_size() {
  static const std::map<std::pair<int, int>, int> sizes = [] {
    std::map<std::pair<int, int>, int> m;
    for (int n = catalogue_size - 1; n >= 0; --n) {
      const sprite_entry *e = find_sprite_entry(n);
      m[{e->width_tiles, e->height_tiles}] = n;
    }
    return m;
  }();
  return sizes;
}

// The sprite a picture of this size stands for, scale 1 first; sprite 0
// (whose size check then fails) when none.
int sprite_for(int width, int height) {
  for (int k = 1; k <= import_largest_scale; ++k) {
    if (width % (tile_size * k) != 0 || height % (tile_size * k) != 0)
      continue;
    const auto it = sprite_of_size().find(
        {width / (tile_size * k), height / (tile_size * k)});
    if (it != sprite_of_size().end())
      return it->second;
  }
  return 0;
}

void map_picture(const png_input &picture) {
  const int number = sprite_for(picture.width, picture.height);
  const sprite_entry *entry = find_sprite_entry(number);
  sprite_target target;
  target.number = number;
  target.palette = entry->palette;
  target.width = entry->width_tiles * tile_size;
  target.height = entry->height_tiles * tile_size;
  target.current =
      read_sprite_indices(fixed_image(), number, builtin_catalogue());
  target.image_palette = read_colour_words_at(
      fixed_image(), palette_slot_offset(entry->palette), palette_colours);
  // As palette files would set it: the image's with entries 1..15 turned
  // round by one, so a picture in the image's colours takes the fallback.
  target.set_palette = target.image_palette;
  for (std::size_t i = 1; i < 16; ++i)
    target.set_palette[i] = target.image_palette[i % 15 + 1];
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint8_t> indices;
    std::string error;
    if (map_sprite_picture(picture, target, indices, error)) {
      require(indices.size() == target.current.size());
      for (uint8_t i : indices)
        require(i < 16);
    } else {
      require(!error.empty());
    }
    target.set_palette = target.image_palette;
  }
}

void read_picture(const uint8_t *data, std::size_t size) {
  png_input picture;
  std::string error;
  const bool read = read_png_memory(
      data, size,
      [](int w, int h, std::string &e) {
        if (w <= 512 && h <= 640)
          return true;
        e = "too large";
        return false;
      },
      picture, error);
  if (!read) {
    require(!error.empty() && picture.rgba.empty());
    return;
  }
  const std::size_t pixels = static_cast<std::size_t>(picture.width) *
                             static_cast<std::size_t>(picture.height);
  require(picture.width <= 512 && picture.height <= 640 &&
          picture.rgba.size() == pixels * 4);
  require(picture.indexed
              ? picture.indices.size() == pixels && !picture.palette.empty() &&
                    picture.palette_alpha.size() <= picture.palette.size()
              : picture.indices.empty());
  map_picture(picture);
}

bool same(const rgb_palette &a, const rgb_palette &b) {
  for (int i = 0; i < 16; ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
      return false;
  return true;
}

// The same bytes as a view's palette file: 1 to 256 colours or a reason,
// and the very 16 colours where the importer's reading took them.
void read_any_palette(const uint8_t *data, std::size_t size, bool parsed,
                      const rgb_palette &colours) {
  palette_file_colours any;
  std::string error;
  if (!parse_palette_file(std::vector<uint8_t>(data, data + size), any,
                          error)) {
    require(!error.empty() && !parsed);
    return;
  }
  require(!any.colours.empty() && any.colours.size() <= 256);
  if (!parsed)
    return;
  require(any.colours.size() == 16);
  for (int i = 0; i < 16; ++i) {
    const rgb_colour &c = any.colours[static_cast<std::size_t>(i)];
    require(c.r == colours[i].r && c.g == colours[i].g && c.b == colours[i].b);
  }
}

void read_palette(const uint8_t *data, std::size_t size, bool gpl) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  rgb_palette colours, back;
  std::string error;
  const bool parsed = gpl ? parse_gpl_palette(text, colours, error)
                          : parse_pal_palette(text, colours, error);
  read_any_palette(data, size, parsed, colours);
  if (!parsed) {
    require(!error.empty());
    return;
  }
  require(
      gpl ? parse_gpl_palette(format_gpl_palette(3, 1, colours), back, error)
          : parse_pal_palette(format_pal_palette(colours), back, error));
  require(same(colours, back));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  switch (data[0] % 3) {
  case 0:
    read_picture(data + 1, size - 1);
    break;
  case 1:
    read_palette(data + 1, size - 1, true);
    break;
  default:
    read_palette(data + 1, size - 1, false);
    break;
  }
  return 0;
}
