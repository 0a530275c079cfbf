// The scan over a synthetic image: blocks packed here among random
// bytes, one across the boundary of the scan's pieces, found with their
// lengths, and the same finds as a plain decode at every offset makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>

#include "pack/decode.h"
#include "pack/scan.h"
#include "pack/waste.h"
#include "rom/random_image.h"
#include "tests/pack/pack_inputs.h"

using namespace tilepeek;
using pack_testing::tile_like;

namespace {

struct placed {
  std::size_t offset, packed, unpacked;
};

struct image_with_blocks {
  std::vector<uint8_t> bytes;
  std::vector<placed> blocks;
};

// 640 KiB of random bytes with packed tile blocks at `offsets`.
image_with_blocks make_image(compression format,
                             const std::vector<std::size_t> &offsets) {
  image_with_blocks image{make_random_image(33, 640 * 1024), {}};
  uint64_t seed = 1;
  for (const std::size_t at : offsets) {
    const std::vector<uint8_t> tiles = tile_like(seed, 64 + 32 * seed);
    ++seed;
    std::vector<uint8_t> packed;
    std::string error;
    EXPECT_TRUE(pack_block(format, tiles.data(), tiles.size(), packed, error));
    std::copy(packed.begin(), packed.end(),
              image.bytes.begin() + static_cast<long>(at));
    image.blocks.push_back({at, packed.size(), tiles.size()});
  }
  return image;
}

struct weighed_find {
  block_find find;
  int waste = 0, round = 0;
  std::size_t end() const { return find.offset + find.packed_length; }
};

// Fewer wasteful commands, or as few and more trailing zero bits in the
// unpacked length, up to 5 (a 4bpp tile's 32 bytes).
bool outranks(const weighed_find &a, const weighed_find &b) {
  return a.waste < b.waste || (a.waste == b.waste && a.round > b.round);
}

// The finds by the rules, from a full decode at every offset: of the finds
// ending at one end marker those no other outranks; then of two of other
// end markers that nest, the one with fewer wasteful commands, or the
// outer of two with as many.
std::vector<block_find> plain_scan(compression format,
                                   const std::vector<uint8_t> &b,
                                   std::size_t least) {
  std::map<std::size_t, std::vector<weighed_find>> by_end;
  std::vector<uint8_t> out(unpacked_limit);
  for (std::size_t at = 0; at < b.size(); ++at) {
    unpacked_block block;
    unpack_error error;
    if (!unpack_block(format, b.data() + at, b.size() - at, block, error) ||
        block.bytes.size() < least)
      continue;
    const weighed_find f{{at, block.packed_length, block.bytes.size()},
                         pack_detail::wasteful_commands(
                             format, b.data() + at, b.size() - at, out.data()),
                         std::min(5, std::countr_zero(block.bytes.size()))};
    by_end[f.end()].push_back(f);
  }
  std::vector<weighed_find> chosen;
  for (const auto &[end, finds] : by_end)
    for (const weighed_find &f : finds)
      if (std::none_of(finds.begin(), finds.end(),
                       [&](const auto &g) { return outranks(g, f); }))
        chosen.push_back(f);
  std::sort(chosen.begin(), chosen.end(), [](const auto &x, const auto &y) {
    return x.waste < y.waste ||
           (x.waste == y.waste && x.find.offset < y.find.offset);
  });
  std::vector<weighed_find> listed;
  for (const weighed_find &f : chosen)
    if (std::none_of(listed.begin(), listed.end(), [&](const auto &g) {
          return g.end() != f.end() &&
                 ((g.find.offset <= f.find.offset && f.end() <= g.end()) ||
                  (f.find.offset <= g.find.offset && g.end() <= f.end()));
        }))
      listed.push_back(f);
  std::sort(listed.begin(), listed.end(), [](const auto &x, const auto &y) {
    return x.find.offset < y.find.offset;
  });
  std::vector<block_find> finds;
  for (const weighed_find &f : listed)
    finds.push_back(f.find);
  return finds;
}

} // namespace

// Each block is listed at its own offset, with its lengths, among random
// bytes (whose decodes often run into a block's commands).
TEST(scan, every_block_is_listed_at_its_offset) {
  // The third block runs across the first boundary between pieces.
  const std::vector<std::size_t> offsets = {0, 0x9003, 256 * 1024 - 700,
                                            0x70001};
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    const image_with_blocks image = make_image(format, offsets);
    const std::vector<block_find> finds =
        scan_for_blocks(format, image.bytes.data(), image.bytes.size(), 512, 4);
    for (const placed &p : image.blocks)
      EXPECT_NE(std::find(finds.begin(), finds.end(),
                          block_find{p.offset, p.packed, p.unpacked}),
                finds.end())
          << p.offset;
  }
}

