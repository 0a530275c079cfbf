#include "rom/palette.h"

#include <gtest/gtest.h>

#include "rom/rom_file.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

struct word_case {
  uint16_t word;
  int red, green, blue;
};

// clang-format off
const word_case word_cases[] = {
    {0x7FFF, 248, 248, 248},
    {0xFFFF, 248, 248, 248}, // bit 15 ignored
    {0x8000,   0,   0,   0},
    {0x001F, 248,   0,   0},
    {0x03E0,   0, 248,   0},
    {0x7C00,   0,   0, 248},
    {0x0421,   8,   8,   8}, // the lowest step of each
    {0x2D4B,  88,  80,  88}, // 0b0'01011'01010'01011
};
// clang-format on

TEST(convert_colour_word, splits_bgr555_into_steps_of_8) {
  for (const word_case &c : word_cases) {
    int r = -1, g = -1, b = -1;
    convert_colour_word(c.word, r, g, b);
    EXPECT_EQ(r, c.red) << std::hex << c.word;
    EXPECT_EQ(g, c.green) << std::hex << c.word;
    EXPECT_EQ(b, c.blue) << std::hex << c.word;
  }
}

// Every slot n holds word i = n << 5 | i (little-endian): green names the
// slot read, red the colour index.
std::vector<uint8_t> labelled_slots() {
  std::vector<uint8_t> image(palette_area + 32 * 18, 0);
  for (int slot = 0; slot < 18; ++slot)
    for (int i = 0; i < 16; ++i) {
      const int word = slot << 5 | i;
      const auto at =
          static_cast<std::size_t>(palette_area + 32 * slot + 2 * i);
      image[at] = static_cast<uint8_t>(word);
      image[at + 1] = static_cast<uint8_t>(word >> 8);
    }
  return image;
}

TEST(load_palette, reads_the_slot_its_number_names) {
  const image_stream rom(labelled_slots(), stream_kind::memory);
  const int expected_slots[slot_table_size] = {5, 7, 3, 1, 2, 4, 17};
  for (int palette = 0; palette < slot_table_size; ++palette) {
    sprite_palette colours;
    load_palette(rom.get(), palette, colours.red, colours.green, colours.blue);
    for (int i = 1; i < 16; ++i) {
      EXPECT_EQ(colours.red[i], i * 8) << palette << "/" << i;
      EXPECT_EQ(colours.green[i], expected_slots[palette] * 8) << palette;
      EXPECT_EQ(colours.blue[i], 0);
    }
  }
  EXPECT_EQ(palette_slot_offset(3), 0x30200 + 32);
  EXPECT_EQ(palette_slot_offset(0), 0x30200 + 160);
}

TEST(load_palette, colour_0_is_always_black) {
  std::vector<uint8_t> image(palette_area + 32 * 18, 0xFF);
  const image_stream rom(image, stream_kind::memory);
  sprite_palette colours;
  load_palette(rom.get(), 0, colours.red, colours.green, colours.blue);
  EXPECT_EQ(colours.red[0] + colours.green[0] + colours.blue[0], 0);
  EXPECT_EQ(colours.red[1], 248);
}

// The words as the image's stream reads them, whatever the layout: bit 15
// cleared, entry 0 black, 0x7FFF past the end; the viewer's palette is
// these words split.
TEST(read_colour_words, reads_the_slot_through_the_layout) {
  std::vector<uint8_t> bytes = labelled_slots();
  for (std::size_t at = palette_area + 1; at < bytes.size(); at += 2)
    bytes[at] = static_cast<uint8_t>(bytes[at] | 0x80); // bit 15 of each word
  // Palette 0 is slot 5: words 0..8 inside, the rest past the end.
  bytes.resize(static_cast<std::size_t>(palette_slot_offset(0) + 2 * 9));
  bytes.erase(bytes.begin(), bytes.begin() + copier_header_bytes);
  const memory_rom rom(bytes, copier_header::absent);
  const colour_words words = read_colour_words(rom.file(), 0);
  EXPECT_EQ(words[0], 0);
  for (std::size_t i = 1; i < words.size(); ++i)
    EXPECT_EQ(words[i], i < 9 ? (5u << 5 | i) : 0x7FFFu) << i;
  sprite_palette colours;
  load_palette(rom.file(), 0, colours.red, colours.green, colours.blue);
  for (int i = 0; i < palette_colours; ++i) {
    int r, g, b;
    convert_colour_word(words[static_cast<std::size_t>(i)], r, g, b);
    EXPECT_EQ(colours.red[i], r) << i;
    EXPECT_EQ(colours.green[i], g) << i;
    EXPECT_EQ(colours.blue[i], b) << i;
  }
}

