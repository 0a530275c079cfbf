#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "files/parallel_deflate.h"

using namespace tilepeek;

namespace {

// The block size of small data: its least.
const std::size_t block = deflate_block_bytes(0);

std::size_t blocks_for(std::size_t size) {
  const std::size_t bytes = deflate_block_bytes(size);
  return size == 0 ? 1 : (size + bytes - 1) / bytes;
}

struct deflated {
  bool ok = false;
  std::string error;
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<uint8_t> stream() const {
    std::vector<uint8_t> all;
    for (const auto &piece : pieces)
      all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }
};

deflated deflate_with(const std::vector<uint8_t> &data, int jobs,
                      int strategy = Z_DEFAULT_STRATEGY) {
  deflated out;
  out.ok = deflate_in_blocks(
      data.data(), data.size(), Z_DEFAULT_COMPRESSION, strategy, jobs,
      [&out](const uint8_t *bytes, std::size_t size) {
        out.pieces.emplace_back(bytes, bytes + size);
        return true;
      },
      out.error);
  return out;
}

// zlib's own inflate, which checks the header and the Adler-32.
bool inflate_whole(const std::vector<uint8_t> &stream, std::size_t size,
                   std::vector<uint8_t> &out) {
  out.assign(size + 1, 0); // room for one byte too many
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &length, stream.data(),
                 static_cast<uLong>(stream.size())) != Z_OK)
    return false;
  out.resize(length);
  return true;
}

// Random bytes, or a random unit of 1000 bytes repeated: matches that reach
// back across every block boundary.
std::vector<uint8_t> sample_data(std::size_t size, bool repeated) {
  std::mt19937 random(static_cast<uint32_t>(size) * 2 + repeated);
  std::vector<uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = repeated && i >= 1000 ? data[i - 1000]
                                    : static_cast<uint8_t>(random() & 0xFF);
  return data;
}

TEST(deflate_in_blocks, inflates_to_the_data_with_the_same_bytes_for_any_jobs) {
  const std::size_t sizes[] = {0,     1,         1000,          block - 1,
                               block, block + 1, 3 * block + 17};
  for (std::size_t size : sizes)
    for (bool repeated : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (repeated ? " repeated" : " random"));
      const std::vector<uint8_t> data = sample_data(size, repeated);
      const deflated one = deflate_with(data, 1);
      ASSERT_TRUE(one.ok) << one.error;
      EXPECT_EQ(one.pieces.size(), blocks_for(size));
      std::vector<uint8_t> back;
      ASSERT_TRUE(inflate_whole(one.stream(), size, back));
      EXPECT_TRUE(back == data);
      for (int jobs : {2, 3, 8}) {
        const deflated many = deflate_with(data, jobs);
        ASSERT_TRUE(many.ok) << many.error;
        EXPECT_TRUE(many.pieces == one.pieces) << "jobs " << jobs;
      }
    }
}

// Each block starts with the 32 KiB before it as its dictionary: data that
// repeats every 1000 bytes costs almost nothing after its first unit, in
// every block, as in one zlib stream.
TEST(deflate_in_blocks, reaches_back_across_blocks) {
  const std::vector<uint8_t> data = sample_data(8 * block, true);
  const deflated blocks = deflate_with(data, 4);
  ASSERT_TRUE(blocks.ok);
  std::vector<uint8_t> single(compressBound(static_cast<uLong>(data.size())));
  uLongf length = static_cast<uLongf>(single.size());
  ASSERT_EQ(compress(single.data(), &length, data.data(),
                     static_cast<uLong>(data.size())),
            Z_OK);
  // Each flush and fresh start costs a few bytes, and no block after the
  // first holds the unit's 1000 random bytes again: each is smaller than
  // the first by most of them.
  EXPECT_LT(blocks.stream().size(), length + 8 * 64);
  for (std::size_t b = 1; b + 1 < blocks.pieces.size(); ++b)
    EXPECT_LT(blocks.pieces[b].size() + 900, blocks.pieces[0].size())
        << "block " << b;
}

// Past 64 blocks of the least size the blocks grow instead, so that a
// large picture pays for 64 blocks and no more.
TEST(deflate_in_blocks, cuts_large_data_into_64_blocks) {
  std::vector<uint8_t> data(64 * block * 3 + 5);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i / 4096 * 7); // flat runs: fast to pack
  EXPECT_EQ(blocks_for(data.size()), 64u);
  const deflated one = deflate_with(data, 1);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.pieces.size(), 64u);
  std::vector<uint8_t> back;
  ASSERT_TRUE(inflate_whole(one.stream(), data.size(), back));
  EXPECT_TRUE(back == data);
  EXPECT_TRUE(deflate_with(data, 8).pieces == one.pieces);
}

TEST(deflate_in_blocks, stops_at_a_refusing_sink) {
  const std::vector<uint8_t> data = sample_data(5 * block, false);
  for (int jobs : {1, 3}) {
    int calls = 0;
    std::string error;
    EXPECT_FALSE(deflate_in_blocks(
        data.data(), data.size(), Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY,
        jobs, [&calls](const uint8_t *, std::size_t) { return ++calls < 2; },
        error));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error, "write failed");
  }
}

TEST(deflate_in_blocks, reports_zlib_refusing_its_settings) {
  const std::vector<uint8_t> data = sample_data(100, false);
  std::string error;
  EXPECT_FALSE(deflate_in_blocks(
      data.data(), data.size(), 42, Z_DEFAULT_STRATEGY, 1,
      [](const uint8_t *, std::size_t) { return true; }, error));
  EXPECT_EQ(error, "zlib refused the compression settings");
}

} // namespace
