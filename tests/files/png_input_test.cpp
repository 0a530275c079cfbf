#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "files/png_input.h"
#include "files/png_output.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// A PNG to write: samples one an int, channels per pixel as the colour
// type has them, each within the bit depth.
struct png_recipe {
  int width = 0, height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<int> samples;
  std::vector<png_color> palette;
  std::vector<uint8_t> palette_alpha;
  bool colour_key = false; // tRNS on grey or RGB
  png_color_16 key{};
  int compression_level = -1; // zlib's level; -1 for libpng's default
};

int channels_of(int colour_type) {
  switch (colour_type) {
  case PNG_COLOR_TYPE_GRAY:
  case PNG_COLOR_TYPE_PALETTE:
    return 1;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return 2;
  case PNG_COLOR_TYPE_RGB:
    return 3;
  default:
    return 4;
  }
}

// Writes `recipe` with libpng: a writer of the test's own, for every kind.
std::vector<uint8_t> write_png(const png_recipe &recipe) {
  std::vector<uint8_t> out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = channels_of(recipe.colour_type);
  const std::size_t row_samples = static_cast<std::size_t>(recipe.width) *
                                  static_cast<std::size_t>(channels);
  // One byte a sample below 8 bits (png_set_packing packs them), two
  // big-endian bytes at 16.
  const std::size_t bytes = recipe.bit_depth == 16 ? 2 : 1;
  std::vector<uint8_t> data(row_samples * bytes *
                            static_cast<std::size_t>(recipe.height));
  for (std::size_t i = 0; i < recipe.samples.size(); ++i) {
    const int v = recipe.samples[i];
    if (bytes == 2) {
      data[2 * i] = static_cast<uint8_t>(v >> 8);
      data[2 * i + 1] = static_cast<uint8_t>(v);
    } else {
      data[i] = static_cast<uint8_t>(v);
    }
  }
  std::vector<png_bytep> rows;
  for (int y = 0; y < recipe.height; ++y)
    rows.push_back(data.data() +
                   static_cast<std::size_t>(y) * row_samples * bytes);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "the test's PNG writer failed";
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto *o = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, static_cast<png_uint_32>(recipe.width),
               static_cast<png_uint_32>(recipe.height), recipe.bit_depth,
               recipe.colour_type,
               recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!recipe.palette.empty())
    png_set_PLTE(png, info, recipe.palette.data(),
                 static_cast<int>(recipe.palette.size()));
  if (!recipe.palette_alpha.empty())
    png_set_tRNS(png, info, recipe.palette_alpha.data(),
                 static_cast<int>(recipe.palette_alpha.size()), nullptr);
  if (recipe.colour_key)
    png_set_tRNS(png, info, nullptr, 0, &recipe.key);
  if (recipe.compression_level >= 0) {
    png_set_compression_level(png, recipe.compression_level);
    png_set_filter(png, 0, PNG_FILTER_NONE);
  }
  png_write_info(png, info);
  if (recipe.bit_depth < 8)
    png_set_packing(png);
  if (recipe.interlaced)
    png_set_interlace_handling(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

const png_size_check any_size = [](int, int, std::string &) { return true; };

// As the importer asks: at most 512 x 640.
const png_size_check sprite_sized = [](int w, int h, std::string &error) {
  if (w <= 512 && h <= 640)
    return true;
  error = "too large: " + std::to_string(w) + "x" + std::to_string(h);
  return false;
};

struct read_case {
  const char *name;
  png_recipe recipe;
  std::vector<uint8_t> rgba; // what comes out, 4 bytes a pixel
};

// 9 x 7: every Adam7 pass has pixels.
constexpr int case_w = 9, case_h = 7;

std::vector<read_case> read_cases() {
  std::vector<read_case> cases;
  const int n = case_w * case_h;
  auto rgb_spec = [&](int type, int depth, auto sample) {
    png_recipe s;
    s.width = case_w;
    s.height = case_h;
    s.colour_type = type;
    s.bit_depth = depth;
    for (int p = 0; p < n; ++p)
      for (int c = 0; c < channels_of(type); ++c)
        s.samples.push_back(sample(p, c));
    return s;
  };
  auto rgba_of = [&](auto pixel) {
    std::vector<uint8_t> rgba;
    for (int p = 0; p < n; ++p)
      for (int c = 0; c < 4; ++c)
        rgba.push_back(static_cast<uint8_t>(pixel(p, c)));
    return rgba;
  };
  const auto rgb8 = [](int p, int c) { return (p * 37 + c * 91) % 256; };

  cases.push_back(
      {"rgb8", rgb_spec(PNG_COLOR_TYPE_RGB, 8, rgb8),
       rgba_of([&](int p, int c) { return c < 3 ? rgb8(p, c) : 255; })});
  {
    png_recipe s = rgb_spec(PNG_COLOR_TYPE_RGB, 8, rgb8);
    s.interlaced = true;
    cases.push_back({"rgb8_interlaced", s, rgba_of([&](int p, int c) {
                       return c < 3 ? rgb8(p, c) : 255;
                     })});
  }
  cases.push_back(
      {"rgba8", rgb_spec(PNG_COLOR_TYPE_RGBA, 8, rgb8), rgba_of(rgb8)});
  // 16 bits round to the nearest 8-bit value; v * 257 gives v exactly.
  const int wide[] = {0x0000, 0x1234, 0x7F7F, 0xABCD, 0xFFFF, 0x8100};
  const int narrow[] = {0, 18, 127, 171, 255, 128}; // >> 8 gives 129
  cases.push_back({"rgb16",
                   rgb_spec(PNG_COLOR_TYPE_RGB, 16,
                            [&](int p, int c) { return wide[(p + c) % 6]; }),
                   rgba_of([&](int p, int c) {
                     return c < 3 ? narrow[(p + c) % 6] : 255;
                   })});
  cases.push_back({"rgba16",
                   rgb_spec(PNG_COLOR_TYPE_RGBA, 16,
                            [&](int p, int c) { return wide[(p + c) % 6]; }),
                   rgba_of([&](int p, int c) { return narrow[(p + c) % 6]; })});
  cases.push_back(
      {"grey8",
       rgb_spec(PNG_COLOR_TYPE_GRAY, 8, [](int p, int) { return p * 4; }),
       rgba_of([](int p, int c) { return c < 3 ? p * 4 : 255; })});
  cases.push_back(
      {"grey16",
       rgb_spec(PNG_COLOR_TYPE_GRAY, 16,
                [&](int p, int) { return wide[p % 6]; }),
       rgba_of([&](int p, int c) { return c < 3 ? narrow[p % 6] : 255; })});
  // Two bits a sample widen by replication: 1 -> 85, 2 -> 170.
  cases.push_back(
      {"grey2",
       rgb_spec(PNG_COLOR_TYPE_GRAY, 2, [](int p, int) { return p % 4; }),
       rgba_of([](int p, int c) { return c < 3 ? (p % 4) * 85 : 255; })});
  cases.push_back({"grey_alpha8",
                   rgb_spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8,
                            [](int p, int c) { return c == 0 ? p : 200 - p; }),
                   rgba_of([](int p, int c) { return c < 3 ? p : 200 - p; })});
  {
    png_recipe s = rgb_spec(PNG_COLOR_TYPE_RGB, 8, [](int p, int c) {
      return p % 3 == 0 ? 10 + c : 99;
    });
    s.colour_key = true;
    s.key.red = 10, s.key.green = 11, s.key.blue = 12;
    cases.push_back({"rgb8_colour_key", s, rgba_of([](int p, int c) {
                       return c < 3 ? (p % 3 == 0 ? 10 + c : 99)
                                    : (p % 3 == 0 ? 0 : 255);
                     })});
  }
  {
    png_recipe s = rgb_spec(PNG_COLOR_TYPE_GRAY, 8,
                            [](int p, int) { return p % 2 ? 77 : 5; });
    s.colour_key = true;
    s.key.gray = 77;
    cases.push_back({"grey8_colour_key", s, rgba_of([](int p, int c) {
                       return c < 3 ? (p % 2 ? 77 : 5) : (p % 2 ? 0 : 255);
                     })});
  }
  return cases;
}

