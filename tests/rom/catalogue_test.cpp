/*
 * Checks the sprite table that build_catalogue expands from a shorter list of runs, and the lookup
 * that builds the shared table on first use. Tests of the layout work on private copies held by
 * built_catalogue, while those of the lookup go through find_sprite_entry to sprite_catalogue. The
 * first-lookup test spoils that shared table and sets catalogue_pending itself, so its steps
 * depend on their order and it must leave the table whole for later tests in the same process.
 */
#include "rom/catalogue.h"
#include "rom/catalogue_table.h"
#include "rom/palette.h"

#include <gtest/gtest.h>
#include <map>
#include <utility>

using namespace tilepeek;

namespace {

struct built_catalogue {
  sprite_entry entries[catalogue_size];
  built_catalogue() { build_catalogue(entries); }
};

// Exclusive end of run r. The last run has no successor to read a start from, so it ends at
// catalogue_size.
int run_end(int r) {
  return r + 1 < catalogue_run_count ? catalogue_runs[r + 1].first
                                     : catalogue_size;
}

TEST(catalogue, layout_rule_reproduces_every_runs_listed_offset) {
  const built_catalogue built;
  for (int r = 0; r < catalogue_run_count; ++r) {
    const catalogue_run &run = catalogue_runs[r];
    // Only the first sprite is compared, as a run lists one offset; its shape and palette hold for
    // each sprite up to run_end.
    EXPECT_EQ(built.entries[run.first].rom_offset, run.rom_offset)
        << "run starting at sprite " << run.first;
    for (int n = run.first; n < run_end(r); ++n) {
      EXPECT_EQ(built.entries[n].width_tiles, run.width_tiles) << n;
      EXPECT_EQ(built.entries[n].height_tiles, run.height_tiles) << n;
      EXPECT_EQ(built.entries[n].palette, run.palette) << n;
    }
  }
}

TEST(catalogue, documented_totals) {
  const built_catalogue built;
  std::map<std::pair<int, int>, int> shapes;
  int palette_zero = 0;
  uint32_t furthest_end = 0;
  for (const sprite_entry &e : built.entries) {
    ++shapes[{e.width_tiles, e.height_tiles}];
    palette_zero += e.palette == 0;
    EXPECT_LE(e.width_tiles, 8);   // fits the 64-pixel canvas
    EXPECT_LE(e.height_tiles, 10); // fits the 80-pixel canvas
    EXPECT_LE(e.palette, 5);
    // A tile takes 32 bytes, so a 2 by 2 sprite at 0x154740 ends at 0x1547C0.
    furthest_end = std::max<uint32_t>(
        furthest_end, e.rom_offset + e.width_tiles * e.height_tiles * 32u);
  }
  EXPECT_EQ(catalogue_run_count, 184);
  // The extra parentheses keep the comma in {2, 3} from splitting the macro's arguments.
  EXPECT_EQ((shapes[{2, 3}]), 727);
  EXPECT_EQ((shapes[{2, 2}]), 205);
  EXPECT_EQ((shapes[{4, 4}]), 98);
  EXPECT_EQ(palette_zero, 890);
  EXPECT_EQ(furthest_end, 0x154740u + 128u); // entry 1143 reaches furthest
}

TEST(catalogue, sprites_ascend_without_overlapping) {
  const built_catalogue built;
  for (int n = 1; n < catalogue_size; ++n) {
    const sprite_entry &before = built.entries[n - 1];
    const uint32_t end =
        before.rom_offset + before.width_tiles * before.height_tiles * 32u;
    // Gaps are allowed, so this is not an equality: entry 106 ends at 0x11DAC0 and entry 107
    // starts at 0x11DD00.
    EXPECT_GE(built.entries[n].rom_offset, end) << n;
  }
}

struct known_entry {
  int number;
  uint32_t rom_offset;
  int width_tiles, height_tiles, palette;
};

// clang-format off
const known_entry known_entries[] = {
    {   0, 0x110200, 4,  6, 0},
    {   1, 0x110500, 4,  6, 0}, // 768 bytes after entry 0
    {  18, 0x114A00, 8, 10, 2}, // the largest: the whole canvas
    { 106, 0x11DA00, 6,  1, 0}, // 192 bytes, then 576 skipped
    { 107, 0x11DD00, 6,  4, 4},
    {1099, 0x152E00, 2,  3, 0}, // 192 bytes, then 576 skipped
    {1100, 0x153100, 2,  3, 0},
    {1143, 0x154740, 2,  2, 0}, // the last
};
// clang-format on

TEST(catalogue, known_entries_and_gaps) {
  for (const known_entry &k : known_entries) {
    const sprite_entry *e = find_sprite_entry(k.number);
    ASSERT_NE(e, nullptr) << k.number;
    EXPECT_EQ(e->rom_offset, k.rom_offset) << k.number;
    EXPECT_EQ(e->width_tiles, k.width_tiles) << k.number;
    EXPECT_EQ(e->height_tiles, k.height_tiles) << k.number;
    EXPECT_EQ(e->palette, k.palette) << k.number;
  }
}

TEST(catalogue, building_twice_gives_the_same_table) {
  const built_catalogue first, second;
  for (int n = 0; n < catalogue_size; ++n) {
    EXPECT_EQ(first.entries[n].rom_offset, second.entries[n].rom_offset);
    EXPECT_EQ(first.entries[n].palette, second.entries[n].palette);
  }
}

TEST(catalogue, is_built_on_first_lookup_and_never_again) {
  // Start over as at start-up, with the table holding rubbish.
  for (sprite_entry &e : sprite_catalogue)
    e = {0xDEADBEEF, 99, 99, 99};
  // An earlier test may already have caused the build; setting the flag makes the next valid
  // lookup do it again.
  catalogue_pending = true;

  // Bad numbers come first, while the flag is still set; catalogue_size is one past the last
  // entry.
  EXPECT_EQ(find_sprite_entry(-1), nullptr);
  EXPECT_EQ(find_sprite_entry(catalogue_size), nullptr);
  EXPECT_TRUE(catalogue_pending) << "a bad number must not build the table";

  ASSERT_NE(find_sprite_entry(5), nullptr);
  EXPECT_FALSE(catalogue_pending);
  // Entry 5 was asked for, yet entry 0 is filled too: one lookup builds more than its own entry.
  EXPECT_EQ(sprite_catalogue[0].rom_offset, 0x110200u);

  // A second lookup must not rebuild: a marked entry survives it.
  sprite_catalogue[1143].palette = 77;
  EXPECT_EQ(find_sprite_entry(1143)->palette, 77);
  // Puts back entry 1143's real palette, since the table outlives this test.
  sprite_catalogue[1143].palette = 0;
}

} // namespace

// The tools compare and write back exactly palettes 0..5: every one of
// them is used, and no sprite uses another.
TEST(catalogue, sprites_use_exactly_the_first_six_palettes) {
  bool used[slot_table_size] = {};
  for (const catalogue_run &run : catalogue_runs) {
    // Leaves the test before a number too large could index past the end of used.
    ASSERT_LT(run.palette, builtin_palette_count) << "run at " << run.first;
    used[run.palette] = true;
  }
  for (int p = 0; p < builtin_palette_count; ++p)
    EXPECT_TRUE(used[p]) << "palette " << p;
}
