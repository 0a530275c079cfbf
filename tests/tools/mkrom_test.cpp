/*
 * Runs the mkrom program as a child process and checks its exit status, its messages on stderr and
 * the bytes of the files it writes. Runs go through run_mkrom, and each test has a temp_dir of its
 * own, so no test meets a file left by another. The later tests read the images back through the
 * library's own readers, load_sprite and load_palette among them, which checks writer and readers
 * against each other. read_number closes the loop by recognising the digits drawn in a decoded
 * sprite.
 */
#include <gtest/gtest.h>
#include <string>

#include "edit/demo_image.h"
#include "rom/catalogue.h"
#include "rom/checksum.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const std::string mkrom = TILEPEEK_MKROM;

// args holds only what follows the program's name; the path is put in front here, so run_mkrom({})
// starts the program with no arguments at all.
process_result run_mkrom(const std::vector<std::string> &args) {
  std::vector<std::string> argv{mkrom};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {}, 20);
}

TEST(mkrom, writes_images_of_the_size_asked) {
  const temp_dir dir;
  // The last size is 197220: six 32 KiB banks, 512 bytes and 100 more, so it ends inside a bank.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000},
                           std::size_t{0x30200 + 100}}) {
    for (const char *kind : {"demo", "random"}) {
      // Kind and size make each name different (demo1000, random1000). A name used twice would be
      // refused, as these runs do not pass --force.
      const std::string out =
          dir.file(std::string(kind) + std::to_string(size));
      std::vector<std::string> args{"--size", std::to_string(size), out};
      if (std::string(kind) == "random")
        args.insert(args.begin(), {"--random", "3"});
      const process_result r = run_mkrom(args);
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(read_file(out).size(), size) << kind;
    }
  }
  const std::string out = dir.file("default");
  ASSERT_EQ(run_mkrom({out}).exit_status, 0);
  EXPECT_EQ(read_file(out).size(), demo_image_size);
}

// The summary, and the warning for headerless sizes that the tools will
// read as having a copier header, in words that fit each size: too short
// for the checksum pair, or of the size an image with the header has. A
// size of neither kind is told by the pair written, with no warning.
TEST(mkrom, says_each_size_in_words_that_fit_it) {
  const temp_dir dir;
  // A null warning means that the word must not appear at all. 33280 is 32768 + 512. 32736 is
  // 0x7FE0, the smallest size that still holds the pair at 0x7FDC to 0x7FDF.
  const struct {
    const char *size;
    const char *summary, *warning;
  } cases[] = {
      {"0", "0 bytes, without", "an empty image holds no 32 KiB bank, so"},
      {"1", "1 byte, without", "1 byte is less than one 32 KiB bank, so"},
      {"33280", "33280 bytes, without",
       "33280 bytes is a whole number of 32 KiB banks and 512, as an image "
       "with a copier header is, so"},
      {"40000", "40000 bytes, without", nullptr},
      {"32736", "32736 bytes, without", nullptr},
  };
  for (const auto &c : cases) {
    const std::string out = dir.file(std::string("h") + c.size);
    const process_result r = run_mkrom({"--headerless", "--size", c.size, out});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
    // The null test must come first, since a std::string cannot be built from a null pointer.
    if (c.warning == nullptr)
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find("warning: " + std::string(c.warning)),
                std::string::npos)
          << r.err;
  }
}

TEST(mkrom, a_seed_always_gives_the_same_bytes) {
  const temp_dir dir;
  ASSERT_EQ(run_mkrom({"--random", "42", "--size", "70000", dir.file("a")})
                .exit_status,
            0);
  ASSERT_EQ(run_mkrom({"--random", "42", "--size", "70000", dir.file("b")})
                .exit_status,
            0);
  ASSERT_EQ(run_mkrom({"--random", "43", "--size", "70000", dir.file("c")})
                .exit_status,
            0);
  const std::vector<uint8_t> a = read_file(dir.file("a"));
  EXPECT_EQ(a, read_file(dir.file("b")));
  // Without this, a program that ignored its seed would pass the comparison of a with b.
  EXPECT_NE(a, read_file(dir.file("c")));
  // Ties the program to the library: the same seed and size give the same bytes through either.
  EXPECT_EQ(a, make_random_image(42, 70000));
  // Bytes are spread: every value shows up in 70000 of them.
  std::vector<int> seen(256, 0);
  for (uint8_t b : a)
    ++seen[b];
  // Counts the byte values never seen. Each is expected about 273 times (70000 / 256), and the
  // seed is fixed, so the result does not vary between runs.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
}

