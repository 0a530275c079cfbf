// The sprite catalogue: where each of the game's 1144 sprites lies in the
// ROM image, its size in tiles and its palette number. The image carries no
// directory of its own, so this table is the whole of that knowledge.
#pragma once

#include <cstdint>

namespace tilepeek {

// One sprite of the catalogue.
struct sprite_entry {
  uint32_t rom_offset;  // file offset of the first tile, copier header included
  uint8_t width_tiles;  // 8x8 tiles across, 1..8
  uint8_t height_tiles; // 8x8 tiles down, 1..10
  uint8_t palette;      // palette number, an index into palette_slot_table
};

constexpr int catalogue_size = 1144; // catalogue numbers 0..1143

// How many bytes of the image sprite `e` takes: 32 a tile (4 bit planes of
// 8 rows), its tiles end to end.
constexpr long sprite_byte_count(const sprite_entry &e) {
  return 32L * e.width_tiles * e.height_tiles;
}

// The catalogue's sprites use palette numbers 0..5 (of the seven the slot
// table knows); the run table's test checks it.
constexpr int catalogue_palette_count = 6;

// A run of consecutive catalogue numbers sharing size and palette; the run
// ends where the next one begins. rom_offset is the run's first sprite as
// the catalogue lists it, kept to check the layout rule against.
struct catalogue_run {
  uint16_t first;
  uint32_t rom_offset;
  uint8_t width_tiles;
  uint8_t height_tiles;
  uint8_t palette;
};

constexpr int catalogue_run_count = 184;
extern const catalogue_run catalogue_runs[catalogue_run_count];

// Sprites the layout rule starts 576 bytes (0x240) after the end of the
// sprite before them instead of right after it.
constexpr int catalogue_gap_bytes = 0x240;
constexpr int catalogue_gap_sprites[] = {107, 1100};

// Writes all 1144 entries of `catalogue` from the run table and the layout
// rule: sprite 0 at 0x110200, every other sprite right after the bytes of
// the one before it (width * height * 32), but for the gap sprites. Cannot
// fail.
void build_catalogue(sprite_entry (&catalogue)[catalogue_size]);

// Returns the entry for catalogue number `index` (0..1143), building
// the table first on the first call (rom/catalogue_table.h). Returns nullptr
// for any other index, without building anything.
const sprite_entry *find_sprite_entry(int index);

} // namespace tilepeek
