#include "rom/palette_choice.h"

#include <gtest/gtest.h>

#include "rom/catalogue.h"
#include "rom/palette.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

TEST(palette_choice, the_built_in_table_is_the_six_slots_in_use) {
  // Palette numbers 0..5 lie in ROM slots 5, 7, 3, 1, 2 and 4.
  const palette_table want = {0x302A0, 0x302E0, 0x30260,
                              0x30220, 0x30240, 0x30280};
  EXPECT_EQ(builtin_catalogue().palettes, want);
}

// A choice as the cases write it: -2 each sprite's own, -1 grey, else a
// palette number.
palette_choice choice_of(int written) {
  return written == -2   ? palette_choice::as_catalogued()
         : written == -1 ? palette_choice::grey()
                         : palette_choice::number(written);
}

struct cycle_case {
  int choice, first, table_size, step, expected;
};

TEST(palette_choice, cycles_wrap_both_ways) {
  const int cat = -2, grey = -1;
  // clang-format off
  const cycle_case cases[] = {
      {cat,  cat,  6,  1, grey}, // the page: catalogue, grey, 0..5
      {grey, cat,  6,  1, 0},
      {4,    cat,  6,  1, 5},
      {5,    cat,  6,  1, cat},  // wraps
      {cat,  cat,  6, -1, 5},
      {grey, cat,  6, -1, cat},
      {grey, grey, 6,  1, 0},    // the raw view: grey, 0..5
      {5,    grey, 6,  1, grey},
      {grey, grey, 6, -1, 5},
      {0,    grey, 6, -1, grey},
      {cat,  grey, 6,  1, 0},    // outside the cycle: counts as its first
      {9,    grey, 6,  1, 0},
      {grey, grey, 0,  1, grey}, // no palettes: grey alone
      {grey, grey, 0, -1, grey},
  };
  // clang-format on
  for (const cycle_case &c : cases)
    EXPECT_EQ(cycle_palette(choice_of(c.choice), choice_of(c.first),
                            c.table_size, c.step),
              choice_of(c.expected))
        << c.choice << " " << c.first << " " << c.table_size << " " << c.step;
}

TEST(palette_choice, a_number_past_a_shorter_table_falls_back_to_the_first) {
  const int cat = -2, grey = -1;
  struct row {
    int choice, first, table_size, expected;
  };
  // clang-format off
  const row rows[] = {
      {5,    cat,  6, 5},    // still in the table
      {5,    cat,  2, cat},  // the page: each sprite's own
      {grey, cat,  2, grey},
      {cat,  cat,  0, cat},
      {5,    grey, 2, grey}, // the raw view: grey
      {1,    grey, 2, 1},
      {0,    grey, 0, grey}, // no palettes left
      {cat,  grey, 6, grey}, // not the raw view's
  };
  // clang-format on
  for (const row &r : rows)
    EXPECT_EQ(existing_palette_choice(choice_of(r.choice), choice_of(r.first),
                                      r.table_size),
              choice_of(r.expected))
        << r.choice << " " << r.first << " " << r.table_size;
}

TEST(palette_choice, colours_of_each_choice) {
  std::vector<uint8_t> image(0x40000, 0);
  const std::size_t at = 0x1235; // an unaligned table entry
  image[at + 2] = 0x1F;          // word 1: red 31
  image[at + 30] = 0x00;         // word 15: blue 31, bit 15 set
  image[at + 31] = 0xFC;
  image[at + 0] = 0xFF; // word 0 is drawn black whatever it holds
  image[at + 1] = 0x7F;
  const image_stream rom(image, stream_kind::memory);
  const palette_table table = {0x30200, static_cast<long>(at)};
  sprite_palette colours{};
  ASSERT_TRUE(load_chosen_palette(rom.get(), table, palette_choice::number(1),
                                  colours));
  EXPECT_EQ(colours.red[0] + colours.green[0] + colours.blue[0], 0);
  EXPECT_EQ(colours.red[1], 248);
  EXPECT_EQ(colours.green[1], 0);
  EXPECT_EQ(colours.blue[15], 248);
  EXPECT_EQ(colours.red[15], 0);
  ASSERT_TRUE(
      load_chosen_palette(rom.get(), table, palette_choice::grey(), colours));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(colours.red[i], 16 * i) << i;
    EXPECT_EQ(colours.green[i], 16 * i) << i;
    EXPECT_EQ(colours.blue[i], 16 * i) << i;
  }
  colours.red[3] = 77; // left as it was:
  EXPECT_FALSE(load_chosen_palette(rom.get(), table, palette_choice::number(2),
                                   colours));
  EXPECT_FALSE(load_chosen_palette(rom.get(), table,
                                   palette_choice::as_catalogued(), colours));
  EXPECT_EQ(colours.red[3], 77);
}

TEST(palette_choice, each_kind_is_told_apart) {
  EXPECT_TRUE(palette_choice::as_catalogued().is_catalogued());
  EXPECT_FALSE(palette_choice::as_catalogued().is_grey());
  EXPECT_TRUE(palette_choice::grey().is_grey());
  EXPECT_FALSE(palette_choice::number(0).is_grey());
  EXPECT_FALSE(palette_choice::number(0).is_catalogued());
  EXPECT_EQ(palette_choice::number(0).palette_number(), 0);
  EXPECT_EQ(palette_choice::number(255).palette_number(), 255);
  EXPECT_EQ(palette_choice::grey().palette_number(), -1);
  EXPECT_EQ(palette_choice::as_catalogued().palette_number(), -1);
  EXPECT_NE(palette_choice::number(1), palette_choice::number(2));
}

TEST(palette_choice, names) {
  EXPECT_EQ(palette_choice_name(palette_choice::as_catalogued()),
            "the catalogue's palettes");
  EXPECT_EQ(palette_choice_name(palette_choice::grey()), "grey");
  EXPECT_EQ(palette_choice_name(palette_choice::number(3)), "palette 3");
}

} // namespace
