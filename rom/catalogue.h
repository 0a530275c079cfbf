// The sprite catalogue: where each sprite lies in the ROM image, its size
// in tiles and its palette. The image carries no directory of its own, so
// a catalogue is the whole of that knowledge: the built-in one describes
// the game's 1144 sprites; others come from catalogue files.
#pragma once

#include <cstdint>
#include <memory>

#include <optional>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "rom/palette.h"
#include "rom/snes_address.h"
#include "rom/tile_format.h"

namespace tilepeek {

// One sprite of the catalogue. Tile (c, r) of it lies at rom_offset (in a
// packed block: block_offset) + B * (c + stride * r), B the format's bytes a
// tile and stride sprite_stride(e): as video memory lays out an object drawn
// from a sheet of tiles (a 2x2 object of a 16-tile-wide sheet has stride 16).
struct sprite_entry {
  uint32_t rom_offset;  // file offset of the first tile, copier header included
  uint8_t width_tiles;  // 8x8 tiles across, 1..8
  uint8_t height_tiles; // 8x8 tiles down, 1..10
  uint8_t palette;      // palette number, an index into the palette table
  tile_format format = tile_format::bpp4;
  // Tiles from the start of one row of the sprite to the start of the
  // next, width_tiles..256; 0 means width_tiles, the rows end to end.
  uint16_t stride_tiles = 0;
  // The packed block its tiles lie in (an index into the catalogue's
  // blocks), -1 for none; then block_offset counts from the block's first
  // unpacked byte and rom_offset is not used.
  int32_t block = -1;
  uint32_t block_offset = 0;

  bool in_block() const { return block >= 0; }
};

constexpr int catalogue_size = 1144; // catalogue numbers 0..1143
constexpr int largest_stride_tiles = 256;

// Tiles between the starts of two rows of sprite `e`.
constexpr int sprite_stride(const sprite_entry &e) {
  return e.stride_tiles == 0 ? e.width_tiles : e.stride_tiles;
}

// Bytes of one tile of sprite `e`'s format.
constexpr int sprite_tile_bytes(const sprite_entry &e) {
  return facts_of(e.format).bytes;
}

// How many bytes of the image sprite `e` spans: from its first byte to the
// end of its last tile, so a strided sprite's span takes in the bytes
// between its rows that are not its own.
constexpr long sprite_byte_count(const sprite_entry &e) {
  if (e.width_tiles == 0 || e.height_tiles == 0)
    return 0;
  return static_cast<long>(sprite_tile_bytes(e)) *
         (static_cast<long>(sprite_stride(e)) * (e.height_tiles - 1) +
          e.width_tiles);
}

// The catalogue's sprites use palette numbers 0..5 (of the seven the slot
// table knows); the run table's test checks it.
constexpr int builtin_palette_count = 6;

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

class memory_rom;

// How a game keeps the place of a packed block: `long`, the three bytes of
// its SNES address at `at`, low byte first; `split`, one byte each at
// `low`, `high` and `bank`, as games keep tables of them; `short`, the two
// bytes of the address within its bank at `at`, low byte first, the bank
// the one the block stays in. Every place is a catalogue offset.
enum class pointer_form : uint8_t { long_address, short_address, split };

struct block_pointer {
  pointer_form form = pointer_form::long_address;
  long at = 0;                      // long, short
  long low = 0, high = 0, bank = 0; // split
};

// A packed block of the catalogue: where it is (at rom_offset, or through
// its first pointer), its compression, and how many bytes it may fill
// where it is (its packed length as found when the catalogue does not say).
struct packed_block {
  std::optional<long> rom_offset; // catalogue offset; optional with pointers
  compression format = compression::lz2;
  std::optional<long> room;
  std::vector<block_pointer> pointers;
};

// A block as the loader found it in an image: the catalogue offset it was
// unpacked from (-1 where it has none), the packed bytes it took, why it
// did not unpack ("" when it did), and its unpacked bytes as a stream the
// decoders read (none where it failed: its sprites read as past the end
// of an image).
struct block_found {
  long packed_offset = -1;
  std::size_t packed_length = 0;
  std::string failure;
  std::shared_ptr<const memory_rom> unpacked;

  bool unpacks() const { return failure.empty(); }
};

// An offset a catalogue file gives as an SNES address, read to a
// catalogue offset once the image's mapping is known: sprite `sprite`'s
// rom_offset, (sprite -1) palette `palette`'s, or (both -1) packed block
// `block`'s.
struct catalogue_address {
  int sprite = -1, palette = -1;
  uint32_t address = 0;
  int block = -1;
};

// A catalogue as the programs pass it down: its sprites, numbered by
// their place, and its palettes, each the catalogue offset of 32 bytes of
// 16 BGR555 words. Offsets count the 512-byte copier header whether or not
// an image has one (rom/layout maps them to the file).
struct catalogue {
  std::string name; // "" when it has none
  std::string file; // the file it was read from; "" for the built-in one
  std::vector<sprite_entry> sprites; // 1..largest_catalogue_sprites
  palette_table palettes;            // 1..largest_catalogue_palettes
  // Each sprite's picture in an export atlas ("file"), one a sprite; empty
  // for other catalogues.
  std::vector<std::string> files;
  // The image it describes, without copier header, when it says so.
  bool names_image = false;
  long image_size = 0;
  uint32_t image_crc32 = 0;
  // Its packed blocks, and each as found in the image in use (the loader
  // fills it, one a block; empty before).
  std::vector<packed_block> blocks;
  std::vector<block_found> found;

  // The mapping the catalogue file names, if it does ("mapping").
  std::optional<mapping_kind> mapping;
  // Offsets it gives as addresses, not yet read (their entries hold 0).
  std::vector<catalogue_address> addresses;

  int count() const { return static_cast<int>(sprites.size()); }
  int palette_count() const { return static_cast<int>(palettes.size()); }
  // The entry for number `number`, or nullptr outside 0..count()-1.
  const sprite_entry *find(int number) const {
    return number < 0 || number >= count()
               ? nullptr
               : &sprites[static_cast<std::size_t>(number)];
  }
  // Block `number` as found, or nullptr outside found's entries.
  const block_found *found_block(int number) const {
    return number < 0 || number >= static_cast<int>(found.size())
               ? nullptr
               : &found[static_cast<std::size_t>(number)];
  }
  // The catalogue offset of palette `palette`, or -1 outside the table.
  long palette_offset(int palette) const {
    return palette < 0 || palette >= palette_count()
               ? -1
               : palettes[static_cast<std::size_t>(palette)];
  }
};

// Limits of every catalogue: a sprite fits the 64x80-pixel canvas every
// view has; sprite numbers fit 16 bits, palette numbers 8.
constexpr int largest_width_tiles = 8;
constexpr int largest_height_tiles = 10;
constexpr int largest_catalogue_sprites = 65536;
constexpr int largest_catalogue_palettes = 256;

// The built-in catalogue as a value: the 1144 entries of find_sprite_entry
// and the slots of palette numbers 0..5, the ones its sprites use. Built
// once, on the first call, on any thread. Cannot fail.
const catalogue &builtin_catalogue();

// For each palette of `entries`, how many colours it is read with: as many
// as the largest format among the sprites that use it has, 16 (a 4bpp
// palette, as every palette was before formats) for one that none uses.
std::vector<int> palette_widths(const catalogue &entries);

// The most digits any of `entries`' numbers has, at least 4: how wide the
// labels and the sprite file names of the catalogue are.
int number_digits(const catalogue &entries);

} // namespace tilepeek
