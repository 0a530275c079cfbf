// Sprites of every tile format, with and without a row stride, through
// the tools as a user runs them: exported pixels against the bytes read
// here on their own, from the console's layouts; export then import
// unchanged writes nothing; an edited pixel changes the bytes of its
// tile's planes and no others; a strided sprite's import leaves the bytes
// between its rows alone.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "files/png_output.h"
#include "rom/catalogue.h"
#include "rom/random_image.h"
#include "rom/tile_format.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

process_result run_in(const std::string &dir, const std::string &tool,
                      const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {dir, {"DISPLAY"}, {}}, 120);
}

// One sprite of the test's catalogue.
struct shape {
  const char *format;
  int width, height, stride; // tiles; stride 0: no key, rows end to end
  long offset;               // catalogue offset of its first tile
};

// Each format once plain and once as a 2x2 (or 3x2) object of a sheet 16
// tiles wide, each sprite in a 4 KiB block of its own.
const shape shapes[] = {
    {"2bpp", 3, 2, 0, 0x1000},  {"2bpp", 2, 2, 16, 0x2000},
    {"3bpp", 3, 2, 0, 0x3000},  {"3bpp", 2, 2, 16, 0x4000},
    {"4bpp", 3, 2, 0, 0x5000},  {"4bpp", 3, 2, 16, 0x6000},
    {"8bpp", 3, 2, 0, 0x7000},  {"8bpp", 2, 2, 16, 0x9000},
    {"mode7", 3, 2, 0, 0xB000}, {"mode7", 2, 2, 16, 0xD000},
};
constexpr int shape_count = sizeof shapes / sizeof shapes[0];
constexpr long palette_at = 0x400; // 256 words fit before the first sprite

tile_format format_of(const shape &s) {
  tile_format f = tile_format::bpp4;
  tile_format_named(s.format, f);
  return f;
}

std::string catalogue_text() {
  std::string text = R"({"format": "tilepeek-catalogue", "version": 1, )"
                     R"("palettes": [1024], "sprites": [)";
  for (int n = 0; n < shape_count; ++n) {
    const shape &s = shapes[n];
    text += (n ? ", " : "") + std::string(R"({"rom_offset": )") +
            std::to_string(s.offset) + R"(, "width_tiles": )" +
            std::to_string(s.width) + R"(, "height_tiles": )" +
            std::to_string(s.height) + R"(, "palette": 0, "format": ")" +
            s.format + "\"" +
            (s.stride ? R"(, "stride_tiles": )" + std::to_string(s.stride)
                      : std::string()) +
            "}";
  }
  return text + "]}";
}