// The offsets where the decode from `at` starts a command, up to its end
// marker.
std::vector<std::size_t> command_starts(compression format,
                                        const std::vector<uint8_t> &b,
                                        std::size_t at) {
  std::vector<std::size_t> starts;
  std::vector<uint8_t> out(unpacked_limit);
  pack_detail::decode_position where;
  pack_detail::decode(format, b.data() + at, b.size() - at, out.data(), where,
                      nullptr, [&](std::size_t offset, std::size_t) {
                        starts.push_back(at + offset);
                        return true;
                      });
  return starts;
}

// Random bytes put before each block that unpack cleanly from their first
// byte and join the block's commands after its first, so that the block
// lies inside their find and is not one of its command starts: the block
// is still listed at its offset, and not the bytes before it.
TEST(scan, a_block_is_listed_before_random_bytes_that_join_it_late) {
  const std::vector<std::size_t> offsets = {0x1000, 0x9003, 0x13000, 0x1F001};
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    image_with_blocks image = make_image(format, offsets);
    std::vector<std::size_t> lead_ins;
    uint64_t seed = 7;
    for (const placed &p : image.blocks) {
      for (std::size_t from = p.offset; from == p.offset; ++seed) {
        const std::size_t length = 2 + seed % 24;
        const std::vector<uint8_t> bytes = make_random_image(seed, length);
        std::copy(bytes.begin(), bytes.end(),
                  image.bytes.begin() + static_cast<long>(p.offset - length));
        const std::vector<std::size_t> starts =
            command_starts(format, image.bytes, p.offset - length);
        const bool joins_late =
            starts.back() == p.offset + p.packed - 1 &&
            !std::binary_search(starts.begin(), starts.end(), p.offset);
        unpacked_block block;
        unpack_error error;
        if (joins_late &&
            unpack_block(format, image.bytes.data() + p.offset - length,
                         image.bytes.size() - (p.offset - length), block,
                         error) &&
            block.bytes.size() >= 512)
          from = p.offset - length;
        if (from != p.offset)
          lead_ins.push_back(from);
      }
    }
    const std::vector<block_find> finds =
        scan_for_blocks(format, image.bytes.data(), image.bytes.size(), 512, 2);
    for (std::size_t k = 0; k < image.blocks.size(); ++k) {
      const placed &p = image.blocks[k];
      SCOPED_TRACE(p.offset);
      EXPECT_NE(std::find(finds.begin(), finds.end(),
                          block_find{p.offset, p.packed, p.unpacked}),
                finds.end());
      EXPECT_TRUE(std::none_of(finds.begin(), finds.end(), [&](const auto &f) {
        return f.offset == lead_ins[k];
      }));
    }
  }
}

// The rules on small blocks written out.
TEST(scan, of_finds_that_share_an_end_marker_the_least_wasteful) {
  struct rule_case {
    const char *name, *bytes;
    std::size_t least;
    std::vector<block_find> want;
  };
  const rule_case cases[] = {
      // From 0 a literal, then the block at 2 from its first command: the
      // find at 0 runs into it, and its two literals in a row are wasteful.
      {"runs into", "00 10 02 20 21 22 83 00 01 FF", 7, {{2, 8, 7}}},
      // From 0 a literal of the block's first five bytes, then its copy,
      // which from there copies 41 41 41, a byte fill's work: the find at 0
      // joins the block's commands after its first, and the block lies
      // inside it, but the block is listed.
      {"joins its commands later",
       "04 03 41 41 41 42 82 00 01 FF",
       7,
       {{1, 9, 7}}},
      // At 1 the literal's bytes read as two byte fills of 00, which one
      // fill would make.
      {"read out of step", "03 20 00 20 00 FF", 2, {{0, 6, 4}}},
      // Two finds as clean as each other: the one of the rounder length
      // (8 against 7).
      {"rounder", "03 02 20 21 22 83 00 01 FF", 7, {{0, 9, 8}}},
      // A fill of 64 under a long header, then a literal of 32: from 1,
      // the header's second byte reads as a fill of 32. Both are clean and
      // whole tiles of 32 bytes, and nothing tells which is the block: both
      // are listed.
      {"tied",
       "E4 3F 11 1F 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 "
       "13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"
       " FF",
       33, // the literal alone, from 3, is a third
       {{0, 37, 96}, {1, 36, 64}}},
      {"later", "00 10 00 20 FF", 1, {{2, 3, 1}}},
      {"too short", "03 20 00 20 00 FF", 5, {}},
  };
  for (const rule_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> b = pack_testing::hex_bytes(c.bytes);
    EXPECT_TRUE(scan_for_blocks(compression::lz2, b.data(), b.size(), c.least,
                                1) == c.want);
  }
}

