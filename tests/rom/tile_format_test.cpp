/*
 * Checks how 8x8 tiles in five formats turn into one colour index a pixel and back into bytes.
 * Decoding is held against pictures written by hand; encoding is then checked by sending the same
 * bytes, and after them random ones, through the decoder and back. The format table supplies byte
 * counts, colour counts and names, so the loops over it follow its rows. The last tests cover
 * indices too large for a format, lookup by name and the wrapping cycle of formats.
 */
#include "rom/tile_format.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace tilepeek;

namespace {

// A tile's pixels as hex rows: one digit a pixel up to 16 colours, two
// for 256.
std::vector<std::string> picture_of(tile_format format,
                                    const uint8_t (&pixels)[64]) {
  const bool wide = facts_of(format).colours > 16;
  static const char digits[] = "0123456789ABCDEF";
  std::vector<std::string> rows;
  for (int y = 0; y < 8; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) {
      const uint8_t v = pixels[8 * y + x];
      // The high digit comes first, so a 256-colour row is 16 characters long: 0x12 then 0xFE
      // prints as "12FE".
      if (wide)
        row += digits[v >> 4];
      row += digits[v & 15];
    }
    rows.push_back(row);
  }
  return rows;
}

// One tile given by its non-zero bytes, with the picture it must decode to. In the 2bpp case bytes
// 14 and 15 are planes 0 and 1 of row 7: 0xC0 sets pixels 0 and 1, 0x60 sets pixels 1 and 2 with
// weight 2, hence "132".
struct format_case {
  tile_format format;
  std::vector<std::pair<int, uint8_t>> bytes; // (byte number, value); rest 0
  std::vector<std::string> picture;
};

// Each row sets one bit a plane in a place of its own, so a swapped plane,
// a flipped row or a wrong row stride shows.
const format_case format_cases[] = {
    {tile_format::bpp2,
     {{0, 0x80}, {1, 0x40}, {2, 0x01}, {3, 0x03}, {14, 0xC0}, {15, 0x60}},
     {"12000000", "00000023", "00000000", "00000000", "00000000", "00000000",
      "00000000", "13200000"}},
    {tile_format::bpp3,
     {{0, 0x80}, {1, 0x40}, {16, 0x20}, {17, 0x81}, {23, 0x01}, {15, 0x01}},
     {"12400000", "40000004", "00000000", "00000000", "00000000", "00000000",
      "00000000", "00000006"}},
    {tile_format::bpp4,
     {{0, 0x80}, {1, 0x40}, {16, 0x20}, {17, 0x10}, {18, 0x01}, {31, 0x80}},
     {"12480000", "00000004", "00000000", "00000000", "00000000", "00000000",
      "00000000", "80000000"}},
    {tile_format::bpp8,
     {{0, 0x80},
      {1, 0x40},
      {16, 0x20},
      {17, 0x10},
      {32, 0x08},
      {33, 0x04},
      {48, 0x02},
      {49, 0x01},
      {63, 0x80},
      {2, 0x01}},
     {"0102040810204080", "0000000000000001", "0000000000000000",
      "0000000000000000", "0000000000000000", "0000000000000000",
      "0000000000000000", "8000000000000000"}},
    {tile_format::mode7,
     {{0, 0x12}, {7, 0xFE}, {8, 0x01}, {63, 0x80}},
     {"12000000000000FE", "0100000000000000", "0000000000000000",
      "0000000000000000", "0000000000000000", "0000000000000000",
      "0000000000000000", "0000000000000080"}},
};

// GoogleTest finds this overload by argument type and prints the format's name for a failing case
// instead of dumping the struct.
void PrintTo(const format_case &c, std::ostream *os) {
  *os << facts_of(c.format).name;
}

class format_fixture : public testing::TestWithParam<format_case> {};

TEST_P(format_fixture, decodes_the_bytes_as_the_console_lays_them) {
  const format_case &c = GetParam();
  uint8_t tile[max_tile_bytes] = {};
  for (const auto &[at, value] : c.bytes) {
    // A byte number at or past the format's tile size would not belong to the tile, so a mistyped
    // case stops here.
    ASSERT_LT(at, facts_of(c.format).bytes);
    tile[at] = value;
  }
  uint8_t pixels[64];
  decode_tile_pixels(c.format, tile, pixels);
  EXPECT_EQ(picture_of(c.format, pixels), c.picture);
}