class png_reading : public testing::TestWithParam<read_case> {};

TEST_P(png_reading, comes_out_as_8_bit_rgba) {
  const read_case &c = GetParam();
  const std::vector<uint8_t> bytes = write_png(c.recipe);
  png_input in;
  std::string error;
  ASSERT_TRUE(read_png_memory(bytes.data(), bytes.size(), any_size, in, error))
      << error;
  EXPECT_EQ(in.width, case_w);
  EXPECT_EQ(in.height, case_h);
  EXPECT_FALSE(in.indexed);
  EXPECT_EQ(in.rgba, c.rgba);
}

INSTANTIATE_TEST_SUITE_P(table, png_reading, testing::ValuesIn(read_cases()),
                         [](const auto &param) { return param.param.name; });

// Indexed pictures of each depth give their indices, palette and tRNS as
// they are, and RGBA through them.
TEST(png_input, indexed_of_every_depth_gives_indices_and_colours) {
  for (int depth : {1, 2, 4, 8}) {
    png_recipe s;
    s.width = 13; // rows end mid-byte at 1, 2 and 4 bits
    s.height = 5;
    s.colour_type = PNG_COLOR_TYPE_PALETTE;
    s.bit_depth = depth;
    s.interlaced = depth == 2;
    const int colours = 1 << std::min(depth, 5); // 32 at 8 bits
    for (int i = 0; i < colours; ++i)
      s.palette.push_back({static_cast<png_byte>(i * 7),
                           static_cast<png_byte>(255 - i),
                           static_cast<png_byte>(i * 3 + 1)});
    s.palette_alpha = {0, 128}; // index 0 clear, 1 half, the rest opaque
    for (int p = 0; p < s.width * s.height; ++p)
      s.samples.push_back((p * 5 + p / 3) % colours);
    const std::vector<uint8_t> bytes = write_png(s);
    png_input in;
    std::string error;
    ASSERT_TRUE(
        read_png_memory(bytes.data(), bytes.size(), any_size, in, error))
        << depth << ": " << error;
    ASSERT_TRUE(in.indexed) << depth;
    ASSERT_EQ(in.palette.size(), static_cast<std::size_t>(colours));
    EXPECT_EQ(in.palette_alpha, (std::vector<uint8_t>{0, 128}));
    ASSERT_EQ(in.indices.size(), s.samples.size());
    ASSERT_EQ(in.rgba.size(), s.samples.size() * 4);
    for (std::size_t p = 0; p < s.samples.size(); ++p) {
      const int i = s.samples[p];
      ASSERT_EQ(in.indices[p], i) << depth << " at " << p;
      const uint8_t want[4] = {s.palette[static_cast<std::size_t>(i)].red,
                               s.palette[static_cast<std::size_t>(i)].green,
                               s.palette[static_cast<std::size_t>(i)].blue,
                               static_cast<uint8_t>(i == 0   ? 0
                                                    : i == 1 ? 128
                                                             : 255)};
      ASSERT_EQ(std::memcmp(&in.rgba[p * 4], want, 4), 0)
          << depth << " at " << p;
    }
  }
}

