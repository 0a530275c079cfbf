// What an image holds, as `tilepeek-export info` reports it: its CRC-32s
// and how much of the catalogue lies inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom/catalogue.h"
#include "rom/rom_file.h"

namespace tilepeek {

// How many of a set of byte ranges the file holds wholly, partly or not
// at all (image_layout::covers).
struct coverage_count {
  int whole = 0, part = 0, none = 0;
};

// How sprites `first`..`last` (0 <= first <= last < count) of `entries`
// lie in a file laid out as `layout`. Cannot fail.
coverage_count count_sprite_coverage(const image_layout &layout, int first,
                                     int last, const catalogue &entries);

// How the palettes of `entries`' table lie.
coverage_count count_palette_coverage(const image_layout &layout,
                                      const catalogue &entries);

// One past the last byte any sprite, palette or packed block (as found)
// of `entries` takes, as a catalogue offset: where the catalogue ends in
// an image.
long catalogue_end(const catalogue &entries);

// Why nothing told whether the file laid out as `layout` has a copier
// header (its evidence too_small, banks_only, neither_size or
// both_pairs): "its size fits an image without a copier header, but no
// valid cartridge header says so", and the like for a file too small, of
// neither size, or with valid pairs in both layouts whose sums do not
// tell; "" for a layout its size, a checksum pair or the choice given
// told.
std::string describe_layout_doubt(const image_layout &layout);

// The warning for the file `name` laid out as `layout`: "NAME: REASON;
// read as having one (--header no if not)", "NAME as patched: ..." for
// the image its patches made, or "" when nothing is in doubt.
std::string layout_warning(const std::string &name, bool patched,
                           const image_layout &layout);

// Where the bytes the file laid out as `layout` lacks of a range from
// catalogue offset `offset` lie: "before the start of the image" for one
// that begins before the file (image_layout::before_start), "past the end
// of the image" otherwise.
const char *missing_side(const image_layout &layout, long offset);

struct image_info {
  long size = 0;                // bytes read, which the CRCs cover
  uint32_t crc32 = 0;           // of the file as it is on disk
  uint32_t cartridge_crc32 = 0; // of the file less its copier header
  // image_layout::has_header_and_data of the bytes read: cartridge_crc32
  // covers less than crc32 does.
  bool has_header_and_data = false;
  coverage_count sprites, palettes;
};

// The CRC-32 of `bytes`, a file laid out as `layout`, less its copier
// header: what a catalogue's "image" names. Cannot fail.
uint32_t cartridge_crc32_of(const std::vector<uint8_t> &bytes,
                            const image_layout &layout);

// Reads the whole file behind `rom`'s stream (read_rom_block, 1 MiB at a
// time) for its CRC-32s, and counts the coverage of the whole catalogue
// `entries` in what was read: a file whose size on disk says nothing
// (/proc's say 0) is described by its bytes. Reads no more than `limit`
// bytes and one: a file that goes on past `limit` fails ("it goes on past
// N bytes"), as does a failed read (the system's reason).
bool describe_image(const rom_view &rom, std::size_t limit, image_info &info,
                    std::string &error, const catalogue &entries);

} // namespace tilepeek