void write_text(const std::string &path, const std::string &text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

int bit(const std::vector<uint8_t> &image, long at, int x) {
  return image[static_cast<std::size_t>(at)] >> (7 - x) & 1;
}

// Where tile (c, r) of sprite `s` starts: B * (c + stride * r) past its
// offset.
long tile_start(const shape &s, int c, int r) {
  const int stride = s.stride ? s.stride : s.width;
  return s.offset + facts_of(format_of(s)).bytes * (c + stride * r);
}

// Pixel (x, y) of sprite `s` as the console reads it from the bytes, each
// format written out as its layout says, not as the decoder computes it.
int pixel_of(const std::vector<uint8_t> &image, const shape &s, int x, int y) {
  const long t = tile_start(s, x / 8, y / 8);
  const int px = x % 8, py = y % 8;
  const std::string f = s.format;
  if (f == "mode7")
    return image[static_cast<std::size_t>(t + 8 * py + px)];
  const int two = bit(image, t + 2 * py, px) | bit(image, t + 2 * py + 1, px)
                                                   << 1;
  if (f == "2bpp")
    return two;
  if (f == "3bpp")
    return two | bit(image, t + 16 + py, px) << 2;
  if (f == "4bpp")
    return two | bit(image, t + 16 + 2 * py, px) << 2 |
           bit(image, t + 17 + 2 * py, px) << 3;
  int index = 0; // 8bpp: four 2bpp groups of 16 bytes
  for (int g = 0; g < 4; ++g)
    index |= (bit(image, t + 16 * g + 2 * py, px) |
              bit(image, t + 16 * g + 2 * py + 1, px) << 1)
             << 2 * g;
  return index;
}

// The bytes pixel (x, y) of `s` has bits in, for each bit of `planes`
// (Mode 7: the pixel's byte).
std::set<long> bytes_of_pixel(const shape &s, int x, int y, unsigned planes) {
  const long t = tile_start(s, x / 8, y / 8);
  const int py = y % 8;
  const std::string f = s.format;
  if (f == "mode7")
    return {t + 8 * py + x % 8};
  std::set<long> at;
  for (int p = 0; p < 8; ++p) {
    if (!(planes >> p & 1u))
      continue;
    if (f == "3bpp" && p == 2)
      at.insert(t + 16 + py);
    else
      at.insert(t + 16 * (p / 2) + 2 * py + p % 2);
  }
  return at;
}

// Whether catalogue offset `at` is a byte of one of sprite `s`'s tiles.
bool in_own_tile(const shape &s, long at) {
  const long bytes = facts_of(format_of(s)).bytes;
  for (int r = 0; r < s.height; ++r)
    for (int c = 0; c < s.width; ++c)
      if (at >= tile_start(s, c, r) && at < tile_start(s, c, r) + bytes)
        return true;
  return false;
}

std::string sprite_png(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", n);
  return name;
}

// `picture` written back as an indexed PNG with its own palette.
void write_indexed(const std::string &path, const png_picture &picture,
                   const std::vector<uint8_t> &pixels) {
  std::vector<rgb_colour> colours;
  for (std::size_t i = 0; i + 2 < picture.palette.size(); i += 3)
    colours.push_back(
        {picture.palette[i], picture.palette[i + 1], picture.palette[i + 2]});
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(append_to(png), picture.width, picture.height,
                                 pixels, colours.data(),
                                 static_cast<int>(colours.size()), true, error))
      << error;
  write_file(path, png);
}

class formats_through_the_tools : public testing::Test {
protected:
  void SetUp() override {
    image_ = make_random_image(32, 0x10000 + 512);
    write_file(dir_.file("game.smc"), image_);
    write_text(dir_.file("game.json"), catalogue_text());
  }

  process_result run(const std::string &tool, std::vector<std::string> args) {
    args.insert(args.end(), {"--catalogue", "game.json"});
    return run_in(dir_.path(), tool, args);
  }