TEST(mkrom, keeps_an_existing_file_unless_forced) {
  const temp_dir dir;
  const std::string out = dir.file("rom.smc");
  write_file(out, {1, 2, 3});
  const process_result refused = run_mkrom({"--size", "10", out});
  EXPECT_NE(refused.exit_status, 0);
  EXPECT_NE(refused.err.find("exists"), std::string::npos) << refused.err;
  // The refused run asked for 10 bytes, so even a partial write would show against these three.
  EXPECT_EQ(read_file(out), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(run_mkrom({"--force", "--size", "10", out}).exit_status, 0);
  EXPECT_EQ(read_file(out).size(), 10u);
  // The listing also shows that neither run left a temporary file beside the image.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"rom.smc"});
}

TEST(mkrom, rejects_bad_arguments) {
  const temp_dir dir;
  // Each row has one fault: a seed that is no number, a negative size, a huge size, an unknown
  // option, two outputs, a missing directory.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--random", "x", dir.file("a")},
        {"--size", "-5", dir.file("a")},
        {"--size", "99999999999", dir.file("a")},
        {"--bogus", dir.file("a")},
        {dir.file("a"), dir.file("b")},
        {dir.file("no/such/dir/a")}}) {
    const process_result r = run_mkrom(args);
    EXPECT_NE(r.exit_status, 0) << args[0];
    // rfind from position 0 can match only at the start, so the message has to begin with the
    // program's name.
    EXPECT_EQ(r.err.rfind("tilepeek-mkrom: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
  // Kept out of the loop, whose failure message reads args[0] and so needs at least one argument.
  EXPECT_EQ(run_mkrom({}).exit_status, 2);
}

// A headerless image is the same cartridge without its first 512 bytes,
// with a valid checksum pair, so that readers detect it and find every
// sprite where the headered image has it.
TEST(mkrom, headerless_images_are_detected_and_read_the_same) {
  const temp_dir dir;
  for (const char *kind : {"demo", "random"}) {
    const std::string headered = dir.file(std::string(kind) + ".smc");
    const std::string bare = dir.file(std::string(kind) + ".sfc");
    // Both runs of a kind get these same options, so the two images differ only by --headerless.
    std::vector<std::string> extra;
    if (std::string(kind) == "random")
      extra = {"--random", "8"};
    std::vector<std::string> args = extra;
    args.push_back(headered);
    ASSERT_EQ(run_mkrom(args).exit_status, 0);
    args = extra;
    args.insert(args.end(), {"--headerless", bare});
    const process_result r = run_mkrom(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("without a copier header"), std::string::npos);

    const std::vector<uint8_t> with = read_file(headered);
    const std::vector<uint8_t> without = read_file(bare);
    ASSERT_EQ(without.size(), with.size() - 512);
    EXPECT_TRUE(checksum_pair_valid(&without[0x7FDC]));
    EXPECT_EQ(find_checksum_pair(without.data(), without.size()), 0x7FDC);
    // The checksum is the pair's second half, low byte first: 0x34 at 0x7FDE and 0x12 at 0x7FDF
    // make 0x1234.
    EXPECT_EQ(without[0x7FDE] | without[0x7FDF] << 8,
              compute_checksum(without.data(), without.size(), 0x7FDC));
    // Only the pair differs from the headered image's cartridge data.
    int differing = 0;
    for (std::size_t i = 0; i < without.size(); ++i)
      differing += without[i] != with[i + 512];
    // The pair is four bytes long, and some of them may happen to be equal in both images, hence
    // at most 4.
    EXPECT_LE(differing, 4);

    image_layout detected;
    FILE *a = open_rom_image(bare.c_str(), copier_header::detect, &detected);
    FILE *b = open_rom_image(headered.c_str(), copier_header::detect);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(detected.headerless) << kind;
    // load_sprite is told nothing of the layout, so the header's 512 bytes must already be settled
    // in the FILE that open_rom_image returns.
    for (int n : {0, 107, 1143}) {
      sprite_canvas ca, cb;
      int w, h, pa, pb;
      load_sprite(a, n, ca, w, h, pa, builtin_catalogue());
      load_sprite(b, n, cb, w, h, pb, builtin_catalogue());
      EXPECT_TRUE(std::equal(std::begin(ca.pixels), std::end(ca.pixels),
                             std::begin(cb.pixels)))
          << kind << " " << n;
    }
    std::fclose(a);
    std::fclose(b);
  }
}

// Reads the number drawn in colour 15 back out of a decoded sprite: each
// 8-connected shape is one digit, read line by line, left to right.
std::string read_number(const sprite_canvas &canvas, int w, int h) {
  // Holds the index of each pixel's shape, or -1. It has w entries to a row, while canvas.pixels
  // has 64 whatever w is: with w = 16, the pixel at x 3, y 2 is shape[35] but pixels[131].
  std::vector<int> shape(static_cast<std::size_t>(w * h), -1);
  struct box {
    int x0, y0, x1, y1;
  };
  std::vector<box> boxes;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (canvas.pixels[y * 64 + x] != demo_text_colour ||
          shape[static_cast<std::size_t>(y * w + x)] >= 0)
        continue;
      box b{x, y, x, y};
      std::vector<std::pair<int, int>> todo{{x, y}};
      // Pixels are marked when pushed, not when popped, so none is pushed twice and the fill ends.
      // The box joins the list only after the fill, so boxes.size() is already its index.
      shape[static_cast<std::size_t>(y * w + x)] =
          static_cast<int>(boxes.size());
      while (!todo.empty()) {
        auto [px, py] = todo.back();
        todo.pop_back();
        b = {std::min(b.x0, px), std::min(b.y0, py), std::max(b.x1, px),
             std::max(b.y1, py)};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            // Must come before the indexing below. The step 0, 0 needs no test of its own, as that
            // pixel is already marked.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
              continue;
            const std::size_t at = static_cast<std::size_t>(ny * w + nx);
            if (canvas.pixels[ny * 64 + nx] == demo_text_colour &&
                shape[at] < 0) {
              shape[at] = static_cast<int>(boxes.size());
              todo.push_back({nx, ny});
            }
          }
      }
      boxes.push_back(b);
    }
  // Digits of one line must start on exactly the same row: one drawn a pixel lower would be read
  // as part of a later line.
  std::sort(boxes.begin(), boxes.end(), [](const box &a, const box &b) {
    return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
  });
  std::string text;
  for (const box &b : boxes) {
    // The corners are inclusive, hence the + 1. A shape shorter than a glyph gives scale 0, and
    // two digits that touch side by side are too wide; both end the answer with a question mark,
    // which no expected number contains.
    const int scale = (b.y1 - b.y0 + 1) / glyph_height;
    if (scale == 0 || (b.x1 - b.x0 + 1) != glyph_width * scale)
      return text + "?";
    int digit = -1;
    for (int d = 0; d < 10 && digit < 0; ++d) {
      bool same = true;
      for (int gy = 0; gy < glyph_height && same; ++gy)
        for (int gx = 0; gx < glyph_width && same; ++gx) {
          // Samples one pixel, the top left, of each scale by scale cell: at scale 2, gx 1 and gy
          // 3 read the pixel 2 right of and 6 below the box's corner.
          const int px = b.x0 + gx * scale, py = b.y0 + gy * scale;
          same = (canvas.pixels[py * 64 + px] == demo_text_colour) ==
                 (demo_digit_glyphs[d][gy][gx] == '#');
        }
      if (same)
        digit = d;
    }
    text += digit < 0 ? '?' : static_cast<char>('0' + digit);
  }
  return text;
}