// The commands no packer writes, counted; and the packers here write none.
TEST(scan, wasteful_commands) {
  struct waste_case {
    compression format;
    const char *bytes;
    int want;
  };
  const waste_case cases[] = {
      {compression::lz2, "02 41 42 43 FF", 0},
      {compression::lz2, "00 41 00 42 FF", 1}, // two literals
      {compression::lz2, "21 00 21 00 FF", 1}, // two fills of 00
      {compression::lz2, "21 00 21 01 FF", 0},
      {compression::lz2, "21 07 00 07 FF", 1}, // the literal's 07 the fill's
      {compression::lz2, "00 07 21 07 FF", 1},
      {compression::lz2, "00 06 21 07 FF", 0},
      {compression::lz2, "41 07 07 FF", 1},       // a word fill of 07 07
      {compression::lz2, "03 07 07 07 07 FF", 1}, // four 07 in a literal
      {compression::lz2, "03 07 07 07 08 FF", 0},
      {compression::lz2, "22 09 83 00 00 FF", 1},       // a copy of 09 09 09 09
      {compression::lz2, "02 10 11 12 81 00 00 FF", 1}, // of 10 11
      {compression::lz2, "02 10 20 30 82 00 00 FF", 0},
      {compression::lz5, "22 09 C3 03 FF", 0}, // a 2-byte copy, as a fill
      {compression::hal, "41 07 07 FF", 1},
  };
  std::vector<uint8_t> out(unpacked_limit);
  for (const waste_case &c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<uint8_t> b = pack_testing::hex_bytes(c.bytes);
    EXPECT_EQ(pack_detail::wasteful_commands(c.format, b.data(), b.size(),
                                             out.data()),
              c.want);
  }
  // Literals and fills of 32 or more are cut where one header ends.
  std::vector<uint8_t> long_runs = pack_testing::hex_bytes("1F");
  for (int k = 0; k < 32; ++k)
    long_runs.push_back(k % 2 ? 0x42 : 0x41);
  for (const uint8_t b : pack_testing::hex_bytes("00 41 3F 41 00 41 FF"))
    long_runs.push_back(b);
  EXPECT_EQ(pack_detail::wasteful_commands(compression::lz2, long_runs.data(),
                                           long_runs.size(), out.data()),
            0);
  for (const compression format : every_compression)
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      const std::vector<uint8_t> in = seed == 6
                                          ? make_random_image(seed, 2048)
                                          : tile_like(seed, 16 + 20 * seed);
      std::vector<uint8_t> packed;
      std::string error;
      ASSERT_TRUE(pack_block(format, in.data(), in.size(), packed, error));
      for (const std::vector<uint8_t> &block :
           {packed, pack_testing::pack_greedily(format, in)})
        EXPECT_EQ(pack_detail::wasteful_commands(format, block.data(),
                                                 block.size(), out.data()),
                  0)
            << compression_name(format) << " " << seed;
    }
}

TEST(scan, the_same_finds_as_a_decode_at_every_offset_on_any_jobs) {
  const std::vector<std::size_t> offsets = {0x800, 0x4001, 256 * 1024 - 300,
                                            0x60000};
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    const image_with_blocks image = make_image(format, offsets);
    for (const std::size_t least : {std::size_t{512}, std::size_t{16}}) {
      SCOPED_TRACE(least);
      const std::vector<block_find> want =
          plain_scan(format, image.bytes, least);
      ASSERT_GE(want.size(), offsets.size());
      for (const int jobs : {1, 3, 8})
        EXPECT_TRUE(scan_for_blocks(format, image.bytes.data(),
                                    image.bytes.size(), least, jobs) == want)
            << jobs << " jobs";
    }
  }
}

// Runs that no block ends in: fills that pass the 64 KiB limit (0x3F 0x3F
// is 32 bytes of 0x3F), and zeros (one-byte literals) up to the image's
// end, where every decode is cut short. Each decode from inside them is
// doomed, and so is any earlier one that reaches them.
TEST(scan, runs_that_no_block_ends_in_give_the_finds_of_a_plain_decode) {
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    image_with_blocks image = make_image(format, {0x800, 0x9000});
    image.bytes.resize(0x10000);
    std::fill(image.bytes.begin() + 0x2000, image.bytes.begin() + 0x3400, 0x3F);
    std::fill(image.bytes.begin() + 0xC000, image.bytes.end(), 0x00);
    const std::vector<block_find> want = plain_scan(format, image.bytes, 16);
    for (const int jobs : {1, 3})
      EXPECT_TRUE(scan_for_blocks(format, image.bytes.data(),
                                  image.bytes.size(), 16, jobs) == want)
          << jobs << " jobs";
  }
}

TEST(scan, nothing_in_nothing) {
  EXPECT_TRUE(scan_for_blocks(compression::lz2, nullptr, 0, 512, 4).empty());
  const uint8_t end = 0xFF;
  EXPECT_TRUE(scan_for_blocks(compression::lz2, &end, 1, 512, 1).empty());
}
