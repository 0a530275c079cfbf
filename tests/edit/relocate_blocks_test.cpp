// relocate over packed blocks: the image of make_packed_image and hacks
// of it that move block 1 (its pointers rewritten), edit it in place,
// or point it at garbage; each block followed through its first pointer,
// and the arrow sprite in it placed within its unpacked bytes.
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "edit/relocate.h"
#include "files/catalogue_file.h"
#include "rom/random_image.h"
#include "tests/support/packed_image.h"

using namespace tilepeek;

namespace {

// The image as its catalogue's "mapping" reads it.
image_layout lorom_layout(const std::vector<uint8_t> &bytes) {
  image_layout layout;
  layout.file_size = static_cast<long>(bytes.size());
  layout.mapping.kind = mapping_kind::lorom;
  return layout;
}

catalogue catalogue_of(const packed_image &made) {
  catalogue entries;
  std::string error;
  if (!parse_catalogue(made.catalogue, entries, error) ||
      !resolve_catalogue_addresses(entries, lorom_layout(made.bytes), error))
    throw std::runtime_error(error);
  return entries;
}

void put(std::vector<uint8_t> &image, long at,
         const std::vector<uint8_t> &bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + at);
}

// Block 1 moved to 0xA000 (bank 1) as `packed`, its old place noise.
void move_block_1(std::vector<uint8_t> &hack,
                  const std::vector<uint8_t> &packed) {
  put(hack, packed_block_1_at, make_random_image(9, 0x100));
  put(hack, 0xA000, packed);
  point_block_1_at(hack, lorom_address(0xA000));
}

// A copy (lz5 command 4, one byte) from 0x0010, with nothing written.
const std::vector<uint8_t> garbage = {0x80, 0x10, 0x00, 0xFF};

struct block_case {
  const char *name;
  void (*make)(std::vector<uint8_t> &hack);
  relocation block_kind;
  long block_at;       // where the hack holds block 1; -1: nowhere
  long written_offset; // block 1's rom_offset in the hack's catalogue
  relocation arrow_kind;
  long arrow_at;     // the arrow's block_offset in the hack's catalogue
  const char *lines; // the report past its first line
};

const char counts_unchanged[] =
    "sprites: 3 unchanged, 0 edited in place, 0 moved, 0 moved and edited, "
    "0 ambiguous, 0 blank, 0 missing; palettes: 1 unchanged, 0 moved, 0 "
    "ambiguous, 0 blank, 0 missing; blocks: 2 unchanged, 0 edited in place, "
    "0 moved, 0 moved and edited, 0 missing\n";

const block_case block_cases[] = {
    {"untouched", [](std::vector<uint8_t> &) {}, relocation::unchanged, 0x2000,
     0x2000, relocation::unchanged, 0x40, ""},
    {"moved_with_its_pointers_rewritten",
     [](std::vector<uint8_t> &hack) {
       move_block_1(hack, packed_arrow_block());
     },
     relocation::moved, 0xA000, 0xA000, relocation::unchanged, 0x40,
     "block 1: moved, 0x002000 ($00:9E00) -> 0x00A000 ($01:9E00)\n"},
    {"moved_with_the_arrow_further_in",
     [](std::vector<uint8_t> &hack) {
       move_block_1(hack, packed_arrow_block(0x60));
     },
     relocation::moved_and_edited, 0xA000, 0xA000, relocation::moved, 0x60,
     "sprite 1: moved, 0x000040 -> 0x000060 in block 1\n"
     "block 1: moved and edited, 0x002000 ($00:9E00) -> 0x00A000 ($01:9E00) "
     "(unpacks to 256 bytes, 224 before)\n"},
    {"edited_in_place",
     [](std::vector<uint8_t> &hack) {
       put(hack, packed_block_1_at, packed_arrow_block(0x40, true));
     },
     relocation::edited_in_place, 0x2000, 0x2000, relocation::edited_in_place,
     0x40,
     "sprite 1: edited in place at 0x000040 in block 1 (3 of 4 tiles the "
     "same)\n"
     "block 1: edited in place at 0x002000 ($00:9E00) (1 of 224 unpacked "
     "bytes changed)\n"},
    {"pointed_at_garbage",
     [](std::vector<uint8_t> &hack) {
       put(hack, 0x6000, garbage);
       point_block_1_at(hack, lorom_address(0x6000));
     },
     relocation::missing, 0x6000, 0x2000, relocation::missing, 0x40,
     "sprite 1: missing at 0x000040 in block 1\n"
     "block 1: missing, pointer 0 points to 0x006000 ($00:DE00), where it "
     "does not unpack: at packed byte 0x0000: copy from 0x0010, beyond the "
     "0x0000 bytes written\n"},
    {"pointed_outside_the_rom",
     [](std::vector<uint8_t> &hack) { point_block_1_at(hack, 0x7E8000); },
     relocation::missing, -1, 0x2000, relocation::missing, 0x40,
     "sprite 1: missing at 0x000040 in block 1\n"
     "block 1: missing, pointer 0: $7E:8000 lies in no ROM under lorom\n"},
};

