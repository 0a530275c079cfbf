// Packing: the block unpacks to the input for every input, the long
// header is used at its limits, and no block is larger than a greedy
// parse makes.
#include <gtest/gtest.h>

#include "pack/pack.h"
#include "rom/random_image.h"
#include "tests/pack/pack_inputs.h"

using namespace tilepeek;
using pack_testing::hex_bytes;
using pack_testing::pack_greedily;
using pack_testing::tile_like;

namespace {

std::vector<uint8_t> packed_of(compression format,
                               const std::vector<uint8_t> &in) {
  std::vector<uint8_t> packed;
  std::string error;
  EXPECT_TRUE(pack_block(format, in.data(), in.size(), packed, error)) << error;
  return packed;
}

// Packs `in`, checks the block unpacks to it, reading all of it; returns
// the block's size.
std::size_t packs_back(compression format, const std::vector<uint8_t> &in) {
  const std::vector<uint8_t> packed = packed_of(format, in);
  unpacked_block block;
  unpack_error error;
  EXPECT_TRUE(unpack_block(format, packed.data(), packed.size(), block, error))
      << error.reason << " at " << error.offset;
  EXPECT_EQ(block.bytes, in);
  EXPECT_EQ(block.packed_length, packed.size());
  return packed.size();
}

std::vector<uint8_t> repeated(const std::string &hex, std::size_t size) {
  const std::vector<uint8_t> unit = hex_bytes(hex);
  std::vector<uint8_t> out;
  while (out.size() < size)
    out.push_back(unit[out.size() % unit.size()]);
  return out;
}

std::vector<uint8_t> counting(std::size_t size, uint8_t from) {
  std::vector<uint8_t> out(size);
  for (std::size_t k = 0; k < size; ++k)
    out[k] = static_cast<uint8_t>(from + k);
  return out;
}

} // namespace

// The block each command makes best, written out: the shortest stream.
TEST(pack, each_command_where_it_is_shortest) {
  struct packed_case {
    compression format;
    std::vector<uint8_t> input;
    const char *packed;
    bool only_one = true; // no other stream is as short
  };
  const std::vector<uint8_t> tile = hex_bytes("3C 42 81 A5 81 99 42 3C 10 20");
  std::vector<uint8_t> inverted = tile, reversed_bits = tile, backwards = tile;
  for (const uint8_t b : tile)
    inverted.push_back(static_cast<uint8_t>(b ^ 0xFF));
  for (const uint8_t b : hex_bytes("3C 42 81 A5 81 99 42 3C 08 04"))
    reversed_bits.push_back(b); // 10 and 20 bit-reversed are 08 and 04
  for (auto b = tile.rbegin(); b != tile.rend(); ++b)
    backwards.push_back(*b);
  std::vector<uint8_t> twice = tile;
  twice.insert(twice.end(), tile.begin(), tile.end());
  const packed_case cases[] = {
      {compression::lz2, {}, "FF"},
      {compression::lz2, hex_bytes("41"), "00 41 FF"},
      {compression::lz2, std::vector<uint8_t>(32, 0x55), "3F 55 FF"},
      {compression::lz2, std::vector<uint8_t>(33, 0x55), "E4 20 55 FF"},
      {compression::lz2, std::vector<uint8_t>(1024, 0x55), "E7 FF 55 FF"},
      {compression::lz1, repeated("01 02", 5), "44 01 02 FF"},
      {compression::hal, repeated("01 02", 2048), "EB FF 01 02 FF"},
      {compression::lz2, counting(300, 0xF0), "ED 2B F0 FF"},
      {compression::lz1, twice, "09 3C 42 81 A5 81 99 42 3C 10 20 89 00 00 FF"},
      {compression::lz2, twice, "09 3C 42 81 A5 81 99 42 3C 10 20 89 00 00 FF"},
      {compression::lz5, twice, "09 3C 42 81 A5 81 99 42 3C 10 20 C9 0A FF"},
      {compression::hal, twice, "09 3C 42 81 A5 81 99 42 3C 10 20 89 00 00 FF"},
      // (ties: 5 from 0x0000, or the long 7 from 10 back, are 3 bytes each)
      {compression::lz5, inverted,
       "09 3C 42 81 A5 81 99 42 3C 10 20 A9 00 00 FF", false},
      {compression::hal, reversed_bits,
       "09 3C 42 81 A5 81 99 42 3C 10 20 A9 00 00 FF"},
      {compression::hal, backwards,
       "09 3C 42 81 A5 81 99 42 3C 10 20 C9 00 09 FF"},
  };
  for (const packed_case &c : cases) {
    SCOPED_TRACE(std::string(compression_name(c.format)) + " " + c.packed);
    const std::vector<uint8_t> want = hex_bytes(c.packed);
    const std::vector<uint8_t> got = packed_of(c.format, c.input);
    EXPECT_EQ(got.size(), want.size());
    packs_back(c.format, c.input);
    if (c.only_one) {
      EXPECT_EQ(got, want);
    }
  }
}