// What the export writes reads back: 4-bit indexed, colour 0 transparent.
TEST(png_input, reads_the_exports_own_indexed_png) {
  const std::vector<uint8_t> indices = {0, 1, 2, 3, 15, 14, 13, 12};
  rgb_palette palette;
  for (int i = 0; i < 16; ++i)
    palette[i] = {static_cast<uint8_t>(i * 16), 0, static_cast<uint8_t>(i)};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(append_to(bytes), 4, 2, indices, palette, true,
                                 error));
  png_input in;
  ASSERT_TRUE(read_png_memory(bytes.data(), bytes.size(), any_size, in, error))
      << error;
  EXPECT_TRUE(in.indexed);
  EXPECT_EQ(in.indices, indices);
  EXPECT_EQ(in.palette_alpha, std::vector<uint8_t>{0});
  EXPECT_EQ(in.rgba[3], 0);           // index 0: clear
  EXPECT_EQ(in.rgba[4 * 4 + 0], 240); // index 15
  EXPECT_EQ(in.rgba[4 * 4 + 3], 255);
}

std::vector<uint8_t> small_rgb_png() {
  png_recipe s;
  s.width = 40;
  s.height = 30;
  for (int p = 0; p < 40 * 30 * 3; ++p)
    s.samples.push_back((p * 131) % 251);
  return write_png(s);
}

// Offset of the first byte of chunk `type`'s data.
std::size_t chunk_data(const std::vector<uint8_t> &png, const char *type) {
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    const std::size_t length = std::size_t{png[at]} << 24 |
                               std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0)
      return at + 8;
    at += 12 + length;
  }
  return 0;
}

