/*
 * Measures an image against a catalogue and words what its layout leaves in doubt. describe_image
 * drives the rest: it reads the stream block by block, feeds two running CRCs, then hands a layout
 * corrected to the size read to the two coverage counters. Those ask the layout about one byte
 * range at a time and share a small tally helper. The remaining functions are independent of that
 * path and work from a layout, a catalogue or bytes in memory. No state is kept between calls.
 */
#include "edit/image_info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

// The conditional picks the field itself, not a copy of it, so the increment lands in `counts`.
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
    // The result of find is dereferenced unchecked, so each number in the range must exist in
    // `entries`.
    const sprite_entry &e = *entries.find(n);
    count(counts, sprite_coverage(layout, e, entries));
  }
  return counts;
}

coverage_count count_palette_coverage(const image_layout &layout,
                                      const catalogue &entries) {
  coverage_count counts;
  // A palette's width is a number of colours at two bytes each: 16 colours make a range of 32
  // bytes, 256 make 512.
  const std::vector<int> widths = palette_widths(entries);
  for (int p = 0; p < entries.palette_count(); ++p)
    count(counts, layout.covers(entries.palette_offset(p),
                                2L * widths[static_cast<std::size_t>(p)]));
  return counts;
}

long catalogue_end(const catalogue &entries) {
  long end = 0;
  // Sprites in a packed block are skipped here, and the block's packed bytes are counted below
  // instead. Ends are exclusive: a sprite of 128 bytes at 0x1000 gives 0x1080.
  for (const sprite_entry &e : entries.sprites)
    if (!e.in_block())
      end =
          std::max(end, static_cast<long>(e.rom_offset) + sprite_byte_count(e));
  for (const block_found &found : entries.found)
    end = std::max(end, found.packed_offset +
                            static_cast<long>(found.packed_length));
  const std::vector<int> widths = palette_widths(entries);
  for (int p = 0; p < entries.palette_count(); ++p)
    end = std::max(end, entries.palette_offset(p) +
                            2L * widths[static_cast<std::size_t>(p)]);
  return end;
}

const char *missing_side(const image_layout &layout, long offset) {
  return layout.before_start(offset) ? "before the start of the image"
                                     : "past the end of the image";
}

std::string describe_layout_doubt(const image_layout &layout) {
  const std::string size = std::to_string(layout.file_size) +
                           (layout.file_size == 1 ? " byte" : " bytes");
  switch (layout.evidence) {
  case header_evidence::too_small:
    return "it is too small to hold a cartridge header (" + size +
           ", less than a 32 KiB bank), so nothing says whether it has a "
           "copier header";
  case header_evidence::banks_only:
    return "its size fits an image without a copier header, but no valid "
           "cartridge header says so";
  case header_evidence::neither_size:
    return "its size (" + size +
           ") fits neither an image with a copier header nor one without, "
           "and no valid cartridge header says which it is";
  case header_evidence::both_pairs:
    return "valid cartridge headers stand both where an image without a "
           "copier header has one and 512 bytes later, and neither's "
           "checksum is the image's sum";
  // These kinds of evidence settle the layout, so they fall through to the empty string, which
  // layout_warning takes as no doubt.
  case header_evidence::chosen:
  case header_evidence::header_size:
  case header_evidence::checksum_found:
  case header_evidence::checksum_sum:
    break;
  }
  return "";
}

std::string layout_warning(const std::string &name, bool patched,
                           const image_layout &layout) {
  const std::string doubt = describe_layout_doubt(layout);
  if (doubt.empty())
    return "";
  return name + (patched ? " as patched" : "") + ": " + doubt +
         "; read as having one (--header no if not)";
}

uint32_t cartridge_crc32_of(const std::vector<uint8_t> &bytes,
                            const image_layout &layout) {
  // Clamped so that a file shorter than its copier header gives the CRC of no bytes, which is 0,
  // rather than a start past the end.
  const std::size_t start = std::min(
      bytes.size(), static_cast<std::size_t>(layout.cartridge_start()));
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data() + start,
                                     static_cast<uInt>(bytes.size() - start)));
}

bool describe_image(const rom_view &rom, std::size_t limit, image_info &info,
                    std::string &error, const catalogue &entries) {
  uLong whole = crc32(0L, Z_NULL, 0), data = crc32(0L, Z_NULL, 0);
  // Large blocks, so that the system calls cost little beside the CRC.
  constexpr std::size_t block = std::size_t{1} << 20;
  std::vector<uint8_t> buffer(block);
  long at = 0; // file offset of the buffer's first byte
  // `at` is at most `limit` at the top of each pass, so `want` is at least 1 and a read of 0 bytes
  // means the end. With a limit of 100, a file of exactly 100 bytes passes, while the 101st byte
  // of a longer one makes it fail.
  for (;;) {
    // No more than the limit and one byte, to tell a file that goes on.
    const std::size_t want =
        std::min(block, limit + 1 - static_cast<std::size_t>(at));
    const long n = read_rom_block(rom.file, rom.layout.catalogue_offset(at),
                                  buffer.data(), want);
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0)
      break;
    if (static_cast<std::size_t>(at + n) > limit) {
      error = "it goes on past " + std::to_string(limit) + " bytes";
      return false;
    }
    whole = crc32(whole, buffer.data(), static_cast<uInt>(n));
    // What is left of the copier header in this block: with a 512-byte header, 512 in the first
    // full block and 0 afterwards. A short read that ends inside the header adds nothing to
    // `data`.
    const long skip = std::max(0L, rom.layout.cartridge_start() - at);
    if (n > skip)
      data = crc32(data, buffer.data() + skip, static_cast<uInt>(n - skip));
    at += n;
  }
  // Coverage must be judged by the bytes read, so a copy of the layout gets that size. `info` is
  // written from here on, so a failure leaves it as it was.
  image_layout read = rom.layout;
  read.file_size = at;
  info.size = at;
  info.has_header_and_data = read.has_header_and_data();
  info.crc32 = static_cast<uint32_t>(whole);
  info.cartridge_crc32 = static_cast<uint32_t>(data);
  info.sprites = count_sprite_coverage(read, 0, entries.count() - 1, entries);
  info.palettes = count_palette_coverage(read, entries);
  return true;
}

} // namespace tilepeek
