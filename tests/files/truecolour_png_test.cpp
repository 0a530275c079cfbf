/*
 * Encodes generated pictures to truecolour PNG in memory and checks the result by decoding it, by
 * walking its chunks and by making the output sink fail. The picture makers use fixed seeds, so a
 * failure comes back on the next run. Pictures go through encode_into; encode collects the bytes,
 * chunks_of splits them, and filter_types inflates the joined IDAT data to see how rows were
 * stored. The last test gives the indexed encoder a failing sink too.
 */
#include <gtest/gtest.h>
#include <new>
#include <png.h>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <zlib.h>

#include "files/parallel_deflate.h"
#include "files/png_output.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

std::size_t to_size(int value) { return static_cast<std::size_t>(value); }

// Pixels lie row by row with no padding and the channels interleaved, so channel c of (x, y) is at
// (y * width + x) * channels + c. The tests use 3 channels for RGB and 4 for RGBA.
struct picture {
  const char *name;
  int width, height, channels;
  std::vector<uint8_t> pixels;
};

// Flat-coloured 8x8 cells on a transparent ground, as a contact sheet of
// pixel art looks: rows compress best stored as they are.
picture pixel_art(int width, int height) {
  picture p{"pixel art", width, height, 4, {}};
  std::mt19937 random(7);
  p.pixels.resize(to_size(width) * to_size(height) * 4);
  for (int cy = 0; cy < height; cy += 8)
    for (int cx = 0; cx < width; cx += 8) {
      // About a third of the cells come out 0, fully transparent; the others get alpha 255 in the
      // top byte. The bytes are stored lowest first, so 0xFF332211 becomes 11 22 33 FF.
      const uint32_t colour =
          random() % 3 == 0 ? 0 : static_cast<uint32_t>(random()) | 0xFF000000u;
      for (int y = cy; y < cy + 8 && y < height; ++y)
        for (int x = cx; x < cx + 8 && x < width; ++x)
          for (int c = 0; c < 4; ++c)
            p.pixels[(to_size(y) * to_size(width) + to_size(x)) * 4 +
                     to_size(c)] = static_cast<uint8_t>(colour >> (8 * c));
    }
  return p;
}

// Smooth gradients with a little noise: filtering pays.
picture gradient(int width, int height, int channels) {
  picture p{"gradient", width, height, channels, {}};
  std::mt19937 random(11);
  // The cast keeps the low 8 bits, so the ramps wrap past 255. At x = 10, y = 5, channel 1 gives
  // 10 * 2 + 5 * 2 = 30 plus 0 to 2 of noise.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        p.pixels.push_back(static_cast<uint8_t>(
            to_size(x * (c + 1) + y * (3 - c)) + random() % 3));
  return p;
}

picture random_pixels(int width, int height, int channels) {
  picture p{"random", width, height, channels, {}};
  std::mt19937 random(static_cast<uint32_t>(width * 31 + height));
  for (int i = 0; i < width * height * channels; ++i)
    p.pixels.push_back(static_cast<uint8_t>(random()));
  return p;
}

bool encode_into(const picture &p, int jobs, const png_sink &sink,
                 std::string &error) {
  return encode_truecolour_png(sink, p.width, p.height, p.channels, p.pixels,
                               jobs, error);
}

std::vector<uint8_t> encode(const picture &p, int jobs) {
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(encode_into(p, jobs, append_to(png), error)) << error;
  return png;
}

struct chunk {
  std::string type;
  std::vector<uint8_t> data;
};

std::vector<chunk> chunks_of(const std::vector<uint8_t> &png) {
  std::vector<chunk> chunks;
  // Starts past the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte type, the
  // data and a 4-byte CRC, so it takes 12 bytes plus its length; the CRC is not checked here.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 |
                               std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    const uint8_t *data = png.data() + at + 8;
    chunks.push_back({std::string(data - 4, data),
                      std::vector<uint8_t>(data, data + length)});
    at += 12 + length;
  }
  return chunks;
}

// The filter type byte of every stored row.
std::set<int> filter_types(const std::vector<uint8_t> &png, const picture &p) {
  std::vector<uint8_t> stream;
  // The IDAT chunks carry one zlib stream between them, so they are joined before inflating; a
  // chunk on its own need not be a whole stream.
  for (const chunk &c : chunks_of(png))
    if (c.type == "IDAT")
      stream.insert(stream.end(), c.data.begin(), c.data.end());
  const std::size_t stride = to_size(p.width) * to_size(p.channels);
  // Room for a filter byte ahead of each row. At 300x200 with 3 channels the stride is 900 and the
  // filter bytes lie at 0, 901, 1802 and so on.
  std::vector<uint8_t> rows((stride + 1) * to_size(p.height));
  uLongf length = static_cast<uLongf>(rows.size());
  EXPECT_EQ(uncompress(rows.data(), &length, stream.data(),
                       static_cast<uLong>(stream.size())),
            Z_OK);
  std::set<int> types;
  for (std::size_t y = 0; y < to_size(p.height); ++y)
    types.insert(rows[y * (stride + 1)]);
  return types;
}

class truecolour_png : public ::testing::Test {
protected:
  temp_dir dir_;
};

