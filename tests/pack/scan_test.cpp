// The scan over a synthetic image: blocks packed here among random
// bytes, one across the boundary of the scan's pieces, found with their
// lengths, and the same finds as a plain decode at every offset makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>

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
// unpacked length.
bool outranks(const weighed_find &a, const weighed_find &b) {
  return a.waste < b.waste || (a.waste == b.waste && a.round > b.round);
}

// The finds by the rules, from a full decode at every offset: of the finds
// ending at one end marker the one no other outranks, the latest of those;
// then of two that nest, the one with fewer wasteful commands, or the outer
// of two with as many.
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
    const weighed_find f{
        {at, block.packed_length, block.bytes.size()},
        pack_detail::wasteful_commands(format, b.data() + at, b.size() - at,
                                       out.data()),
        std::min(16, std::countr_zero(block.bytes.size()))};
    by_end[f.end()].push_back(f);
  }
  std::vector<weighed_find> chosen;
  for (const auto &[end, finds] : by_end) {
    weighed_find best = finds.front();
    for (const weighed_find &f : finds)
      if (!outranks(best, f))
        best = f;
    chosen.push_back(best);
  }
  std::sort(chosen.begin(), chosen.end(), [](const auto &x, const auto &y) {
    return x.waste < y.waste ||
           (x.waste == y.waste && x.find.offset < y.find.offset);
  });
  std::vector<weighed_find> listed;
  for (const weighed_find &f : chosen)
    if (std::none_of(listed.begin(), listed.end(), [&](const auto &g) {
          return (g.find.offset <= f.find.offset && f.end() <= g.end()) ||
                 (f.find.offset <= g.find.offset && g.end() <= f.end());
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

// A listed find holds each block's end marker: the block itself, or what
// the rules keep of the finds that end there (random bytes before it that
// join its commands after its first, which it then lies inside, or a later
// command start of its own that unpacks cleanly to `least`), or a find
// before it that runs over it to a later end marker.
TEST(scan, every_block_end_lies_in_a_find) {
  // The third block runs across the first boundary between pieces.
  const std::vector<std::size_t> offsets = {0, 0x9003, 256 * 1024 - 700,
                                            0x70001};
  for (const compression format : every_compression) {
    SCOPED_TRACE(compression_name(format));
    const image_with_blocks image = make_image(format, offsets);
    const std::vector<block_find> finds =
        scan_for_blocks(format, image.bytes.data(), image.bytes.size(), 512, 4);
    for (const placed &p : image.blocks) {
      SCOPED_TRACE(p.offset);
      const std::size_t end = p.offset + p.packed;
      EXPECT_TRUE(
          std::any_of(finds.begin(), finds.end(), [&](const block_find &g) {
            return g.offset < end && g.offset + g.packed_length >= end;
          }));
    }
  }
}

// The two rules on small blocks written out.
TEST(scan, a_find_that_runs_into_a_later_one_is_dropped_one_inside_skipped) {
  struct rule_case {
    const char *name, *bytes;
    std::size_t least;
    std::vector<block_find> want;
  };
  const rule_case cases[] = {
      // From 0 a literal, then the block at 2 from its first command: the
      // find at 0 runs into it.
      {"runs into", "00 10 02 20 21 22 83 00 01 FF", 7, {{2, 8, 7}}},
      // From 0 a literal of the block's first four bytes, then its copy:
      // the find at 0 joins the block's commands after its first, so it
      // does not run into it, and the block at 1 lies inside it.
      {"joins its commands later",
       "03 02 20 21 22 83 00 01 FF",
       7,
       {{0, 9, 8}}},
      // At 1 the literal's bytes are two byte fills, ending inside.
      {"inside", "03 20 00 20 00 FF", 2, {{0, 6, 4}}},
      {"too short", "03 20 00 20 00 FF", 5, {}},
  };
  for (const rule_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> b = pack_testing::hex_bytes(c.bytes);
    EXPECT_TRUE(scan_for_blocks(compression::lz2, b.data(), b.size(), c.least,
                                1) == c.want);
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
