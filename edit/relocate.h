// Where a hack keeps the sprites and palettes of a clean image: every
// tile of the catalogue looked for at every byte offset of the hack in one
// pass of a rolling hash, and each sprite classed by what was found; the
// packed blocks followed through their pointers, and the sprites in them
// looked for within their unpacked bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom/catalogue.h"
#include "rom/layout.h"

namespace tilepeek {

// What became of a sprite or palette, tested in this order: blank, then
// unchanged, then a whole match (moved or ambiguous), then edited in
// place, then moved and edited; missing when none holds.
enum class relocation {
  blank,            // every byte one value: cannot be placed, kept
  unchanged,        // the same bytes at the same offset
  moved,            // all its bytes at one new offset
  ambiguous,        // whole at several offsets: the nearest taken
  edited_in_place,  // at the same offset, at least half its tiles the same
  moved_and_edited, // at least half its tiles at one new offset, in place
  missing,          // none of these: kept where it was; the last
};
// How many classes there are, for tables indexed by class.
constexpr int relocation_kinds = static_cast<int>(relocation::missing) + 1;

// The class's name as reports and catalogue files give it ("edited in
// place").
const char *relocation_name(relocation kind);

// Whole places listed at most for one sprite or palette; the others are
// counted.
constexpr int listed_places = 16;

struct found_at {
  relocation kind = relocation::missing;
  long offset = 0; // catalogue offset in the hack
  // Ambiguous: the lowest listed_places other whole places, ascending.
  std::vector<long> also_at;
  int tiles_same = 0;     // tiles matching at `offset` (sprites only)
  long also_at_count = 0; // ambiguous: every other whole place
};

// What became of a packed block of the catalogue, found in each image as
// the loader finds it (locate_block, find_block of edit/blocks.h):
// unchanged or moved when it unpacks to the same bytes, edited in place
// or moved and edited when it unpacks to others, missing when it does not
// unpack in one of the two (its first pointer reading to no byte among
// the reasons).
struct block_found_at {
  relocation kind = relocation::missing;
  // Catalogue offsets where each image holds it; -1 where its first
  // pointer reads to no byte there.
  long clean_offset = -1, offset = -1;
  // Missing: why, as the loader says it ("pointer 0: ..." where it has no
  // offset, else the reason it does not unpack there).
  std::string failure;
  bool failed_in_clean = false;  // missing because the clean image fails
  long clean_size = 0, size = 0; // bytes unpacked in each
  long bytes_changed = 0;        // of the bytes both unpack to
};

struct relocation_result {
  catalogue hack;                     // the clean catalogue at the new offsets
  std::vector<found_at> sprites;      // one a sprite, by number
  std::vector<found_at> palettes;     // one a palette, by number
  std::vector<block_found_at> blocks; // one a packed block, by number
};

// Finds each sprite and palette of `entries` as the clean image `clean`
// (laid out as `clean_layout`; bytes past its end read as 0xFF) holds it,
// in `hack` (laid out as `hack_layout`). Tiles are compared 32 bytes at a
// time at any byte offset of the hack; a palette matches with all 32 bytes
// or, where only entry 0 differs, with entries 1 to 15. A sprite made only
// of tiles of one value each is looked for at its own offset alone, and so
// is one whose rarest tiles the hack holds past the bounds on the work. No
// match starts inside a copier header. Sprites from different offsets of
// `clean` never share a new offset (but blank and missing ones kept at
// their own), and an edited one never cuts into a sprite placed before it
// but as the two overlap in `clean`. Costs one pass over the hack and work
// past it bounded whatever the hack holds.
// Each packed block of `entries` is found in both images through its
// first pointer (else at its rom_offset) and unpacked; the hack's
// catalogue gives one that unpacks there its offset in the hack, its
// pointers as they are.
// A sprite in a block is looked for as above but in the block's bytes
// unpacked from the hack, against those unpacked from `clean`, its
// found_at offset its block_offset; the sprites of a block that does not
// unpack in one of the two images are missing, kept as they were. Sprites
// outside blocks are placed as though the catalogue had no blocks. Throws
// std::bad_alloc when out of memory.
relocation_result relocate_catalogue(const std::vector<uint8_t> &clean,
                                     const image_layout &clean_layout,
                                     const std::vector<uint8_t> &hack,
                                     const image_layout &hack_layout,
                                     const catalogue &entries);

// relocate_catalogue for sprites that all lie in the image: every sprite
// of `entries` looked for by its rom_offset, its blocks not read.
relocation_result relocate_image_sprites(const std::vector<uint8_t> &clean,
                                         const image_layout &clean_layout,
                                         const std::vector<uint8_t> &hack,
                                         const image_layout &hack_layout,
                                         const catalogue &entries);

// The report: one line counting each class of sprite and of palette (and
// of block, where the catalogue has blocks), then one line for each
// sprite, palette and block that is not unchanged, in number order, each
// offset with its SNES address where the layout it lies in
// (`clean_layout` for the old ones, `hack_layout` for the found ones) has
// one: "0x110200 ($A2:8000)"; a sprite in a block by its offsets in the
// block ("0x000040 in block 1"). Each line ends in '\n'.
std::string describe_relocation(const relocation_result &result,
                                const catalogue &entries,
                                const image_layout &clean_layout = {},
                                const image_layout &hack_layout = {});

// The rolling hash relocate_catalogue runs over the hack, over every
// window of 30 bytes of `bytes`, all summed: the floor its benchmark
// measures against.
uint64_t hash_every_window(const std::vector<uint8_t> &bytes);

} // namespace tilepeek
