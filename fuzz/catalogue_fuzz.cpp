// Untrusted catalogue files: the input is the file's text. A catalogue
// that parses must fit the limits every reader relies on, and must format
// and parse back to itself; one that does not is refused in one short
// printable line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/catalogue_file.h"

using namespace tilepeek;

namespace {

void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

bool same(const catalogue &a, const catalogue &b) {
  if (a.name != b.name || a.names_image != b.names_image ||
      a.image_size != b.image_size || a.image_crc32 != b.image_crc32 ||
      a.palettes != b.palettes || a.sprites.size() != b.sprites.size())
    return false;
  for (std::size_t n = 0; n < a.sprites.size(); ++n) {
    const sprite_entry &x = a.sprites[n], &y = b.sprites[n];
    if (x.rom_offset != y.rom_offset || x.width_tiles != y.width_tiles ||
        x.height_tiles != y.height_tiles || x.palette != y.palette ||
        x.format != y.format || sprite_stride(x) != sprite_stride(y))
      return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  catalogue read;
  std::string error;
  if (!parse_catalogue(text, read, error)) {
    // What a message quotes is cut to 32 characters, so the line is short
    // whatever the input; no control character reaches a terminal.
    require(!error.empty() && error.size() < 256);
    require(std::none_of(error.begin(), error.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    }));
    return 0;
  }
  require(read.count() >= 1 && read.count() <= largest_catalogue_sprites);
  require(read.palette_count() >= 1 &&
          read.palette_count() <= largest_catalogue_palettes);
  for (const sprite_entry &e : read.sprites)
    require(e.width_tiles >= 1 && e.width_tiles <= largest_width_tiles &&
            e.height_tiles >= 1 && e.height_tiles <= largest_height_tiles &&
            e.palette < read.palette_count() &&
            sprite_stride(e) >= e.width_tiles &&
            sprite_stride(e) <= largest_stride_tiles);
  for (const long offset : read.palettes)
    require(offset >= 0 && offset <= largest_catalogue_offset);
  // An atlas's file names: one a sprite, plain names the importer opens.
  require(read.files.empty() || read.files.size() == read.sprites.size());
  for (const std::string &name : read.files)
    require(!name.empty() && name != "." && name != ".." &&
            name.find('/') == std::string::npos);
  catalogue again;
  require(parse_catalogue(format_catalogue(read), again, error));
  require(same(read, again));
  return 0;
}
