// Edits and packed blocks that share image bytes: a palette or a sprite
// outside blocks over a block's packed bytes, and a block moved by --free
// over another block or over an edit, or its pointer rewritten there,
// refused naming both; the bytes a block leaves free, through its room or
// by moving, may be edited.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "edit/blocks.h"
#include "edit/import_plan.h"
#include "files/catalogue_file.h"
#include "files/palette_file.h"
#include "files/png_output.h"
#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/random_image.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tests/support/packed_image.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// What a case edits in the packed image (block 0: 20 bytes at 0x1000,
// no room; block 1: lz5 at 0x2000 with 512 bytes of room and pointers;
// sprite 2: one plain tile at 0x4000): palette 1, added at
// `palette_at` (-1: none), its entry `entry` changed; sprite 1 in block 1
// changed at one pixel or all over, in its room or with no room beyond
// its packed length, so that it moves; and sprite 2 moved to `sprite_at`
// and changed.
enum class block_edit { none, one_pixel, noise_in_place, noise_moved };
struct overlap_case {
  const char *name;
  long palette_at;
  block_edit block;
  long sprite_at; // -1: sprite 2 unchanged
  std::vector<free_range> free;
  const char *refusal;   // "" when the import goes in; P: palette file,
                         // S: sprite 2's picture
  int entry = 1;         // the palette's entry changed
  long pointer_low = -1; // where block 1's split pointer keeps its low byte
};

// The packed image's catalogue as the loader reads it, edited as `c`
// asks, and the files the import reads.
class block_overlap : public testing::TestWithParam<overlap_case> {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(sprites().c_str(), 0700), 0);
    ASSERT_EQ(mkdir(palettes().c_str(), 0700), 0);
  }
  std::string sprites() const { return dir_.file("sprites"); }
  std::string palettes() const { return dir_.file("palettes"); }
  std::string gpl() const { return palettes() + "/palette1.gpl"; }
  std::string picture(int n) const {
    return sprites() + "/000" + std::to_string(n) + ".png";
  }

  catalogue read_entries(const overlap_case &c) const {
    catalogue entries;
    std::string error;
    EXPECT_TRUE(parse_catalogue(made_.catalogue, entries, error)) << error;
    EXPECT_TRUE(resolve_catalogue_addresses(entries, layout(), error)) << error;
    if (c.palette_at >= 0)
      entries.palettes.push_back(c.palette_at);
    if (c.sprite_at >= 0)
      entries.sprites[2].rom_offset = static_cast<uint32_t>(c.sprite_at);
    if (c.block == block_edit::noise_moved)
      entries.blocks[1].room.reset();
    if (c.pointer_low >= 0)
      entries.blocks[1].pointers[1].low = c.pointer_low;
    find_blocks(memory_rom_view(made_.bytes.data(), layout()).view(), entries);
    return entries;
  }
  image_layout layout() const {
    image_layout l{false, static_cast<long>(made_.bytes.size())};
    l.mapping.kind = mapping_kind::lorom;
    return l;
  }

  void write_picture(int n, const catalogue &entries,
                     std::vector<uint8_t> indices) const {
    const memory_rom_view rom(made_.bytes.data(), layout());
    const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
    const rgb_palette colours =
        widen_palette(read_colour_words_at(rom.view().file, 0x8200));
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(encode_indexed_png(append_to(png), e.width_tiles * tile_size,
                                   e.height_tiles * tile_size, indices, colours,
                                   true, error))
        << error;
    write_file(picture(n), png);
  }
  void write_edits(const overlap_case &c, const catalogue &entries) const {
    const memory_rom_view rom(made_.bytes.data(), layout());
    if (c.palette_at >= 0) {
      colour_words words = read_colour_words_at(rom.view().file, c.palette_at);
      words[static_cast<std::size_t>(c.entry)] ^= 0x10;
      const std::string text = format_gpl_palette(1, -1, widen_palette(words));
      write_file(gpl(), {text.begin(), text.end()});
    }
    if (c.block != block_edit::none) {
      std::vector<uint8_t> arrow = picture_indices(packed_arrow);
      arrow[0] = 1;
      const std::vector<uint8_t> noise = make_random_image(3, arrow.size());
      if (c.block == block_edit::noise_in_place ||
          c.block == block_edit::noise_moved)
        for (std::size_t k = 0; k < arrow.size(); ++k)
          arrow[k] = noise[k] & 15;
      write_picture(1, entries, arrow);
    }
    if (c.sprite_at >= 0) {
      std::vector<uint8_t> tile =
          read_sprite_indices(rom.view().file, 2, entries);
      tile[0] = static_cast<uint8_t>((tile[0] + 1) & 15);
      write_picture(2, entries, tile);
    }
  }

  std::string expected(const overlap_case &c) const {
    const std::string line = c.refusal;
    if (line.rfind("P:", 0) == 0)
      return gpl() + line.substr(1);
    return line.rfind("S:", 0) == 0 ? picture(2) + line.substr(1) : line;
  }

  temp_dir dir_;
  const packed_image made_ = make_packed_image();
};

