// An image that keeps sprites in packed blocks, and the catalogue naming
// them: one block a hand-made lz2 vector, one packed by pack_block (lz5),
// and, when asked, one that does not unpack and a sprite past its block's
// end. For the tests of every floor that reads sprites from blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilepeek {

// The image is 64 KiB behind a copier header, read under lorom (the
// catalogue's "mapping"), random bytes but for:
// the palette at 0x8200; block 0 (lz2, 20 bytes) at 0x1000, unpacking to
// the one tile of packed_triangle; block 1 (lz5) at 0x2000, unpacking to
// 0x40 bytes of 0x11 then the 2x2 tiles of packed_arrow from 0x40, then
// 0x20 bytes of 0x11, its rom_offset given as an SNES address, with the
// pointers below; a plain sprite of 1x1 tile at 0x4000. Broken, it
// also has block 2 (lz2) at 0x3000, which copies from bytes not written.
// Sprites: 0 in block 0 from 0; 1 in block 1 from 0x40; 2 at 0x4000;
// broken, 3 in block 2 and 4 in block 0 from 0x20, past its end.
struct packed_image {
  std::vector<uint8_t> bytes;
  std::string catalogue; // its catalogue file's text
  std::size_t arrow_packed_length = 0;
  std::vector<uint8_t> arrow_block; // block 1 unpacked
};
packed_image make_packed_image(bool broken = false);

constexpr long packed_block_0_at = 0x1000, packed_block_1_at = 0x2000,
               packed_block_2_at = 0x3000;
// Block 1's pointers: a long one, a split one, and broken, a short one
// that points 0x100 bytes past the block.
constexpr long packed_pointer_long = 0x5000, packed_pointer_low = 0x5010,
               packed_pointer_high = 0x5020, packed_pointer_bank = 0x5030,
               packed_pointer_short = 0x5040;

// The lorom SNES address of catalogue offset `offset` (copier header
// counted), as the catalogue's mapping reads it.
uint32_t lorom_address(long offset);
// Writes the long pointer to `offset` at `at`.
void put_long_pointer(std::vector<uint8_t> &image, long at, long offset);

// Block 1's unpacked bytes: `lead` bytes of 0x11 (0x40 as made), the
// arrow's 2x2 tiles, its top-left pixel 1 when `edited`, then 0x20 bytes
// of 0x11; and the same packed by pack_block as lz5.
std::vector<uint8_t> arrow_block_bytes(long lead = 0x40, bool edited = false);
std::vector<uint8_t> packed_arrow_block(long lead = 0x40, bool edited = false);
// Block 1's long and split pointers rewritten to SNES address `address`.
void point_block_1_at(std::vector<uint8_t> &image, uint32_t address);

// The 20 bytes of block 0: a literal of the first 16 bytes (planes 0 and 1
// of the eight rows), a fill of 16 zero bytes (planes 2 and 3), the end.
extern const std::vector<uint8_t> packed_triangle_vector;

// The sprites' pictures, a hex digit a pixel.
extern const std::vector<std::string> packed_triangle; // 8x8
extern const std::vector<std::string> packed_arrow;    // 16x16

// A picture's rows as the colour indices read_sprite_indices gives.
std::vector<uint8_t> picture_indices(const std::vector<std::string> &rows);

} // namespace tilepeek