class relocate_blocks : public testing::TestWithParam<block_case> {};

// Block 0 (no pointers), its sprite 0, the plain sprite 2 and the palette
// stay unchanged whatever happens to block 1; block 1 is found where its
// pointer points, its arrow placed within it, and the report says so.
TEST_P(relocate_blocks, follows_the_pointer_and_places_the_sprite_inside) {
  const block_case &c = GetParam();
  const packed_image made = make_packed_image();
  const catalogue entries = catalogue_of(made);
  std::vector<uint8_t> hack = made.bytes;
  c.make(hack);
  const relocation_result found = relocate_catalogue(
      made.bytes, lorom_layout(made.bytes), hack, lorom_layout(hack), entries);
  ASSERT_EQ(found.blocks.size(), 2u);
  EXPECT_EQ(found.blocks[0].kind, relocation::unchanged);
  EXPECT_EQ(found.blocks[1].kind, c.block_kind);
  EXPECT_EQ(found.blocks[1].clean_offset, packed_block_1_at);
  EXPECT_EQ(found.blocks[1].offset, c.block_at);
  EXPECT_EQ(found.hack.blocks[1].rom_offset, c.written_offset);
  EXPECT_EQ(found.hack.blocks[1].pointers.size(), 2u);
  ASSERT_EQ(found.sprites.size(), 3u);
  EXPECT_EQ(found.sprites[0].kind, relocation::unchanged);
  EXPECT_EQ(found.sprites[1].kind, c.arrow_kind);
  EXPECT_EQ(found.sprites[1].offset, c.arrow_at);
  EXPECT_EQ(found.hack.sprites[1].block, 1);
  EXPECT_EQ(found.hack.sprites[1].block_offset,
            static_cast<uint32_t>(c.arrow_at));
  EXPECT_EQ(found.sprites[2].kind, relocation::unchanged);
  EXPECT_EQ(found.hack.sprites[2].rom_offset, 0x4000u);
  const std::string report = describe_relocation(
      found, entries, lorom_layout(made.bytes), lorom_layout(hack));
  const std::string rest = report.substr(report.find('\n') + 1);
  EXPECT_EQ(rest, c.lines);
  if (c.block_kind == relocation::unchanged) {
    EXPECT_EQ(report, counts_unchanged);
  }
}

INSTANTIATE_TEST_SUITE_P(rows, relocate_blocks, testing::ValuesIn(block_cases),
                         [](const auto &row) { return row.param.name; });

// A block that does not unpack in the clean image keeps its sprites as
// they were, missing; a sprite past its block's end there reads as 0xFF
// bytes, blank, and is kept too.
TEST(relocate_blocks, a_block_broken_in_the_clean_image_keeps_its_sprites) {
  const packed_image made = make_packed_image(true);
  const catalogue entries = catalogue_of(made);
  const relocation_result found =
      relocate_catalogue(made.bytes, lorom_layout(made.bytes), made.bytes,
                         lorom_layout(made.bytes), entries);
  ASSERT_EQ(found.blocks.size(), 3u);
  EXPECT_EQ(found.blocks[2].kind, relocation::missing);
  EXPECT_TRUE(found.blocks[2].failed_in_clean);
  ASSERT_EQ(found.sprites.size(), 5u);
  EXPECT_EQ(found.sprites[3].kind, relocation::missing);
  EXPECT_EQ(found.sprites[4].kind, relocation::blank);
  EXPECT_EQ(found.hack.sprites[4].block_offset, 0x20u);
  const std::string report = describe_relocation(
      found, entries, lorom_layout(made.bytes), lorom_layout(made.bytes));
  EXPECT_EQ(report.substr(report.find('\n') + 1),
            "sprite 3: missing at 0x000000 in block 2\n"
            "sprite 4: blank at 0x000020 in block 0\n"
            "block 2: missing, in the clean image at 0x003000 ($00:AE00), "
            "where it does not unpack: at packed byte 0x0000: copy from "
            "0x0010, beyond the 0x0000 bytes written\n");
}

// With every sprite in a block, the image's pass has none to look for,
// and the palettes are still found.
TEST(relocate_blocks, a_catalogue_of_block_sprites_alone) {
  const packed_image made = make_packed_image();
  catalogue entries = catalogue_of(made);
  entries.sprites.pop_back(); // sprite 2, the one outside blocks
  std::vector<uint8_t> hack = made.bytes;
  move_block_1(hack, packed_arrow_block());
  const relocation_result found = relocate_catalogue(
      made.bytes, lorom_layout(made.bytes), hack, lorom_layout(hack), entries);
  ASSERT_EQ(found.sprites.size(), 2u);
  EXPECT_EQ(found.sprites[0].kind, relocation::unchanged);
  EXPECT_EQ(found.sprites[1].kind, relocation::unchanged);
  EXPECT_EQ(found.blocks[1].kind, relocation::moved);
  ASSERT_EQ(found.palettes.size(), 1u);
  EXPECT_EQ(found.palettes[0].kind, relocation::unchanged);
}

} // namespace