class palette_end_of_image : public testing::TestWithParam<stream_kind> {};

TEST_P(palette_end_of_image, words_past_the_end_are_white) {
  // Palette 0 is slot 5; cut the image after word 7's low byte.
  std::vector<uint8_t> image(palette_area + 32 * 5 + 2 * 7 + 1, 0);
  const image_stream rom(image, GetParam());
  sprite_palette colours;
  load_palette(rom.get(), 0, colours.red, colours.green, colours.blue);
  for (int i = 1; i < 7; ++i)
    EXPECT_EQ(colours.red[i] + colours.green[i] + colours.blue[i], 0) << i;
  // Word 7 is 0x00 then 0xFF: 0x7F00 after bit 15 goes.
  EXPECT_EQ(colours.red[7], 0);
  EXPECT_EQ(colours.green[7], 192);
  EXPECT_EQ(colours.blue[7], 248);
  for (int i = 8; i < 16; ++i) {
    EXPECT_EQ(colours.red[i], 248) << i;
    EXPECT_EQ(colours.green[i], 248) << i;
    EXPECT_EQ(colours.blue[i], 248) << i;
  }
  EXPECT_EQ(colours.red[0] + colours.green[0] + colours.blue[0], 0);
}

INSTANTIATE_TEST_SUITE_P(streams, palette_end_of_image,
                         testing::ValuesIn(stream_kinds),
                         [](const auto &param_info) {
                           return stream_kind_name(param_info.param);
                         });

TEST(load_palette, number_outside_the_table_is_all_black) {
  const image_stream rom(std::vector<uint8_t>(palette_area + 1024, 0xFF),
                         stream_kind::memory);
  for (int palette : {-1, 7, 1000}) {
    sprite_palette colours;
    for (int i = 0; i < 16; ++i)
      colours.red[i] = colours.green[i] = colours.blue[i] = 123;
    load_palette(rom.get(), palette, colours.red, colours.green, colours.blue);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(colours.red[i] + colours.green[i] + colours.blue[i], 0)
          << palette << "/" << i;
  }
}

} // namespace

// Every full-range value the export writes comes back as its 5-bit value,
// and a made word splits back into what went in.
TEST(colour_rounding, full_range_values_round_trip) {
  for (int five = 0; five < 32; ++five) {
    EXPECT_EQ(five_bit_component(full_range_component(five)), five) << five;
    int r, g, b;
    convert_colour_word(make_colour_word(five, 31 - five, five / 2), r, g, b);
    EXPECT_EQ(r, five << 3);
    EXPECT_EQ(g, (31 - five) << 3);
    EXPECT_EQ(b, (five / 2) << 3);
  }
  EXPECT_EQ(five_bit_component(249), 30); // v >> 3 would give 31
  EXPECT_EQ(five_bit_component(255), 31);
  EXPECT_EQ(five_bit_component(4), 0);
  EXPECT_EQ(five_bit_component(5), 1);
  EXPECT_EQ(make_colour_word(31, 0, 0, true), 0x801F);
  EXPECT_EQ(make_colour_word(0, 0, 31), 0x7C00);
}

// The image's words widen to the pictures' colours and round back to
// the same words; entry by entry, red in the low bits.
TEST(widen_palette, is_what_round_palette_undoes) {
  colour_words words{};
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(i * 0x0843u + 0x1C01u * (i & 1)) & 0x7FFFu;
  const rgb_palette colours = widen_palette(words);
  EXPECT_EQ(round_palette(colours), words);
  // 0x7C1F: red and blue full, green none.
  words[5] = 0x7C1F;
  const rgb_colour c = widen_palette(words)[5];
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 255);
}
