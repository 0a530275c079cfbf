#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "edit/catalogue_check.h"
#include "files/catalogue_file.h"
#include "rom/random_image.h"
#include "tests/support/packed_image.h"

using namespace tilepeek;

namespace {

// A sprite as a case lays it out: catalogue offset, size in tiles.
struct placed {
  long offset;
  int width, height;
};

catalogue catalogue_of(const std::vector<placed> &sprites,
                       const std::vector<long> &palettes) {
  catalogue entries;
  for (const placed &s : sprites)
    entries.sprites.push_back({static_cast<uint32_t>(s.offset),
                               static_cast<uint8_t>(s.width),
                               static_cast<uint8_t>(s.height), 0});
  entries.palettes = palettes;
  return entries;
}

// Every line check prints, the summary last, on a random image of 32 KiB
// and the copier header (no sprite of the cases is blank).
std::vector<std::string> check_lines(const catalogue &entries) {
  const std::vector<uint8_t> image = make_random_image(9, 0x8000 + 512);
  const catalogue_check check = check_catalogue(
      image, image_layout{false, static_cast<long>(image.size())}, 0, entries);
  std::vector<std::string> lines = check.problems;
  lines.push_back(summarise_check(check));
  return lines;
}

struct overlap_case {
  const char *name;
  std::vector<placed> sprites;
  std::vector<long> palettes;
  std::vector<std::string> lines;
};

const std::string inexact = " without sharing its bytes exactly";

class overlaps : public testing::TestWithParam<overlap_case> {};

TEST_P(overlaps, every_pair_is_named_once) {
  const overlap_case &c = GetParam();
  EXPECT_EQ(check_lines(catalogue_of(c.sprites, c.palettes)), c.lines);
}

// clang-format off
const overlap_case overlap_cases[] = {
    // Sprite 1 reaches furthest, yet 2 overlaps 0 too; 2 is 1's twin.
    {"each_with_every_earlier_one",
     {{0x1000, 2, 1}, {0x1020, 2, 1}, {0x1020, 2, 1}}, {0x2000},
     {"sprite 1 at 0x001020 overlaps sprite 0 at 0x001000" + inexact,
      "sprite 2 at 0x001020 overlaps sprite 0 at 0x001000" + inexact,
      "2 problems in 3 sprites and 1 palette"}},
    // The line goes under the one starting later, whatever the numbers;
    // a long sprite reaches past a short one to the next.
    {"under_the_later_start",
     {{0x1040, 1, 1}, {0x1000, 8, 1}, {0x1020, 1, 1}, {0x1100, 1, 1}}, {0x2000},
     {"sprite 0 at 0x001040 overlaps sprite 1 at 0x001000" + inexact,
      "sprite 2 at 0x001020 overlaps sprite 1 at 0x001000" + inexact,
      "2 problems in 4 sprites and 1 palette"}},
    {"same_start_other_size",
     {{0x1000, 2, 2}, {0x1000, 2, 1}}, {0x2000},
     {"sprite 1 at 0x001000 overlaps sprite 0 at 0x001000" + inexact,
      "1 problem in 2 sprites and 1 palette"}},
    // A palette's bytes in any sprite are a problem, shared exactly or
    // not; palette 3 straddles two sprites, and palette 2 starts after it.
    {"palettes_inside_sprites",
     {{0x1000, 4, 1}, {0x1080, 1, 1}}, {0x2000, 0x1040, 0x1080, 0x1070},
     {"palette 1 at 0x001040 overlaps sprite 0 at 0x001000",
      "palette 2 at 0x001080 overlaps sprite 1 at 0x001080",
      "palette 2 at 0x001080 overlaps palette 3 at 0x001070" + inexact,
      "palette 3 at 0x001070 overlaps sprite 0 at 0x001000",
      "palette 3 at 0x001070 overlaps sprite 1 at 0x001080",
      "5 problems in 2 sprites and 4 palettes"}},
    // Palettes at one offset are one palette under two numbers.
    {"palettes_at_one_offset_are_fine",
     {{0x1000, 1, 1}}, {0x2000, 0x2000, 0x2010},
     {"palette 2 at 0x002010 overlaps palette 0 at 0x002000" + inexact,
      "palette 2 at 0x002010 overlaps palette 1 at 0x002000" + inexact,
      "2 problems in 1 sprite and 3 palettes"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(table, overlaps, testing::ValuesIn(overlap_cases),
                         [](const auto &param) { return param.param.name; });

std::string hex(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06lX", value);
  return text;
}

// 30 sprites of 256 bytes, 32 bytes apart: each overlaps the 7 before it,
// 182 pairs, of which the first 100 by sprite number are listed.
TEST(overlaps_listed, the_first_hundred_then_a_count) {
  std::vector<placed> sprites;
  for (long i = 0; i < 30; ++i)
    sprites.push_back({0x1000 + 32 * i, 8, 1});
  std::vector<std::string> expected;
  for (long n = 0; n < 30; ++n)
    for (long m = std::max(0L, n - 7); m < n; ++m)
      if (expected.size() < 100)
        expected.push_back("sprite " + std::to_string(n) + " at " +
                           hex(0x1000 + 32 * n) + " overlaps sprite " +
                           std::to_string(m) + " at " + hex(0x1000 + 32 * m) +
                           inexact);
  expected.push_back("and 82 more pairs of sprites that overlap");
  expected.push_back("182 problems in 30 sprites and 1 palette");
  EXPECT_EQ(check_lines(catalogue_of(sprites, {0x4000})), expected);
}

// 150 palettes 16 bytes apart inside one sprite: each overlaps it and the
// palette before; 299 overlaps, the first 100 listed.
TEST(overlaps_listed, palettes_have_a_hundred_of_their_own) {
  std::vector<long> palettes;
  std::vector<std::string> expected;
  const auto add = [&](const std::string &line) {
    if (expected.size() < 100)
      expected.push_back(line);
  };
  for (long p = 0; p < 150; ++p) {
    palettes.push_back(0x1000 + 16 * p);
    const std::string at =
        "palette " + std::to_string(p) + " at " + hex(0x1000 + 16 * p);
    add(at + " overlaps sprite 0 at 0x001000");
    if (p > 0)
      add(at + " overlaps palette " + std::to_string(p - 1) + " at " +
          hex(0x1000 + 16 * (p - 1)) + inexact);
  }
  expected.push_back("and 199 more overlaps of palettes");
  expected.push_back("299 problems in 1 sprite and 150 palettes");
  EXPECT_EQ(check_lines(catalogue_of({{0x1000, 8, 10}}, palettes)), expected);
}

// A sprite's bytes run from its first to the end of its last tile, in its
// format and stride; its palette's words are as many as the widest format
// using it has colours.
TEST(formats_checked, by_their_own_bytes_and_their_palettes_widths) {
  // The image ends at 0x8200: a palette at 0x8000 holds its 256 words
  // to 0x8200 exactly, one at 0x8100 only 128 of them.
  catalogue entries;
  entries.palettes = {0x8000, 0x8100, 0x81F0};
  // 8bpp, 2x2 in a sheet 16 wide: 64 * (16 + 2) bytes, to 0x1480.
  entries.sprites.push_back({0x1000, 2, 2, 0, tile_format::bpp8, 16});
  entries.sprites.push_back({0x1400, 1, 1, 1, tile_format::mode7, 0});
  // 2bpp palette 2 needs 8 bytes: inside.
  entries.sprites.push_back({0x2000, 1, 1, 2, tile_format::bpp2, 0});
  // Read as 16 words, as before formats, none of the palettes would
  // overlap another or pass the end.
  const std::string inexactly = " without sharing its bytes exactly";
  EXPECT_EQ(
      check_lines(entries),
      (std::vector<std::string>{
          "sprite 1 at 0x001400 overlaps sprite 0 at 0x001000" + inexactly,
          "palette 1 at 0x008100 lies partly past the end of the image",
          "palette 1 at 0x008100 overlaps palette 0 at 0x008000" + inexactly,
          "palette 2 at 0x0081F0 overlaps palette 0 at 0x008000" + inexactly,
          "palette 2 at 0x0081F0 overlaps palette 1 at 0x008100" + inexactly,
          "5 problems in 3 sprites and 3 palettes"}));
}

// Objects drawn from one sheet 16 tiles wide interleave: each 2x2 object's
// span runs over its neighbours' rows, but only its own tiles are its
// bytes, so t and t+2 share none, t and t+1 do, and a palette kept in the
// gap between a sprite's rows overlaps nothing.
TEST(formats_checked, interleaved_objects_share_only_their_own_tiles) {
  catalogue entries;
  entries.palettes = {0x1000 + 32 * 5}; // tile 5 of row 0: no object's
  const auto object = [](int tile) {
    return sprite_entry{static_cast<uint32_t>(0x1000 + 32 * tile),
                        2,
                        2,
                        0,
                        tile_format::bpp4,
                        16};
  };
  entries.sprites = {object(0), object(2), object(16 + 8), object(1)};
  EXPECT_EQ(check_lines(entries),
            (std::vector<std::string>{
                "sprite 1 at 0x001040 overlaps sprite 3 at 0x001020 without "
                "sharing its bytes exactly",
                "sprite 3 at 0x001020 overlaps sprite 0 at 0x001000 without "
                "sharing its bytes exactly",
                "2 problems in 4 sprites and 1 palette"}));
}

// Where each entry lies against the image: past its end, across the
// copier header, before the start of a headerless file, blank; then the
// summary. The image is 32 KiB of random bytes behind a copier header, or
// the same 32 KiB without it, so its catalogue offsets are 0x200..0x81FF
// either way.
struct placement_case {
  const char *name;
  bool headerless;
  std::vector<placed> sprites;
  std::vector<long> palettes;
  std::vector<std::string> lines;
};

// clang-format off
const placement_case placement_cases[] = {
    {"all_inside", false, {{0x200, 1, 1}, {0x81E0, 1, 1}}, {0x8000},
     {"no problems: 2 sprites and 1 palette fit the image"}},
    {"past_the_end", false, {{0x81C0, 4, 1}, {0x8300, 1, 1}}, {0x8240},
     {"sprite 0 at 0x0081C0 lies partly past the end of the image",
      "sprite 1 at 0x008300 lies wholly past the end of the image",
      "palette 0 at 0x008240 lies wholly past the end of the image",
      "3 problems in 2 sprites and 1 palette"}},
    {"across_the_header", false, {{0x1F0, 1, 1}}, {0x0},
     {"sprite 0 at 0x0001F0 lies across the copier header (offsets below 0x200)",
      "palette 0 at 0x000000 lies across the copier header (offsets below 0x200)",
      "2 problems in 1 sprite and 1 palette"}},
    {"before_a_headerless_start", true, {{0x100, 1, 1}, {0x1F0, 1, 1}}, {0x400},
     {"sprite 0 at 0x000100 lies wholly before the start of the image "
      "(without a copier header, it starts at offset 0x200)",
      "sprite 1 at 0x0001F0 lies partly before the start of the image "
      "(without a copier header, it starts at offset 0x200)",
      "2 problems in 2 sprites and 1 palette"}},
    {"blank_bytes", false, {{0x4000, 2, 1}, {0x4040, 1, 1}}, {0x8000},
     {"sprite 0 at 0x004000 is blank: every byte is the same",
      "1 problem in 2 sprites and 1 palette"}},
};
// clang-format on

class placement : public testing::TestWithParam<placement_case> {};

TEST_P(placement, each_entry_against_the_image) {
  const placement_case &c = GetParam();
  std::vector<uint8_t> image = make_random_image(9, 0x8000 + 512);
  std::fill_n(image.begin() + 0x4000, 64, 0xA5); // blank: 2 tiles of A5
  if (c.headerless)
    image.erase(image.begin(), image.begin() + 512);
  const catalogue_check check = check_catalogue(
      image, image_layout{c.headerless, static_cast<long>(image.size())}, 0,
      catalogue_of(c.sprites, c.palettes));
  std::vector<std::string> lines = check.problems;
  lines.push_back(summarise_check(check));
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(check.problem_count, static_cast<long>(check.problems.size()));
}

INSTANTIATE_TEST_SUITE_P(rows, placement, testing::ValuesIn(placement_cases),
                         [](const auto &row) { return row.param.name; });

// A catalogue that names its image: the size and CRC-32 come first, and
// only where they are not this image's.
TEST(named_image, its_size_and_crc32_are_checked_first) {
  const std::vector<uint8_t> image = make_random_image(10, 0x8000 + 512);
  catalogue entries = catalogue_of({{0x8300, 1, 1}}, {0x8000});
  entries.names_image = true;
  entries.image_size = 0x8000;
  entries.image_crc32 = 0x1234ABCD;
  const image_layout layout{false, static_cast<long>(image.size())};
  const catalogue_check same =
      check_catalogue(image, layout, 0x1234ABCD, entries);
  ASSERT_EQ(same.problems.size(), 1u);
  EXPECT_EQ(same.problems[0],
            "sprite 0 at 0x008300 lies wholly past the end of the image");
  entries.image_size = 0x10000;
  const catalogue_check other = check_catalogue(image, layout, 0xCAFE, entries);
  EXPECT_EQ(other.problems,
            (std::vector<std::string>{
                "the catalogue is for an image of 65536 bytes; this one has "
                "32768",
                "the catalogue is for an image of CRC-32 1234abcd; this one "
                "has 0000cafe",
                "sprite 0 at 0x008300 lies wholly past the end of the image"}));
  EXPECT_EQ(summarise_check(other), "3 problems in 1 sprite and 1 palette");
}

} // namespace

namespace {

// Check unpacks every block: one that does not unpack is named with its
// reason and packed offset; a pointer that points elsewhere than the
// first, and a sprite past its block's end, are named; sprites in blocks
// never overlap the image's own.
TEST(packed_blocks, check_names_the_broken_block_and_the_sprite_past_its_end) {
  const packed_image made = make_packed_image(true);
  catalogue entries;
  std::string error;
  ASSERT_TRUE(parse_catalogue(made.catalogue, entries, error)) << error;
  // Sprite 2 moved onto the image's first bytes, where sprites in blocks
  // would lie if their offsets were the image's.
  entries.sprites[2].rom_offset = 0x200;
  image_layout layout{false, static_cast<long>(made.bytes.size())};
  layout.mapping.kind = mapping_kind::lorom;
  ASSERT_TRUE(resolve_catalogue_addresses(entries, layout, error)) << error;
  const catalogue_check check = check_catalogue(made.bytes, layout, 0, entries);
  std::vector<std::string> lines = check.problems;
  lines.push_back(summarise_check(check));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "block 1: pointer 2 points to 0x002100 ($00:9F00), not to "
                "0x002000 ($00:9E00) as pointer 0 does",
                "block 2 (lz2 at 0x003000) does not unpack: at packed byte "
                "0x0000: copy from 0x0010, beyond the 0x0000 bytes written",
                "sprite 4 at 0x000020 in block 0 lies wholly past the block's "
                "end (0x000020 bytes unpacked)",
                "3 problems in 5 sprites and 1 palette"}));
}

} // namespace

TEST(check_lines, give_each_offset_its_address_under_a_mapping) {
  const std::vector<uint8_t> image = make_random_image(9, 0x8000 + 512);
  image_layout layout{false, static_cast<long>(image.size())};
  layout.mapping.kind = mapping_kind::hirom;
  // Sprite 1 overlaps sprite 0; sprite 2 runs past the end; the palette
  // lies across the copier header, where no address is.
  const catalogue entries =
      catalogue_of({{0x400, 1, 1}, {0x410, 1, 1}, {0x81F0, 1, 1}}, {0x1F0});
  const catalogue_check check = check_catalogue(image, layout, 0, entries);
  const std::vector<std::string> expected = {
      "sprite 1 at 0x000410 ($C0:0210) overlaps sprite 0 at 0x000400 "
      "($C0:0200)" +
          inexact,
      "sprite 2 at 0x0081F0 ($C0:7FF0) lies partly past the end of the image",
      "palette 0 at 0x0001F0 lies across the copier header (offsets below "
      "0x200)",
  };
  EXPECT_EQ(check.problems, expected);
}
