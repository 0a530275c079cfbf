#include "edit/image_info.h"

#include <algorithm>
#include <zlib.h>

#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

void count(coverage_count &counts, coverage c) {
  ++(c == coverage::whole  ? counts.whole
     : c == coverage::part ? counts.part
                           : counts.none);
}

} // namespace

coverage_count count_sprite_coverage(const image_layout &layout, int first,
                                     int last, const catalogue &entries) {
  coverage_count counts;
  for (int n = first; n <= last; ++n) {
    const sprite_entry &e = *entries.find(n);
    count(counts, layout.covers(e.rom_offset, sprite_byte_count(e)));
  }
  return counts;
}

coverage_count count_palette_coverage(const image_layout &layout,
                                      const catalogue &entries) {
  coverage_count counts;
  for (const long offset : entries.palettes)
    count(counts, layout.covers(offset, palette_slot_bytes));
  return counts;
}

long catalogue_end(const catalogue &entries) {
  long end = 0;
  for (const sprite_entry &e : entries.sprites)
    end = std::max(end, static_cast<long>(e.rom_offset) + sprite_byte_count(e));
  for (const long offset : entries.palettes)
    end = std::max(end, offset + palette_slot_bytes);
  return end;
}

uint32_t cartridge_crc32_of(const std::vector<uint8_t> &bytes,
                            const image_layout &layout) {
  const std::size_t start = std::min(
      bytes.size(), static_cast<std::size_t>(layout.cartridge_start()));
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data() + start,
                                     static_cast<uInt>(bytes.size() - start)));
}

bool describe_image(const rom_view &rom, image_info &info, std::string &error,
                    const catalogue &entries) {
  uLong whole = crc32(0L, Z_NULL, 0), data = crc32(0L, Z_NULL, 0);
  long at = 0; // file offset of the buffer's first byte
  unsigned char buffer[65536];
  std::size_t n;
  seek_rom(rom.file, rom.layout.shift());
  while ((n = std::fread(buffer, 1, sizeof buffer, rom.file)) > 0) {
    whole = crc32(whole, buffer, static_cast<uInt>(n));
    const long skip = std::max(0L, rom.layout.cartridge_start() - at);
    if (static_cast<long>(n) > skip)
      data = crc32(data, buffer + skip,
                   static_cast<uInt>(static_cast<long>(n) - skip));
    at += static_cast<long>(n);
  }
  if (std::ferror(rom.file) != 0) {
    error = "read error";
    return false;
  }
  image_layout read = rom.layout;
  read.file_size = at;
  info.size = at;
  info.crc32 = static_cast<uint32_t>(whole);
  info.cartridge_crc32 = static_cast<uint32_t>(data);
  info.sprites = count_sprite_coverage(read, 0, entries.count() - 1, entries);
  info.palettes = count_palette_coverage(read, entries);
  return true;
}

} // namespace tilepeek