// A header of 100000 x 100000 RGBA pixels over a few bytes of IDAT: ten
// billion pixels that must never be allocated.
std::vector<uint8_t> bomb_png() {
  std::vector<uint8_t> png = small_rgb_png();
  const std::size_t ihdr = chunk_data(png, "IHDR");
  const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0}; // 100000
  std::memcpy(&png[ihdr], side, 4);
  std::memcpy(&png[ihdr + 4], side, 4);
  png[ihdr + 9] = PNG_COLOR_TYPE_RGBA;
  const uLong crc = crc32(0, &png[ihdr - 4], 17);
  for (int b = 0; b < 4; ++b)
    png[ihdr + 13 + static_cast<std::size_t>(b)] =
        static_cast<uint8_t>(crc >> (24 - 8 * b));
  return png;
}

struct broken_case {
  const char *name;
  std::vector<uint8_t> bytes;
  std::string error;
};

std::vector<broken_case> broken_cases() {
  const std::vector<uint8_t> good = small_rgb_png();
  std::vector<broken_case> cases;
  cases.push_back(
      {"truncated_in_idat",
       {good.begin(), good.begin() + static_cast<long>(good.size() / 2)},
       "the file ends early"});
  cases.push_back({"truncated_in_signature",
                   {good.begin(), good.begin() + 5},
                   "the file ends early"});
  cases.push_back({"empty", {}, "the file ends early"});
  // The test's writer makes one IDAT; its CRC follows its data.
  std::vector<uint8_t> crc = good;
  const std::size_t idat = chunk_data(crc, "IDAT");
  crc[crc.size() - 12 - 1] ^= 0x40; // the CRC's last byte, before IEND
  cases.push_back({"idat_crc", crc, "IDAT: CRC error"});
  std::vector<uint8_t> deflate = good;
  deflate[idat + 3] ^= 0x40;
  cases.push_back({"idat_data", deflate, "IDAT: "}); // zlib's reason follows
  std::vector<uint8_t> ihdr_crc = good;
  ihdr_crc[chunk_data(ihdr_crc, "IHDR") + 13] ^= 1;
  cases.push_back({"ihdr_crc", ihdr_crc, "IHDR: CRC error"});
  std::vector<uint8_t> garbage(200);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<uint8_t>(i * 29 + 3);
  cases.push_back({"garbage", garbage, "Not a PNG file"});
  std::vector<uint8_t> bad_depth = good;
  const std::size_t ihdr = chunk_data(bad_depth, "IHDR");
  bad_depth[ihdr + 8] = 3; // RGB at 3 bits a sample
  const uLong sum = crc32(0, &bad_depth[ihdr - 4], 17);
  for (int b = 0; b < 4; ++b)
    bad_depth[ihdr + 13 + static_cast<std::size_t>(b)] =
        static_cast<uint8_t>(sum >> (24 - 8 * b));
  cases.push_back({"bad_depth", bad_depth, "Invalid IHDR data"});
  cases.push_back({"bomb", bomb_png(), "too large: 100000x100000"});
  // After the header, nothing libpng could read: the size is refused
  // first, with the caller's own reason.
  std::vector<uint8_t> bomb_then_garbage = bomb_png();
  bomb_then_garbage.resize(33);
  bomb_then_garbage.insert(bomb_then_garbage.end(), garbage.begin(),
                           garbage.end());
  cases.push_back(
      {"bomb_then_garbage", bomb_then_garbage, "too large: 100000x100000"});
  return cases;
}

class png_refusal : public testing::TestWithParam<broken_case> {};

TEST_P(png_refusal, gives_the_reason) {
  const broken_case &c = GetParam();
  png_input in;
  std::string error;
  EXPECT_FALSE(
      read_png_memory(c.bytes.data(), c.bytes.size(), sprite_sized, in, error));
  EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  EXPECT_TRUE(in.rgba.empty() && in.indices.empty());
}

INSTANTIATE_TEST_SUITE_P(table, png_refusal, testing::ValuesIn(broken_cases()),
                         [](const auto &param) { return param.param.name; });