// The long header's limits: a count of 1024 is the most, 1025 is two
// commands; lz5's long-only 7 stops at 768.
TEST(pack, long_counts_at_their_limits) {
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    EXPECT_EQ(packs_back(format, std::vector<uint8_t>(1024, 0)), 4u);
    EXPECT_EQ(packs_back(format, std::vector<uint8_t>(1025, 0)), 6u);
    // hal's word fill of 1024 words makes 2048 in one command.
    EXPECT_EQ(packs_back(format, std::vector<uint8_t>(2048, 0)),
              format == compression::hal ? 5u : 7u);
    EXPECT_EQ(packs_back(format, counting(1024, 7)), 4u);
  }
  std::vector<uint8_t> flipping(2000);
  for (std::size_t k = 0; k < flipping.size(); ++k)
    flipping[k] = k % 2 ? 0xA5 : 0x5A;
  // 5A, then inverted copies of 1 back: 768 + 768 + 463.
  EXPECT_LE(packs_back(compression::lz5, flipping), 2 + 3 * 3 + 1u);
}

TEST(pack, refuses_more_than_a_block_holds) {
  const std::vector<uint8_t> big(unpacked_limit + 1, 0);
  std::vector<uint8_t> packed;
  std::string error;
  EXPECT_FALSE(
      pack_block(compression::lz2, big.data(), big.size(), packed, error));
  EXPECT_EQ(error, "a block unpacks to at most 65536 bytes, not 65537");
  EXPECT_TRUE(packed.empty());
}

TEST(pack, random_and_tile_like_inputs_pack_back_no_larger_than_greedy) {
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    for (uint64_t seed = 0; seed < 24; ++seed) {
      SCOPED_TRACE(seed);
      const std::size_t size = static_cast<std::size_t>(seed * 97 % 1500);
      std::vector<std::vector<uint8_t>> inputs = {
          make_random_image(seed, size), tile_like(seed, 1 + seed * 5),
          repeated("00 00 FF 01 01 FE 00", size)};
      // Few byte values: many short copies to choose among.
      std::vector<uint8_t> few = make_random_image(seed + 100, size);
      for (uint8_t &b : few)
        b &= 0x03;
      inputs.push_back(few);
      for (const std::vector<uint8_t> &in : inputs) {
        const std::vector<uint8_t> greedy = pack_greedily(format, in);
        unpacked_block block;
        unpack_error error;
        ASSERT_TRUE(
            unpack_block(format, greedy.data(), greedy.size(), block, error))
            << "the greedy reference: " << error.reason;
        ASSERT_EQ(block.bytes, in) << "the greedy reference";
        EXPECT_LE(packs_back(format, in), greedy.size());
      }
    }
  }
}

// Whole blocks: 64 KiB of random bytes are 64 literals of 1024 with the
// end marker, at most; tile data packs back.
TEST(pack, whole_blocks_pack_back) {
  const std::vector<uint8_t> random = make_random_image(7, unpacked_limit);
  const std::vector<uint8_t> tiles = tile_like(7, unpacked_limit / 32);
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    EXPECT_LE(packs_back(format, random), 65665u);
    EXPECT_LT(packs_back(format, tiles), tiles.size() / 2);
  }
}