TEST_P(block_overlap, is_refused_naming_both_or_goes_in) {
  const overlap_case &c = GetParam();
  const catalogue entries = read_entries(c);
  write_edits(c, entries);
  import_request request{sprites(), palettes(), entries, c.free};
  import_plan plan;
  std::string error;
  const bool planned =
      plan_import(made_.bytes, layout(), request, 2, plan, error);
  if (*c.refusal != '\0') {
    EXPECT_FALSE(planned);
    EXPECT_EQ(error, expected(c));
    EXPECT_TRUE(plan.edited.empty() && plan.palettes.empty());
    return;
  }
  ASSERT_TRUE(planned) << error;
  // The palette holds its edit, and every block found where the import
  // left it unpacks to what the edits asked.
  EXPECT_EQ(plan.palettes.size(), 1u);
  const auto entry = [&](const std::vector<uint8_t> &bytes) {
    const memory_rom_view rom(bytes.data(), layout());
    return read_colour_words_at(
        rom.view().file, c.palette_at)[static_cast<std::size_t>(c.entry)];
  };
  EXPECT_EQ(entry(plan.edited), entry(made_.bytes) ^ 0x10);
  const memory_rom_view edited(plan.edited.data(), layout());
  catalogue again = entries;
  find_blocks(edited.view(), again);
  for (const block_found &found : again.found)
    EXPECT_TRUE(found.unpacks()) << found.failure;
  EXPECT_EQ(again.found[0].unpacked->bytes(),
            entries.found[0].unpacked->bytes());
  if (c.block != block_edit::none)
    EXPECT_EQ(plan.blocks.size(), 1u);
  else
    EXPECT_EQ(again.found[1].unpacked->bytes(), made_.arrow_block);
}

// Block 1's packed bytes run from 0x2000 to 0x206C (0x6D bytes), and the
// noise packs to 0x88 bytes, so that 0x2080 lies in its room past its
// packed bytes before the noise and in them after, and 0x2100 past both.
// An edit of a palette starts at its entry 1, 2 bytes in.
// clang-format off
const overlap_case overlap_cases[] = {
    {"palette_in_a_block_not_packed_again", 0x1004, block_edit::none, -1, {},
     "P: palette 1 overlaps the packed bytes of block 0 (lz2 at 0x001000) "
     "from 0x001006; writing there would corrupt the block"},
    {"palette_in_a_block_packed_again", 0x2004, block_edit::one_pixel, -1, {},
     "P: palette 1 overlaps block 1 (lz5 at 0x002000) as packed again from "
     "0x002006; the block would be written over it"},
    {"sprite_in_a_block_not_packed_again", -1, block_edit::none, 0x1008, {},
     "S: sprite 2 overlaps the packed bytes of block 0 (lz2 at 0x001000) "
     "from 0x001008; writing there would corrupt the block"},
    {"palette_in_the_room_a_block_grows_into", 0x2080,
     block_edit::noise_in_place, -1, {},
     "P: palette 1 overlaps block 1 (lz5 at 0x002000) as packed again from "
     "0x002082; the block would be written over it"},
    {"block_moved_over_another", -1, block_edit::noise_moved, -1,
     {{0x1000, 0x1400}},
     "block 1 (lz5 at 0x002000) as moved to 0x001000 overlaps the packed "
     "bytes of block 0 (lz2 at 0x001000) from 0x001000; writing there would "
     "corrupt the block"},
    {"block_moved_over_a_palette_edit", 0xA000, block_edit::noise_moved, -1,
     {{0xA000, 0xB000}},
     "P: palette 1 overlaps block 1 (lz5 at 0x002000) as moved to 0x00A000 "
     "from 0x00A002; the block would be written over it"},
    // Block 0 holds 0xF0 at 0x1007, where the pointer's low byte goes.
    {"pointer_of_a_moved_block_in_another", -1, block_edit::noise_moved, -1,
     {{0xA000, 0xB000}},
     "block 1's pointer 1 overlaps the packed bytes of block 0 (lz2 at "
     "0x001000) from 0x001007; writing there would corrupt the block", 1,
     0x1007},
    {"pointer_of_a_moved_block_in_a_palette_edit", 0x3000,
     block_edit::noise_moved, -1, {{0xA000, 0xB000}},
     "P: palette 1 overlaps block 1's pointer 1 at 0x003004; the pointer "
     "would be written over it", 1, 0x3004},
    {"pointer_of_a_moved_block_in_its_new_bytes", -1, block_edit::noise_moved,
     -1, {{0xA000, 0xB000}},
     "block 1's pointer 1 overlaps block 1 (lz5 at 0x002000) as moved to "
     "0x00A000 from 0x00A010; the block would be written over it", 1, 0xA010},
    {"palette_in_a_blocks_room", 0x2080, block_edit::none, -1, {}, ""},
    // Entry 1 is block 0's last two bytes, and stays as it is.
    {"palette_keeping_the_bytes_it_shares_with_a_block", 0x1010,
     block_edit::none, -1, {}, "", 2},
    {"palette_in_a_blocks_room_past_its_repack", 0x2100,
     block_edit::noise_in_place, -1, {}, ""},
    {"palette_in_the_bytes_a_block_moved_from", 0x2004, block_edit::noise_moved,
     -1, {{0xA000, 0xB000}}, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(cases, block_overlap, testing::ValuesIn(overlap_cases),
                         [](const auto &param) { return param.param.name; });

} // namespace