// Address space now in use, in bytes (/proc/self/statm's first field).
std::size_t address_space_in_use() {
  FILE *f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%lu", &pages) != 1)
      pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// With only 64 MiB of address space to spare, the bomb costs nothing
// until the caller's check has seen its size; and where a careless caller
// accepts it, the 40 GB its pixels need are refused as "out of memory",
// not a crash. Not under AddressSanitizer, whose shadow memory needs
// terabytes of address space.
TEST(png_input, bomb_within_a_small_address_space) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
#endif
  const std::vector<uint8_t> bomb = bomb_png();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t room = address_space_in_use() + (64u << 20);
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
      _exit(3);
    png_input in;
    std::string error;
    bool asked = false;
    const bool refused = !read_png_memory(
                             bomb.data(), bomb.size(),
                             [&](int w, int h, std::string &e) {
                               asked = w == 100000 && h == 100000;
                               e = "refused";
                               return false;
                             },
                             in, error) &&
                         asked && error == "refused";
    const bool out_of_memory =
        !read_png_memory(bomb.data(), bomb.size(), any_size, in, error) &&
        error == "out of memory";
    _exit(refused && out_of_memory ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

void put_chunk(std::vector<uint8_t> &png, const char *type, const uint8_t *data,
               std::size_t size) {
  const auto put32 = [&](uLong v) {
    for (int i = 3; i >= 0; --i)
      png.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(size);
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data, data + size);
  put32(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
}

// A 4-bit indexed 64 x 80 PNG made by hand: its index at (x, y) is
// (3x + y) mod 16. Its one zlib stream carries the rows and then `tail`
// bytes more (random when `random_tail`, else zeros), cut into IDAT
// chunks of 64 KiB; a private ancillary chunk of `padding` bytes (none at
// 0) comes before them.
constexpr int tail_w = 64, tail_h = 80;
std::vector<uint8_t> png_with_tail(std::size_t tail, bool random_tail,
                                   std::size_t padding = 0) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < tail_h; ++y) {
    raw.push_back(0); // filter: none
    for (int x = 0; x < tail_w; x += 2)
      raw.push_back(
          static_cast<uint8_t>((3 * x + y) % 16 << 4 | (3 * (x + 1) + y) % 16));
  }
  std::vector<uint8_t> more(tail, 0);
  uint32_t noise = 12345;
  if (random_tail)
    for (uint8_t &b : more) {
      noise = noise * 1103515245u + 12345u;
      b = static_cast<uint8_t>(noise >> 24);
    }
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> packed(deflateBound(&z, raw.size() + tail) + 64);
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  deflate(&z, Z_NO_FLUSH);
  z.next_in = more.data();
  z.avail_in = static_cast<uInt>(more.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const uint8_t ihdr[13] = {0, 0, 0, tail_w, 0, 0, 0, tail_h, 4, 3, 0, 0, 0};
  put_chunk(png, "IHDR", ihdr, sizeof ihdr);
  std::vector<uint8_t> plte;
  for (int i = 0; i < 16; ++i)
    plte.insert(plte.end(), {static_cast<uint8_t>(i * 16), 0, 0});
  put_chunk(png, "PLTE", plte.data(), plte.size());
  if (padding > 0) {
    const std::vector<uint8_t> pad(padding, 0x20);
    put_chunk(png, "prVt", pad.data(), pad.size());
  }
  for (std::size_t at = 0; at < packed.size(); at += 65536)
    put_chunk(png, "IDAT", packed.data() + at,
              std::min<std::size_t>(65536, packed.size() - at));
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

std::vector<uint8_t> tail_indices() {
  std::vector<uint8_t> indices;
  for (int y = 0; y < tail_h; ++y)
    for (int x = 0; x < tail_w; ++x)
      indices.push_back(static_cast<uint8_t>((3 * x + y) % 16));
  return indices;
}

// Once the last row is out, nothing after it in the stream is inflated,
// or even read: a file cut inside that tail still gives the whole picture.
TEST(png_input, a_stream_that_goes_on_after_the_rows_stops_with_them) {
  const std::vector<uint8_t> png = png_with_tail(300000, true);
  ASSERT_LT(png.size(), png_file_size_limit(tail_w, tail_h));
  png_input in;
  std::string error;
  ASSERT_TRUE(read_png_memory(png.data(), png.size(), sprite_sized, in, error))
      << error;
  EXPECT_EQ(in.indices, tail_indices());
  const std::vector<uint8_t> cut(png.begin(), png.begin() + 200000);
  ASSERT_TRUE(read_png_memory(cut.data(), cut.size(), sprite_sized, in, error))
      << error;
  EXPECT_EQ(in.indices, tail_indices());
  // The CRC of a whole IDAT chunk is still checked, though the rows end
  // before it.
  std::vector<uint8_t> bad_crc = png;
  bad_crc[chunk_data(bad_crc, "IDAT") + 65536] ^= 1;
  EXPECT_FALSE(
      read_png_memory(bad_crc.data(), bad_crc.size(), sprite_sized, in, error));
  EXPECT_EQ(error, "IDAT: CRC error");
}

// The file-size rule: a PNG may be at most png_file_size_limit() of its
// header's size, which no honest encoding of the picture comes near, and
// a byte more is refused with the sizes named, before decoding.
TEST(png_input, a_file_far_larger_than_its_picture_needs_is_refused) {
  const std::size_t limit = png_file_size_limit(tail_w, tail_h);
  const std::size_t base = png_with_tail(0, false).size();
  png_input in;
  std::string error;
  const std::vector<uint8_t> at_limit =
      png_with_tail(0, false, limit - base - 12);
  ASSERT_EQ(at_limit.size(), limit);
  EXPECT_TRUE(read_png_memory(at_limit.data(), at_limit.size(), sprite_sized,
                              in, error))
      << error;
  EXPECT_EQ(in.indices, tail_indices());
  const std::vector<uint8_t> past = png_with_tail(0, false, limit - base - 11);
  EXPECT_FALSE(
      read_png_memory(past.data(), past.size(), sprite_sized, in, error));
  EXPECT_EQ(error, "the file is " + std::to_string(limit + 1) +
                       " bytes, far more than a 64x80 picture needs (at most " +
                       std::to_string(limit) + ")");
  // A stream of zeros after the rows: 64 MiB of them pack into some 64 KB,
  // which alone is within the rule and is not inflated; eight times as
  // much is refused unread.
  const std::vector<uint8_t> zeros =
      png_with_tail(std::size_t{64} << 20, false);
  EXPECT_TRUE(
      read_png_memory(zeros.data(), zeros.size(), sprite_sized, in, error))
      << error;
  const std::vector<uint8_t> many = png_with_tail(0, true, 20 * limit / 10);
  EXPECT_FALSE(
      read_png_memory(many.data(), many.size(), sprite_sized, in, error));
  EXPECT_NE(error.find("far more than a 64x80 picture needs"),
            std::string::npos);
}

// The rule leaves room for the widest honest encoding: 16-bit RGBA,
// interlaced, stored without compression, at any size.
TEST(png_input, the_size_rule_holds_every_honest_encoding) {
  for (const auto &[w, h] : {std::pair{1, 1}, {9, 7}, {64, 80}, {512, 640}}) {
    png_recipe s;
    s.width = w;
    s.height = h;
    s.colour_type = PNG_COLOR_TYPE_RGBA;
    s.bit_depth = 16;
    s.interlaced = true;
    s.compression_level = 0;
    uint32_t noise = 7;
    for (int i = 0; i < w * h * 4; ++i) {
      noise = noise * 1103515245u + 12345u;
      s.samples.push_back(static_cast<int>(noise >> 16));
    }
    const std::vector<uint8_t> png = write_png(s);
    EXPECT_LT(png.size(), png_file_size_limit(w, h) - png_metadata_allowance)
        << w << "x" << h;
    png_input in;
    std::string error;
    EXPECT_TRUE(read_png_memory(png.data(), png.size(), any_size, in, error))
        << w << "x" << h << ": " << error;
  }
}

TEST(png_input, reads_files_and_refuses_what_is_not_one) {
  const temp_dir dir;
  const std::vector<uint8_t> good = small_rgb_png();
  write_file(dir.file("a.png"), good);
  png_input in;
  std::string error;
  ASSERT_TRUE(read_png_file(dir.file("a.png"), sprite_sized, in, error))
      << error;
  png_input from_memory;
  ASSERT_TRUE(read_png_memory(good.data(), good.size(), sprite_sized,
                              from_memory, error));
  EXPECT_EQ(in.rgba, from_memory.rgba);
  EXPECT_EQ(in.width, 40);

  EXPECT_FALSE(read_png_file(dir.file("missing.png"), any_size, in, error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(read_png_file(dir.path(), any_size, in, error));
  EXPECT_EQ(error, "not a regular file");
  // A FIFO with no writer: refused at once, not waited on.
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  EXPECT_FALSE(read_png_file(dir.file("fifo.png"), any_size, in, error));
  EXPECT_EQ(error, "not a regular file");

  const std::vector<uint8_t> bomb = bomb_png();
  write_file(dir.file("bomb.png"), bomb);
  EXPECT_FALSE(read_png_file(dir.file("bomb.png"), sprite_sized, in, error));
  EXPECT_EQ(error, "too large: 100000x100000");
  write_file(dir.file("short.png"), {good.begin(), good.begin() + 100});
  EXPECT_FALSE(read_png_file(dir.file("short.png"), sprite_sized, in, error));
  EXPECT_EQ(error, "the file ends early");
}

} // namespace