TEST(demo_image, every_sprite_shows_its_own_number_in_a_frame) {
  const temp_dir dir;
  ASSERT_EQ(run_mkrom({dir.file("demo.smc")}).exit_status, 0);
  FILE *rom = std::fopen(dir.file("demo.smc").c_str(), "rb");
  ASSERT_NE(rom, nullptr);
  for (int n = 0; n < catalogue_size; ++n) {
    sprite_canvas canvas;
    int w, h, palette;
    load_sprite(rom, n, canvas, w, h, palette, builtin_catalogue());
    // w and h count tiles of 8 pixels, while read_number takes pixels.
    EXPECT_EQ(read_number(canvas, w * 8, h * 8), std::to_string(n))
        << "sprite " << n;
    // The bottom row starts at (h * 8 - 1) * 64, which is 1984 for a sprite 4 tiles high.
    for (int x = 0; x < w * 8; ++x) {
      EXPECT_EQ(canvas.pixels[x], demo_frame_colour) << n;
      EXPECT_EQ(canvas.pixels[(h * 8 - 1) * 64 + x], demo_frame_colour) << n;
    }
  }
  // The six palettes that sprites use are told apart by their gradients.
  std::vector<int> greens;
  for (int palette = 0; palette < 6; ++palette) {
    sprite_palette colours;
    load_palette(rom, palette, colours.red, colours.green, colours.blue);
    EXPECT_EQ(colours.red[demo_text_colour], 248);
    // Packs the whole colour into one number, red highest, so palettes that share a green still
    // differ.
    const int key = colours.red[demo_gradient_last] << 16 |
                    colours.green[demo_gradient_last] << 8 |
                    colours.blue[demo_gradient_last];
    // Looks before adding the key, which would otherwise find itself.
    EXPECT_EQ(std::count(greens.begin(), greens.end(), key), 0) << palette;
    greens.push_back(key);
  }
  std::fclose(rom);
}

} // namespace