TEST_P(format_fixture, encodes_the_picture_back_to_its_bytes) {
  const format_case &c = GetParam();
  uint8_t expected[max_tile_bytes] = {};
  for (const auto &[at, value] : c.bytes)
    expected[at] = value;
  uint8_t pixels[64];
  // The pixels come from the decoder, not from the picture, so this test leans on the one above to
  // show that the decoder is right.
  decode_tile_pixels(c.format, expected, pixels);
  uint8_t written[max_tile_bytes] = {};
  encode_tile_pixels(c.format, pixels, written);
  // The full buffers are compared, so non-zero bytes written behind a shorter tile, such as past
  // byte 15 in 2bpp, fail too.
  EXPECT_EQ(std::vector<uint8_t>(written, written + max_tile_bytes),
            std::vector<uint8_t>(expected, expected + max_tile_bytes));
}

INSTANTIATE_TEST_SUITE_P(formats, format_fixture,
                         testing::ValuesIn(format_cases),
                         [](const testing::TestParamInfo<format_case> &param) {
                           return std::string("format_") +
                                  facts_of(param.param.format).name;
                         });

TEST(tile_format, every_tile_of_random_bytes_survives_decode_then_encode) {
  // A fixed seed gives the same tiles on each run, so a failing trial number can be reproduced.
  std::mt19937 random(7);
  for (const tile_format_facts &row : tile_format_table)
    for (int trial = 0; trial < 200; ++trial) {
      uint8_t tile[max_tile_bytes] = {};
      for (int i = 0; i < row.bytes; ++i)
        tile[i] = static_cast<uint8_t>(random());
      uint8_t pixels[64], again[max_tile_bytes] = {};
      decode_tile_pixels(row.format, tile, pixels);
      // An index must fit the format's colours; the round trip alone would not notice stray high
      // bits that the encoder drops again.
      for (uint8_t p : pixels)
        ASSERT_LT(p, row.colours) << row.name;
      encode_tile_pixels(row.format, pixels, again);
      ASSERT_EQ(std::vector<uint8_t>(again, again + max_tile_bytes),
                std::vector<uint8_t>(tile, tile + max_tile_bytes))
          << row.name << " trial " << trial;
    }
}

TEST(tile_format, encoding_keeps_only_the_bits_the_format_holds) {
  uint8_t pixels[64];
  for (int i = 0; i < 64; ++i)
    pixels[i] = static_cast<uint8_t>(0xF0 | (i & 15));
  for (tile_format format : {tile_format::bpp2, tile_format::bpp3}) {
    uint8_t tile[max_tile_bytes] = {}, back[64];
    encode_tile_pixels(format, pixels, tile);
    decode_tile_pixels(format, tile, back);
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(back[i], pixels[i] % facts_of(format).colours);
  }
}

TEST(tile_format, names_read_back_and_the_cycle_wraps_both_ways) {
  for (const tile_format_facts &row : tile_format_table) {
    // Starting from mode7 exposes, for the other formats, a lookup that reports success without
    // storing its result.
    tile_format read = tile_format::mode7;
    ASSERT_TRUE(tile_format_named(row.name, read));
    EXPECT_EQ(read, row.format);
  }
  // A refused name must leave the output alone, so the preset bpp3 has to survive both calls.
  tile_format untouched = tile_format::bpp3;
  EXPECT_FALSE(tile_format_named("4BPP", untouched));
  EXPECT_FALSE(tile_format_named("", untouched));
  EXPECT_EQ(untouched, tile_format::bpp3);

  EXPECT_EQ(next_tile_format(tile_format::mode7, 1), tile_format::bpp2);
  // Stepping back from the first format needs care, since % in C++ gives a negative result for a
  // negative left operand.
  EXPECT_EQ(next_tile_format(tile_format::bpp2, -1), tile_format::mode7);
  EXPECT_EQ(next_tile_format(tile_format::bpp3, 1), tile_format::bpp4);
}

} // namespace