TEST_F(truecolour_png, decodes_to_its_pixels_with_the_same_bytes_for_any_jobs) {
  const picture pictures[] = {
      pixel_art(1040, 1280), // a sheet's size: 21 blocks, unfiltered
      gradient(300, 200, 3), // one block, filtered
      gradient(200, 900, 4), // 3 blocks, filtered
      random_pixels(1, 1, 4),    random_pixels(3, 2, 3),
      random_pixels(700, 100, 3)};
  for (const picture &p : pictures) {
    SCOPED_TRACE(std::string(p.name) + " " + std::to_string(p.width) + "x" +
                 std::to_string(p.height) + "x" + std::to_string(p.channels));
    const std::vector<uint8_t> one = encode(p, 1);
    const std::string path = dir_.file("p.png");
    write_file(path, one);
    const png_picture back = read_png(path);
    ASSERT_TRUE(back.valid);
    EXPECT_EQ(back.width, p.width);
    EXPECT_EQ(back.height, p.height);
    EXPECT_EQ(back.bit_depth, 8);
    EXPECT_EQ(back.colour_type,
              p.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
    EXPECT_TRUE(back.pixels == p.pixels);
    // One IDAT chunk a block of stored rows.
    std::size_t idat = 0;
    for (const chunk &c : chunks_of(one))
      idat += c.type == "IDAT";
    // A 300x200 RGB picture stores (300 * 3 + 1) * 200 = 180200 bytes. The division below rounds
    // up, so a last block that is only part full counts too.
    const std::size_t stored =
        (to_size(p.width) * to_size(p.channels) + 1) * to_size(p.height);
    const std::size_t block = deflate_block_bytes(stored);
    EXPECT_EQ(idat, (stored + block - 1) / block);
    for (int jobs : {2, 3, 8})
      EXPECT_TRUE(encode(p, jobs) == one) << "jobs " << jobs;
  }
}

// Flat pixel art is stored unfiltered; gradients filtered, with more than
// one of the filters, each of which libpng decodes back (above).
TEST_F(truecolour_png, filters_only_where_that_pays) {
  const picture flat = pixel_art(256, 256);
  EXPECT_EQ(filter_types(encode(flat, 2), flat), std::set<int>{0});
  for (const picture &p : {gradient(300, 200, 3), gradient(200, 900, 4)}) {
    const std::set<int> types = filter_types(encode(p, 2), p);
    EXPECT_GE(types.size(), 2u);
    EXPECT_EQ(types.count(0), 0u);
  }
}

// The sink refusing at its first, a middle or its last write, or throwing
// std::bad_alloc, which comes through as running out of memory does.
TEST_F(truecolour_png, reports_a_failing_sink) {
  const picture p = random_pixels(400, 400, 4); // 5 blocks
  struct failing {
    int at_call;
    bool throws_bad_alloc;
    const char *error;
  };
  const failing cases[] = {{1, false, "write failed"},
                           {5, false, "write failed"},
                           {-1, false, "write failed"}, // IEND's last write
                           {4, true, nullptr}};
  // Counts the writes of a run that succeeds, with the same picture and jobs, so that -1 above can
  // stand for the last write whatever their number.
  int all_calls = 0;
  {
    std::string error;
    ASSERT_TRUE(encode_into(
        p, 3,
        [&all_calls](const uint8_t *, std::size_t) {
          ++all_calls;
          return true;
        },
        error));
  }
  for (const failing &f : cases) {
    const int at = f.at_call > 0 ? f.at_call : all_calls;
    int calls = 0;
    std::string error;
    const auto sink = [&](const uint8_t *, std::size_t) {
      // Counting comes first, so `at` is 1-based: with 4, writes 1 to 3 succeed and the fourth
      // throws. The sink goes on failing from there, and calls still counts.
      if (++calls < at)
        return true;
      if (f.throws_bad_alloc)
        throw std::bad_alloc();
      return false;
    };
    if (f.throws_bad_alloc) {
      EXPECT_THROW(encode_into(p, 3, sink, error), std::bad_alloc);
    } else {
      EXPECT_FALSE(encode_into(p, 3, sink, error));
      EXPECT_EQ(error, f.error) << "failing at write " << at;
    }
    // Checked after a throw as well as after a refusal. One more write in either case would make
    // calls at + 1.
    EXPECT_EQ(calls, at) << "written after the failure";
  }
}

// libpng's own frames are left before the indexed encoder reports running
// out of memory, which it does as every encoder here does: by throwing.
TEST(indexed_png, a_sink_out_of_memory_throws_once_libpng_has_let_go) {
  const std::vector<uint8_t> indices(64 * 80, 7);
  const rgb_palette palette = {};
  for (int fail_at = 1; fail_at <= 3; ++fail_at) {
    int calls = 0;
    std::string error;
    EXPECT_THROW(encode_indexed_png(
                     [&](const uint8_t *, std::size_t) {
                       // Only write number fail_at throws; a later one would succeed but still be
                       // counted, which the check on calls below would show.
                       if (++calls == fail_at)
                         throw std::bad_alloc();
                       return true;
                     },
                     64, 80, indices, palette, true, error),
                 std::bad_alloc)
        << fail_at;
    EXPECT_EQ(calls, fail_at);
  }
}

} // namespace