  void export_sprites() {
    const process_result r = run(TILEPEEK_EXPORT, {"sprites", "game.smc", "s"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }

  // Imports `edits` into new.smc; its bytes (the image's own when the
  // import wrote nothing).
  std::vector<uint8_t> import(const std::string &edits) {
    const process_result r =
        run(TILEPEEK_IMPORT, {"game.smc", edits, "-o", "new.smc"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<uint8_t> bytes = read_file(dir_.file("new.smc"));
    return bytes.empty() ? image_ : bytes;
  }

  // Imports the palette files of `dir` alone into new.smc; its bytes.
  std::vector<uint8_t> import_palettes(const std::string &dir) {
    mkdir(dir_.file("none").c_str(), 0777);
    const process_result r =
        run(TILEPEEK_IMPORT, {"game.smc", "none", "--palettes", dir, "-o",
                              "new.smc", "--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return read_file(dir_.file("new.smc"));
  }

  temp_dir dir_;
  std::vector<uint8_t> image_;
};

TEST_F(formats_through_the_tools,
       each_pixel_is_the_bytes_as_the_console_lays_them) {
  export_sprites();
  for (int n = 0; n < shape_count; ++n) {
    const shape &s = shapes[n];
    const tile_format_facts &facts = facts_of(format_of(s));
    const png_picture p = read_png(dir_.file("s/" + sprite_png(n)));
    ASSERT_TRUE(p.valid) << n;
    EXPECT_EQ(p.bit_depth, facts.png_bit_depth) << s.format;
    ASSERT_EQ(p.palette.size(), 3u * static_cast<unsigned>(facts.colours))
        << s.format;
    ASSERT_EQ(p.width, 8 * s.width);
    ASSERT_EQ(p.height, 8 * s.height);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        ASSERT_EQ(p.pixels[static_cast<std::size_t>(y * p.width + x)],
                  pixel_of(image_, s, x, y))
            << s.format << " stride " << s.stride << " at " << x << "," << y;
    // Entry i is the i-th word from the palette's offset, widened.
    for (int i = 1; i < facts.colours; ++i) {
      const std::size_t at = static_cast<std::size_t>(palette_at + 2 * i);
      const int word = image_[at] | image_[at + 1] << 8;
      const int red = word & 31;
      EXPECT_EQ(p.palette[3u * static_cast<unsigned>(i)], red << 3 | red >> 2)
          << s.format << " entry " << i;
    }
  }
}

TEST_F(formats_through_the_tools, an_unchanged_export_imports_as_no_change) {
  export_sprites();
  const process_result r =
      run(TILEPEEK_IMPORT, {"game.smc", "s", "-o", "new.smc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<uint8_t> after = read_file(dir_.file("new.smc"));
  EXPECT_TRUE(after.empty() || after == image_) << r.out << r.err;
}

TEST_F(formats_through_the_tools, one_edited_pixel_changes_its_planes_bytes) {
  export_sprites();
  mkdir(dir_.file("edits").c_str(), 0777);
  std::set<long> expected;
  for (int n = 0; n < shape_count; ++n) {
    const shape &s = shapes[n];
    const png_picture p = read_png(dir_.file("s/" + sprite_png(n)));
    // A pixel of the last tile, its index with every bit turned over.
    const int x = 8 * s.width - 3, y = 8 * s.height - 2;
    std::vector<uint8_t> pixels = p.pixels;
    uint8_t &pixel = pixels[static_cast<std::size_t>(y * p.width + x)];
    const unsigned flipped =
        static_cast<unsigned>(facts_of(format_of(s)).colours - 1);
    pixel = static_cast<uint8_t>(pixel ^ flipped);
    write_indexed(dir_.file("edits/" + sprite_png(n)), p, pixels);
    for (long at : bytes_of_pixel(s, x, y, flipped))
      expected.insert(at);
  }
  const std::vector<uint8_t> after = import("edits");
  ASSERT_EQ(after.size(), image_.size());
  std::set<long> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != image_[i])
      changed.insert(static_cast<long>(i));
  EXPECT_EQ(changed, expected);
}

TEST_F(formats_through_the_tools,
       a_strided_sprite_leaves_the_bytes_between_its_rows) {
  export_sprites();
  mkdir(dir_.file("edits").c_str(), 0777);
  for (int n = 1; n < shape_count; n += 2) { // the strided ones
    const shape &s = shapes[n];
    const png_picture p = read_png(dir_.file("s/" + sprite_png(n)));
    std::vector<uint8_t> pixels(p.pixels.size());
    const int colours = facts_of(format_of(s)).colours;
    for (std::size_t i = 0; i < pixels.size(); ++i) // every pixel repainted
      pixels[i] =
          static_cast<uint8_t>((i * 7 + 1) % static_cast<std::size_t>(colours));
    write_indexed(dir_.file("edits/" + sprite_png(n)), p, pixels);
  }
  const std::vector<uint8_t> after = import("edits");
  ASSERT_EQ(after.size(), image_.size());
  for (int n = 1; n < shape_count; n += 2) {
    const shape &s = shapes[n];
    const int colours = facts_of(format_of(s)).colours;
    for (int y = 0; y < 8 * s.height; ++y)
      for (int x = 0; x < 8 * s.width; ++x)
        ASSERT_EQ(pixel_of(after, s, x, y),
                  static_cast<int>(
                      (static_cast<std::size_t>(y * 8 * s.width + x) * 7 + 1) %
                      static_cast<std::size_t>(colours)))
            << s.format << " at " << x << "," << y;
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    bool own = false;
    for (int n = 1; n < shape_count; n += 2)
      own = own || in_own_tile(shapes[n], static_cast<long>(i));
    if (!own) {
      ASSERT_EQ(after[i], image_[i]) << "byte " << i;
    }
  }
}

TEST_F(formats_through_the_tools, an_index_past_the_formats_colours_is_named) {
  export_sprites();
  mkdir(dir_.file("edits").c_str(), 0777);
  png_picture p = read_png(dir_.file("s/" + sprite_png(0))); // 2bpp
  // The same colours at 16 entries, so that index 5 has one.
  png_picture wide = p;
  for (int i = 4; i < 16; ++i)
    wide.palette.insert(wide.palette.end(), {0, 0, 0});
  std::vector<uint8_t> pixels = p.pixels;
  pixels[static_cast<std::size_t>(2 * p.width + 3)] = 5;
  write_indexed(dir_.file("edits/" + sprite_png(0)), wide, pixels);
  const process_result r =
      run(TILEPEEK_IMPORT, {"game.smc", "edits", "-o", "new.smc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("pixel (3, 2) is index 5, past the sprite's 4 colours"),
            std::string::npos)
      << r.err;
  struct stat st;
  EXPECT_NE(stat(dir_.file("new.smc").c_str(), &st), 0); // nothing written
}

// Palette word 100 changed: an entry of the palette, which 8bpp sprites
// read as 256 words, and no byte outside the catalogue.
TEST_F(formats_through_the_tools,
       diff_reads_each_palette_as_wide_as_its_format) {
  std::vector<uint8_t> changed = image_;
  changed[static_cast<std::size_t>(palette_at + 200)] ^= 0x1F;
  write_file(dir_.file("new.smc"), changed);
  const process_result r =
      run(TILEPEEK_EXPORT, {"diff", "game.smc", "new.smc", "d.png"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "palette 0: entry 100 #8cff8c -> #73ff8c; used by 10 "
                   "sprites\ntotal: 0 sprites and 1 palette changed\n")
      << r.err;
}

// The palette that 8bpp sprites use is 256 entries in both files; edited
// at entry 200 and imported, it changes that word alone.
TEST_F(formats_through_the_tools, palettes_as_wide_as_their_widest_format) {
  ASSERT_EQ(run(TILEPEEK_EXPORT, {"palettes", "game.smc", "p"}).exit_status, 0);
  const std::vector<uint8_t> gpl = read_file(dir_.file("p/palette0.gpl"));
  std::string text(gpl.begin(), gpl.end());
  EXPECT_NE(text.find("\tIndex 255\n"), std::string::npos);
  const std::vector<uint8_t> pal = read_file(dir_.file("p/palette0.pal"));
  EXPECT_EQ(std::string(pal.begin(), pal.begin() + 21),
            "JASC-PAL\r\n0100\r\n256\r\n");
  EXPECT_EQ(import_palettes("p"), image_); // unchanged: nothing written
  // Entry 200 made pure blue (words 0x7C00), in the .gpl alone.
  const std::size_t at = text.find("\tIndex 200\n");
  ASSERT_NE(at, std::string::npos);
  const std::size_t start = text.rfind('\n', at) + 1;
  text.replace(start, at - start, "  0   0 255");
  write_text(dir_.file("p/palette0.gpl"), text);
  const std::vector<uint8_t> after = import_palettes("p");
  ASSERT_EQ(after.size(), image_.size());
  std::vector<uint8_t> expected = image_;
  const std::size_t word = static_cast<std::size_t>(palette_at + 400);
  expected[word] = 0x00;
  expected[word + 1] =
      static_cast<uint8_t>(0x7C | (image_[word + 1] & 0x80)); // bit 15 kept
  EXPECT_EQ(after, expected);
}

} // namespace
