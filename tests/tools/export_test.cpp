/*
 * Tests a command-line exporter from outside: tests run it as a child process on images written to
 * a temporary directory, then check its exit status, its messages and the files it leaves.
 * Expected pictures come from decoding and drawing functions called in this process on the same
 * bytes, so a test fails when the two paths disagree. Many tests share a fixture that holds one
 * random image and an open stream on it; the others build small images for a single condition. The
 * later tests cover refusals and failures, where what stays unwritten matters as much as the
 * message.
 */
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "draw/page_renderer.h"
#include "draw/raw_view.h"
#include "edit/demo_image.h"
#include "files/palette_file.h"
#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tests/support/allegro_env.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// The constant exists for its initialiser: it registers the environment during static
// initialisation, before the tests run. GoogleTest takes ownership of the object, so it must not
// be deleted here.
const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// Puts the exporter's path in front as argv[0], so callers pass just the command and its operands.
// The arguments go over as a vector without a shell, which is why names with odd characters need
// no quoting.
process_result run_export(const std::vector<std::string> &args) {
  std::vector<std::string> argv{TILEPEEK_EXPORT};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {"", {"DISPLAY"}, {}}, 60);
}

// Sprite 7 gives "0007.png". The zero padding makes name order equal number order, and gives
// catalogue sprites names of eight characters, which the killed-export test relies on. The buffer
// fits even the longest int: 11 characters, ".png" and the terminator make 16.
std::string padded(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", n);
  return name;
}

// Keeps the top five bits of an 8-bit channel and repeats their highest three in the low three
// bits, so the range ends at 255. For example 128 is 16 in five bits and gives 128 | 4 = 132,
// while 0 stays 0.
uint8_t full(int v) {
  return static_cast<uint8_t>((v >> 3) << 3 | (v >> 3) >> 2);
}

// Gives each test its own image file and a stream on that file. The child process reads it by the
// path `rom_`, the in-process decoder through `file_`, so both sides see the same bytes.
class export_on_random_image : public testing::Test {
protected:
  void SetUp() override {
    // The file has to be written before it is opened for reading, as the stream serves the decoder
    // for the rest of the test.
    rom_ = dir_.file("random.smc");
    write_file(rom_, make_random_image(5, demo_image_size));
    file_ = std::fopen(rom_.c_str(), "rb");
  }
  // GoogleTest calls this before the fixture's members are destroyed, so the stream is closed
  // while `dir_` still exists.
  void TearDown() override { std::fclose(file_); }

  // The PNG must hold exactly what the decoder gives for sprite `n`.
  void expect_sprite_png(const std::string &path, int n, int scale) {
    const png_picture png = read_png(path);
    // A fatal failure leaves just this helper, not the test that called it, so a loop over sprites
    // goes on to the next one.
    ASSERT_TRUE(png.valid) << path;
    sprite_canvas canvas;
    int w, h, palette;
    // Fills the canvas with colour indices and returns the size in tiles and the sprite's own
    // palette number, which the next call needs. Tiles are 8 pixels a side, hence the factor 8
    // below.
    load_sprite(file_, n, canvas, w, h, palette, builtin_catalogue());
    sprite_palette colours;
    load_palette(file_, palette, colours.red, colours.green, colours.blue);
    EXPECT_EQ(png.width, w * 8 * scale) << n;
    EXPECT_EQ(png.height, h * 8 * scale) << n;
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, 4);
    // 16 colours of three bytes. This is fatal because the loop below indexes up to byte 47.
    ASSERT_EQ(png.palette.size(), 48u);
    // Colour i takes bytes 3i to 3i + 2, so colour 5 is at 15, 16 and 17. The loaded channels pass
    // through full() first, as the PNG stores them widened to the whole 8-bit range.
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(png.palette[3 * i], full(colours.red[i])) << n << "/" << i;
      EXPECT_EQ(png.palette[3 * i + 1], full(colours.green[i]))
          << n << "/" << i;
      EXPECT_EQ(png.palette[3 * i + 2], full(colours.blue[i])) << n << "/" << i;
    }
    // A PNG palette may list fewer alpha values than colours, and those not listed are opaque. A
    // single 0 therefore makes index 0 transparent and leaves the other 15 solid.
    EXPECT_EQ(png.transparency, std::vector<uint8_t>{0})
        << "only colour 0 is clear";
    // Mismatches are counted and checked once, so a wrong picture gives one failure and not
    // thousands. Canvas rows are 64 pixels long whatever the sprite's width, while PNG rows are
    // `png.width` long. Dividing by `scale` maps each enlarged block back to its source: at scale
    // 8, PNG column 17 compares with canvas column 2.
    int wrong = 0;
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        wrong += png.pixels[static_cast<std::size_t>(y * png.width + x)] !=
                 canvas.pixels[(y / scale) * 64 + x / scale];
    EXPECT_EQ(wrong, 0) << n;
  }

  temp_dir dir_;
  std::string rom_;
  // Null until SetUp opens the image.
  FILE *file_ = nullptr;
};

// Checks the complete list of names, but the pixels of just twelve sprites, among them the first
// and the last of the catalogue.
TEST_F(export_on_random_image, every_sprite_png_holds_the_decoded_sprite) {
  const std::string out = dir_.file("sprites");
  const process_result r = run_export({"sprites", rom_, out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // One PNG per catalogue entry and the JSON file. Sorting moves "catalogue.json" behind the
  // digits, and the comparison needs the order in which list_dir returns the names to be the same.
  std::vector<std::string> expected{"catalogue.json"};
  for (int n = 0; n < catalogue_size; ++n)
    expected.push_back(padded(n));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_dir(out), expected);
  for (int n : {0, 18, 19, 105, 106, 107, 148, 354, 873, 1099, 1100, 1143})
    expect_sprite_png(out + "/" + padded(n), n, 1);
  // Full range: a 5-bit 31 must come out as 255, not 248.
  EXPECT_EQ(full(248), 255);
}

// Reads the JSON back with a pattern instead of a parser, and compares the fields with the
// built-in catalogue entry of the same number.
TEST_F(export_on_random_image,
       catalogue_json_says_where_each_sprite_came_from) {
  const std::string out = dir_.file("sprites");
  // Both ends of a range belong to it, so 100-120 is 21 sprites.
  ASSERT_EQ(
      run_export({"sprites", rom_, out, "--range", "100-120"}).exit_status, 0);
  const std::vector<uint8_t> bytes = read_file(out + "/catalogue.json");
  const std::string json(bytes.begin(), bytes.end());
  // The raw string needs the delimiter `re` because the pattern itself holds a closing parenthesis
  // followed by a quote, which would end a plain one. The pieces join into one expression that
  // fixes the order of the fields. The iterators refer to this object, so it must outlive the
  // loop.
  const std::regex entry(
      R"re(\{"number": (\d+), "file": "(\d+\.png)", "rom_offset": (\d+), )re"
      R"re("width_tiles": (\d+), "height_tiles": (\d+), "format": "4bpp", )re"
      R"re("stride_tiles": (\d+), "palette": (\d+), )re"
      R"re("palette_slot": (\d+), "palette_offset": (\d+)\})re");
  // Counts the matches and also gives the number expected next. An object that the pattern does
  // not fit is skipped silently by the search, and then shows up as a jump in the numbers or a
  // wrong total.
  int seen = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), entry);
       it != std::sregex_iterator(); ++it, ++seen) {
    const std::smatch &m = *it;
    const int n = std::stoi(m[1]);
    EXPECT_EQ(n, 100 + seen);
    const sprite_entry &e = *find_sprite_entry(n);
    EXPECT_EQ(m[2].str(), padded(n));
    EXPECT_EQ(std::stol(m[3]), static_cast<long>(e.rom_offset));
    EXPECT_EQ(std::stoi(m[4]), e.width_tiles);
    EXPECT_EQ(std::stoi(m[5]), e.height_tiles);
    EXPECT_EQ(std::stoi(m[6]), e.width_tiles); // no stride: rows end to end
    EXPECT_EQ(std::stoi(m[7]), e.palette);
    EXPECT_EQ(std::stoi(m[8]), palette_slot_table[e.palette]);
    // A palette slot is 16 colours of two bytes, 32 in all, so slot 2 would be at 0x30200 + 64 =
    // 0x30240.
    EXPECT_EQ(std::stol(m[9]), 0x30200 + 32L * palette_slot_table[e.palette]);
  }
  EXPECT_EQ(seen, 21);
  EXPECT_NE(json.find("\"copier_header\": true"), std::string::npos);
  // The 21 PNGs and catalogue.json.
  EXPECT_EQ(list_dir(out).size(), 22u);
}

// Kills an export part way and checks that a file under a final name is already complete. The
// order matters: wait for enough files, kill, reap the process, and only then list the directory,
// so nothing changes during the check.
TEST_F(export_on_random_image, killed_export_leaves_only_whole_pngs) {
  const std::string out = dir_.file("out");
  const std::vector<uint8_t> rom_before = read_file(rom_);
  // --scale 8 makes the export long enough to be caught in the middle.
  background_process e({TILEPEEK_EXPORT, "sprites", rom_, out, "--scale", "8"},
                       {"", {"DISPLAY"}, {}});
  // Counts finished sprites by the shape of their names, four characters and ".png". Files under a
  // temporary name are left out, so the count does not run ahead of the completed ones. The first
  // calls may come before the child has created the directory.
  auto written = [&] {
    int pngs = 0;
    for (const std::string &name : list_dir(out))
      pngs += name.size() == 8 && name.compare(4, 4, ".png") == 0;
    return pngs;
  };
  // Polls until 100 sprites are there. The bound of 20000 rounds of 500 microseconds, about ten
  // seconds of sleep, keeps a stuck export from hanging the test; in that case the count below
  // falls short of 100 and fails.
  for (int i = 0; i < 20000 && written() < 100; ++i)
    usleep(500);
  kill(e.pid(), SIGKILL);
  bool timed_out = false;
  // A process ended by a signal is reported as 128 plus its number, here 137. An export that
  // finished by itself would give its own exit status instead.
  ASSERT_EQ(e.wait(30, timed_out), 128 + SIGKILL) << "it ended before the kill";

  int whole = 0;
  for (const std::string &name : list_dir(out)) {
    if (name.rfind(".tilepeek-", 0) == 0)
      continue; // the file being written when the kill came: not a PNG name
    ASSERT_NE(name, "catalogue.json") << "written last, after every PNG";
    // Fatal, because the next line takes the sprite number from the first four characters of the
    // name.
    ASSERT_EQ(name.size(), 8u) << name;
    expect_sprite_png(out + "/" + name, std::stoi(name.substr(0, 4)), 8);
    ++whole;
  }
  // The lower bound holds because files seen before the kill must still be there. The upper bound
  // proves that the kill came in the middle: with the whole catalogue written, the test would have
  // shown nothing.
  EXPECT_GE(whole, 100);
  EXPECT_LT(whole, catalogue_size);
  EXPECT_EQ(read_file(rom_), rom_before);
}

// Under --force a file that already holds its bytes stays the very file,
// its inode and its time untouched; only the one that differs is replaced.
TEST_F(export_on_random_image, force_replaces_only_the_files_that_differ) {
  const std::string out = dir_.file("sprites");
  ASSERT_EQ(run_export({"sprites", rom_, out, "--range", "10-13"}).exit_status,
            0);
  // Four bytes, the start of the PNG signature: the name exists and looks like a PNG, but its
  // contents differ from what the export would write.
  write_file(out + "/0011.png", {0x89, 'P', 'N', 'G'});
  const std::vector<std::string> names = list_dir(out);
  // Four sprites and catalogue.json.
  ASSERT_EQ(names.size(), 5u);
  // The time is set far back because the check compares whole seconds. A rewrite within the second
  // of the first export would otherwise look like no change.
  const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}}; // 2000
  std::vector<struct stat> before(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = out + "/" + names[i];
    // The time must be set before stat, so that `before` holds the old time and not that of the
    // first export.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0) << path;
    ASSERT_EQ(stat(path.c_str(), &before[i]), 0) << path;
  }
  // The same range as before, now with four jobs for the four sprites, so the kept and replaced
  // counts also have to be right when the work is shared out.
  const process_result r = run_export(
      {"sprites", rom_, out, "--range", "10-13", "--force", "--jobs", "4"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("wrote 1 sprite to "), std::string::npos) << r.err;
  // The message counts sprites alone: four files stay as they are, but catalogue.json is not among
  // the three reported.
  EXPECT_NE(r.err.find("; kept 3 already there"), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(out), names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat after {};
    ASSERT_EQ(stat((out + "/" + names[i]).c_str(), &after), 0);
    // Both halves are needed. The inode changes when a new file takes the name, the time when the
    // old one is written in place.
    const bool same_file = after.st_ino == before[i].st_ino &&
                           after.st_mtim.tv_sec == before[i].st_mtim.tv_sec;
    // Applies to catalogue.json as well, which has to stay untouched because the range and the
    // image are the same.
    EXPECT_EQ(same_file, names[i] != "0011.png") << names[i];
  }
  // Being replaced is not enough: the new file must hold the whole of sprite 11.
  expect_sprite_png(out + "/0011.png", 11, 1);
}

TEST_F(export_on_random_image, scale_enlarges_by_whole_pixels) {
  const std::string out = dir_.file("big");
  ASSERT_EQ(run_export({"sprites", rom_, out, "--range", "106", "--scale", "3"})
                .exit_status,
            0);
  // At scale 3 every canvas pixel must fill a 3 by 3 block of the PNG. A range given as a single
  // number exports that one sprite.
  expect_sprite_png(out + "/0106.png", 106, 3);
}

// `bmp` and `png` against the screen `expected` as the BMP writer widens
// each pixel: the count of pixels that differ in either, or -1 when either
// is unreadable or the PNG is not RGB.
int differing_pixels(BITMAP *expected, const std::string &bmp,
                     const std::string &png) {
  const bmp_picture from_bmp = read_bmp(bmp);
  const png_picture from_png = read_png(png);
  // The colour type matters because the loop reads three bytes a pixel, which would be wrong for a
  // palette image. Callers expect 0, so -1 fails them just as a difference does.
  if (!from_bmp.valid || !from_png.valid ||
      from_png.colour_type != PNG_COLOR_TYPE_RGB)
    return -1;
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The screen holds 16-bit pixels, so the expected colour is widened to 8 bits a channel
      // before it is compared with the files.
      const rgb8 want = expand16(getpixel(expected, x, y));
      const std::size_t at = static_cast<std::size_t>(y * 640 + x) * 3;
      // The two pictures are checked one after the other against the same colour, so a pixel that
      // is wrong in both adds 2 to the result.
      for (const std::vector<uint8_t> *got : {&from_bmp.rgb, &from_png.pixels})
        wrong += (*got)[at] != want.r || (*got)[at + 1] != want.g ||
                 (*got)[at + 2] != want.b;
    }
  return wrong;
}

// The extension of the output name picks the format. Start 1104 is the last one possible: a page
// shows 40 sprites and the catalogue has 1144, and 1105 is refused in the error tests.
TEST_F(export_on_random_image, page_matches_the_renderer_in_both_formats) {
  for (int start : {0, 1104}) {
    const std::string bmp = dir_.file("page" + std::to_string(start) + ".bmp");
    const std::string png = dir_.file("page" + std::to_string(start) + ".png");
    ASSERT_EQ(
        run_export({"page", rom_, std::to_string(start), bmp}).exit_status, 0);
    ASSERT_EQ(
        run_export({"page", rom_, std::to_string(start), png}).exit_status, 0);
    screen_bitmap expected;
    sprite_canvas canvas;
    sprite_palette colours;
    draw_page(expected.bitmap, file_, start, canvas, colours,
              builtin_catalogue());
    EXPECT_EQ(differing_pixels(expected.bitmap, bmp, png), 0) << start;
  }
}

// Pairs a command line with the view it must produce. The first option is OFFSET, which goes
// before the output name; the others go after it.
struct raw_export_case {
  std::vector<std::string> options;
  raw_view_settings view;
};

TEST_F(export_on_random_image, raw_matches_the_renderer_in_both_formats) {
  // The cases cover both spellings of a number, such as 1114624 for 0x110200 and 197121 for
  // 0x30201, odd offsets, the image's last byte, each tile format and the widest rows, 80 tiles at
  // zoom 1 and 20 at zoom 4. Options left out must give 16 tiles a row, zoom 2, grey and 4bpp,
  // which the expected views spell out.
  const long last = demo_image_size - 1;
  // clang-format off
  const raw_export_case cases[] = {
      {{"0x110203"},                                       {0x110203, 16, 2, palette_choice::grey()}},
      {{"1114624", "--width", "8", "--palette", "2"},      {1114624, 8, 2, palette_choice::number(2)}},
      {{"0X3f", "--zoom", "1", "--width", "80"},           {0x3F, 80, 1, palette_choice::grey()}},
      {{"0x30200", "--zoom", "4", "--width", "20", "--palette", "5"}, {0x30200, 20, 4, palette_choice::number(5)}},
      {{"0x30201", "--zoom", "3", "--width", "1", "--palette", "grey"}, {0x30201, 1, 3, palette_choice::grey()}},
      {{std::to_string(last), "--palette", "0"},           {last, 16, 2, palette_choice::number(0)}},
      {{"0x110203", "--format", "2bpp"},                   {0x110203, 16, 2, palette_choice::grey(), false, tile_format::bpp2}},
      {{"0x30200", "--format", "3bpp", "--palette", "4"},  {0x30200, 16, 2, palette_choice::number(4), false, tile_format::bpp3}},
      {{"0x1001", "--format", "8bpp", "--zoom", "1", "--width", "80", "--palette", "1"}, {0x1001, 80, 1, palette_choice::number(1), false, tile_format::bpp8}},
      {{"0x2000", "--format", "mode7", "--palette", "at:0x30201"}, {0x2000, 16, 2, palette_choice::at_offset(), false, tile_format::mode7, false, 0x30201}},
      {{"0x2000", "--format", "4bpp", "--palette", "at:197121"}, {0x2000, 16, 2, palette_choice::at_offset(), false, tile_format::bpp4, false, 0x30201}},
      {{"0x30201", "--colours"},                           {0x30201, 16, 2, palette_choice::grey(), false, tile_format::bpp4, true}},
      {{std::to_string(last - 100), "--colours", "--format", "2bpp", "--palette", "at:0x30200"}, {last - 100, 16, 2, palette_choice::at_offset(), false, tile_format::bpp2, true, 0x30200}},
  };
  // clang-format on
  int n = 0;
  for (const raw_export_case &c : cases) {
    // The counter goes into the file names too, so that no case meets the output of an earlier
    // one, which the exporter would refuse to replace without --force.
    const std::string what = c.options[0] + " #" + std::to_string(++n);
    const std::string bmp = dir_.file("raw" + std::to_string(n) + ".bmp");
    const std::string png = dir_.file("raw" + std::to_string(n) + ".png");
    for (const std::string &out : {bmp, png}) {
      std::vector<std::string> args{"raw", rom_, c.options[0], out};
      args.insert(args.end(), c.options.begin() + 1, c.options.end());
      const process_result r = run_export(args);
      ASSERT_EQ(r.exit_status, 0) << what << ": " << r.err;
      // Checks just the start of the message, up to the offset, because the rest varies with the
      // options.
      EXPECT_EQ(r.err.rfind("tilepeek-export: wrote " + out +
                                ": the raw view from " +
                                format_offset(c.view.offset),
                            0),
                0u)
          << r.err;
    }
    // One drawing serves both formats, since the view does not depend on how the picture is
    // stored.
    screen_bitmap expected;
    draw_raw_view(expected.bitmap, file_, builtin_catalogue().palettes, c.view);
    EXPECT_EQ(differing_pixels(expected.bitmap, bmp, png), 0) << what;
  }
}

// --palette-file: its palettes after the table's 6, the 512-byte CGRAM
// dump's 16 numbered 6 to 21; without it, 6 is past the table.
TEST_F(export_on_random_image, raw_with_a_palette_file_after_the_table) {
  // 512 bytes are 256 colours of two bytes, which make the 16 palettes of a CGRAM dump.
  std::vector<uint8_t> cgram = make_random_image(77, 512);
  const std::string file = dir_.file("cgram.bin");
  write_file(file, cgram);
  palette_file_colours colours;
  std::string error;
  // The test parses the same bytes itself, because the renderer below takes the colours and not
  // the file.
  ASSERT_TRUE(parse_palette_file(cgram, colours, error)) << error;
  const palette_table table = builtin_catalogue().palettes;
  // The first pair names its type so that the list's element type can be deduced; the braces after
  // it convert to that type. Palettes 6 and 21 are the first and last of the file.
  for (const auto &[palette, format] : {std::pair{"6", tile_format::bpp4},
                                        {"21", tile_format::bpp2},
                                        {"7", tile_format::bpp8}}) {
    const std::string bmp = dir_.file(std::string("file") + palette + ".bmp");
    const std::string png = dir_.file(std::string("file") + palette + ".png");
    for (const std::string &out : {bmp, png}) {
      const process_result r =
          run_export({"raw", rom_, "0x110200", out, "--palette-file", file,
                      "--palette", palette, "--format", facts_of(format).name});
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_NE(r.err.find(std::string("palette ") + palette),
                std::string::npos)
          << r.err;
    }
    raw_view_settings view{0x110200, 16, 2,
                           palette_choice::number(std::stoi(palette))};
    view.format = format;
    screen_bitmap expected;
    // Table and file colours go in together, which is what makes number 6 mean the file's first
    // palette.
    draw_raw_view(expected.bitmap, file_, {table, colours}, view);
    EXPECT_EQ(differing_pixels(expected.bitmap, bmp, png), 0) << palette;
  }
  // 22 is one past the last number, as the table's 6 and the file's 16 end at 21. The upper limit
  // in the message has to grow with the file.
  const process_result past =
      run_export({"raw", rom_, "0", dir_.file("x.bmp"), "--palette-file", file,
                  "--palette", "22"});
  EXPECT_EQ(past.exit_status, 2);
  EXPECT_NE(past.err.find("from 0 to 21, not '22'"), std::string::npos)
      << past.err;
  // Overwrites the dump once the good cases are done with it. A file with unusable contents gives
  // status 1, whereas a value out of range gives 2.
  write_file(file, std::vector<uint8_t>(100, 0));
  const process_result bad = run_export(
      {"raw", rom_, "0", dir_.file("x.bmp"), "--palette-file", file});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.err, "tilepeek-export: " + file +
                         ": not a GIMP or JASC palette, nor a CGRAM dump of "
                         "512 bytes (100 bytes)\n");
}

TEST_F(export_on_random_image, page_in_the_words_at_an_offset) {
  // The words at palette 4's offset are palette 4, whichever way named.
  const long slot = builtin_catalogue().palettes[4];
  const std::string at = dir_.file("page-at.bmp");
  const std::string four = dir_.file("page-4.bmp");
  const process_result r = run_export(
      {"page", rom_, "40", at, "--palette", "at:" + std::to_string(slot)});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Compares the complete message, so anything more on standard error would fail the test.
  EXPECT_EQ(r.err, "tilepeek-export: wrote " + at +
                       ": the page from 40 in palette at " +
                       format_offset(slot) + "\n");
  ASSERT_EQ(
      run_export({"page", rom_, "40", four, "--palette", "4"}).exit_status, 0);
  EXPECT_EQ(read_file(at), read_file(four));
  // One byte on, another picture.
  const std::string on = dir_.file("page-on.bmp");
  // Colours are two-byte words, so one byte further each colour is put together from halves of two
  // neighbouring words.
  ASSERT_EQ(run_export({"page", rom_, "40", on, "--palette",
                        "at:" + std::to_string(slot + 1)})
                .exit_status,
            0);
  EXPECT_NE(read_file(on), read_file(four));
}

// Rebuilds the page pixel by pixel from decoded sprites, so a mistake in how draw_page applies a
// forced palette cannot hide in both sides of the comparison.
TEST_F(export_on_random_image, page_with_a_palette_forced_on_every_sprite) {
  for (const char *palette : {"grey", "4"}) {
    const std::string bmp = dir_.file(std::string("page-") + palette + ".bmp");
    const std::string png = dir_.file(std::string("page-") + palette + ".png");
    for (const std::string &out : {bmp, png})
      ASSERT_EQ(run_export({"page", rom_, "80", out, "--palette", palette})
                    .exit_status,
                0);
    // Every sprite's pixels in the one palette: the colours of its
    // indices, drawn independently of draw_page's choice of palette.
    screen_bitmap expected;
    clear_bitmap(expected.bitmap);
    sprite_palette one;
    // The grey ramp goes up by 16 an index, from 0 to 240, and does not reach 255.
    if (std::string(palette) == "grey")
      for (int i = 0; i < 16; ++i)
        one.red[i] = one.green[i] = one.blue[i] = 16 * i;
    else
      load_palette(file_, 4, one.red, one.green, one.blue);
    // 40 cells, ten to a row, each 64 pixels wide, with rows 110 apart and 10 pixels above each
    // sprite for its number. Cell 23 has its sprite at x = 3 * 64 = 192, y = 2 * 110 + 10 = 230.
    for (int cell = 0; cell < 40; ++cell) {
      sprite_canvas canvas;
      int w = 0, h = 0, own = 0;
      // The sprite's own palette number lands in `own` and is deliberately not used, since the
      // forced palette replaces it.
      load_sprite(file_, 80 + cell, canvas, w, h, own, builtin_catalogue());
      const int x0 = cell % 10 * 64, y0 = cell / 10 * 110 + 10;
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 64; ++x) {
          // The whole canvas of 64 by 80 is painted, index 0 included: on a page it is drawn in
          // the palette's colour 0 and not left clear.
          const int i = canvas.pixels[y * 64 + x];
          putpixel(expected.bitmap, x0 + x, y0 + y,
                   makecol16(one.red[i], one.green[i], one.blue[i]));
        }
      textprintf_ex(expected.bitmap, font, x0 + 15, y0 - 10,
                    makecol16(255, 255, 255), makecol16(0, 0, 0), "%d",
                    80 + cell);
    }
    EXPECT_EQ(differing_pixels(expected.bitmap, bmp, png), 0) << palette;
  }
}

// OFFSET counts the copier header even when the image has none. For the bare image 0x1234
// therefore means byte 0x1034, and 0x1FFFF is the last byte of either file.
TEST(export_raw, a_headerless_image_shows_the_same_catalogue_offsets) {
  const temp_dir dir;
  const std::vector<uint8_t> headered = make_random_image(8, 0x20000);
  write_file(dir.file("headered.smc"), headered);
  write_file(dir.file("headerless.smc"),
             std::vector<uint8_t>(headered.begin() + 512, headered.end()));
  for (const char *offset : {"0x1234", "0x1FFFF", "0x100"}) {
    const std::string a = dir.file(std::string("a") + offset + ".bmp");
    const std::string b = dir.file(std::string("b") + offset + ".bmp");
    ASSERT_EQ(run_export({"raw", dir.file("headered.smc"), offset, a,
                          "--palette", "1"})
                  .exit_status,
              0);
    // The bare file is 0x1FE00 bytes, no whole number of banks, so the exporter would take a
    // header to be there. The option has to say that there is none.
    ASSERT_EQ(run_export({"raw", dir.file("headerless.smc"), offset, b,
                          "--palette", "1", "--header", "no"})
                  .exit_status,
              0);
    if (std::string(offset) == "0x100") // the missing header reads 0
      EXPECT_NE(read_file(a), read_file(b)) << offset;
    else
      EXPECT_EQ(read_file(a), read_file(b)) << offset;
  }
}

// The line leaves out the program's name and the hint to try --help, which the test adds itself.
struct usage_case {
  const char *name;
  std::vector<std::string> args; // after "raw ROM", or a whole page command
  std::string line;              // the first line of standard error
};

// Runs the bad values one by one in the same directory. Status 2 marks a mistake in the command
// line, and such a run must not create a file.
TEST(export_raw, each_bad_value_is_one_line_and_status_2) {
  const temp_dir dir;
  const std::string rom = dir.file("rom.smc");
  write_file(rom, make_random_image(3, 0x10000));
  const std::string out = dir.file("r.png");
  // The image is 65536 bytes, so 65535 is the last good offset and 65536 the first bad one.
  // Without a copier header OFFSET still counts its 512 bytes, which moves the end to 0x10200; one
  // case spells that out.
  const std::string past = " is past the image's end (65536 bytes, 0x010000)";
  // The shared texts stop after an opening quote, so a case adds the rejected value and the
  // closing quote. The width limit in the cases is 80 divided by the zoom: 40 at the default zoom
  // 2 and 20 at zoom 4.
  const std::string not_offset = "OFFSET must be a byte offset in decimal or "
                                 "0x hex, or an SNES address such as "
                                 "$A2:8200, not '";
  const std::string palette = "--palette must be grey, at:OFFSET or a palette "
                              "number from 0 to 5, not '";
  // clang-format off
  const std::vector<usage_case> cases = {
      {"W 0",               {"0", out, "--width", "0"},  "--width must be a whole number from 1 to 80, not '0'"},
      {"W over 80/Z",       {"0", out, "--width", "41"}, "--width must be a whole number from 1 to 40 at zoom 2, not '41'"},
      {"W over 80/4",       {"0", out, "--zoom", "4", "--width", "21"}, "--width must be a whole number from 1 to 20 at zoom 4, not '21'"},
      {"Z 0",               {"0", out, "--zoom", "0"},   "--zoom must be a whole number from 1 to 4, not '0'"},
      {"Z 5",               {"0", out, "--zoom", "5"},   "--zoom must be a whole number from 1 to 4, not '5'"},
      {"palette past",      {"0", out, "--palette", "6"},     palette + "6'"},
      {"palette a word",    {"0", out, "--palette", "gray"},  palette + "gray'"},
      {"palette negative",  {"0", out, "--palette", "-1"},    palette + "-1'"},
      {"OFFSET negative",   {"-1", out},                 not_offset + "-1'"},
      {"OFFSET -0x hex",    {"-0x20", out},              not_offset + "-0x20'"},
      {"OFFSET past",       {"65536", out},              "OFFSET 65536" + past},
      {"OFFSET hex past",   {"0x10000", out},            "OFFSET 0x10000" + past},
      {"OFFSET past, no header", {"0x10200", out, "--header", "no"}, "OFFSET 0x10200 is past the image's end (65536 bytes without a copier header, which OFFSET counts: it ends at 0x010200)"},
      {"OFFSET a word",     {"ten", out},                not_offset + "ten'"},
      {"OFFSET bare 0x",    {"0x", out},                 not_offset + "0x'"},
      {"OFFSET bad hex",    {"0x1G", out},               not_offset + "0x1G'"},
      {"OFFSET with sign",  {"+5", out},                 not_offset + "+5'"},
      {"OFFSET huge",       {"99999999999999999999", out}, not_offset + "99999999999999999999'"},
      {"address cut short", {"$A2:820", out},            not_offset + "$A2:820'"},
      {"address, no mapping", {"$80:8000", out},         "OFFSET $80:8000 is an SNES address, and the image has no mapping (--mapping gives one)"},
      {"address below 0x8000", {"$00:7FFF", out, "--mapping", "lorom"}, "OFFSET $00:7FFF lies in no ROM under lorom"},
      {"address in RAM",    {"$7E:0000", out, "--mapping", "hirom"}, "OFFSET $7E:0000 lies in no ROM under hirom"},
      {"address past",      {"$82:8000", out, "--mapping", "lorom", "--header", "no"}, "OFFSET $82:8000 lies past the end of the image under lorom"},
      {"not a picture",     {"0", dir.file("r.gif")},    "the raw view's file name must end in .bmp or .png, not '" + dir.file("r.gif") + "'"},
      {"an option not raw's", {"0", out, "--scale", "2"}, "option '--scale' is not for raw"},
      {"format unknown",    {"0", out, "--format", "4BPP"}, "--format must be 2bpp, 3bpp, 4bpp, 8bpp or mode7, not '4BPP'"},
      {"format 1bpp",       {"0", out, "--format", "1bpp"}, "--format must be 2bpp, 3bpp, 4bpp, 8bpp or mode7, not '1bpp'"},
      {"palette at past",   {"0", out, "--palette", "at:0x10000"}, "--palette at:0x10000: OFFSET 0x10000" + past},
      {"palette at a word", {"0", out, "--palette", "at:here"}, "--palette at:here: " + not_offset + "here'"},
      {"palette at nothing", {"0", out, "--palette", "at:"}, "--palette at:: " + not_offset + "'"},
      {"palette-file empty", {"0", out, "--palette-file", ""}, "option '--palette-file' needs a non-empty file name"},
      {"colours takes no value", {"0", out, "--colours=yes"}, "option '--colours' takes no value"},
      {"compression unknown", {"0", out, "--compression", "lz3"}, "--compression must be one of lz1, lz2, lz5, hal, not 'lz3'"},
      {"compression by case", {"0", out, "--compression", "LZ2"}, "--compression must be one of lz1, lz2, lz5, hal, not 'LZ2'"},
      {"compression empty", {"0", out, "--compression="}, "--compression must be one of lz1, lz2, lz5, hal, not ''"},
  };
  // clang-format on
  for (const usage_case &c : cases) {
    std::vector<std::string> args{"raw", rom};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const process_result r = run_export(args);
    EXPECT_EQ(r.exit_status, 2) << c.name;
    // Compares all of standard error, which proves that the mistake gives one line and the hint,
    // with no second message.
    EXPECT_EQ(r.err, "tilepeek-export: " + c.line +
                         "\nTry 'tilepeek-export raw --help'.\n")
        << c.name;
    // Checked after each case and not at the end, so that a stray file is blamed on the case that
    // left it.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"rom.smc"})
        << c.name;
  }
  // The page command must word the mistake as raw does, but point to its own help.
  const process_result page =
      run_export({"page", rom, "0", out, "--palette", "9"});
  EXPECT_EQ(page.exit_status, 2);
  EXPECT_EQ(page.err, "tilepeek-export: " + palette +
                          "9'\nTry 'tilepeek-export page --help'.\n");
}

// --compression: the block packed at OFFSET (by the packer, among random
// bytes) as the viewer shows it after k and x: its unpacked tiles from
// its first byte, whatever the settings; a block that does not unpack is
// one line with its reason and status 1, and nothing is written.
TEST(export_raw, a_packed_block_unpacked_as_the_viewer_shows_it) {
  const temp_dir dir;
  // 2048 random bytes and 1024 equal ones make the 3072 that the message below reports. The two
  // parts give the packer both data that hardly shrinks and data that does.
  std::vector<uint8_t> unpacked = make_random_image(9, 0x800);
  unpacked.insert(unpacked.end(), 0x400, 0x3C); // a fill for the packer
  std::vector<uint8_t> packed;
  std::string error;
  ASSERT_TRUE(pack_block(compression::hal, unpacked.data(), unpacked.size(),
                         packed, error))
      << error;
  std::vector<uint8_t> bytes = make_random_image(4, 0x10000);
  constexpr long at = 0x2001;
  // The block stands at an odd offset among random bytes, so its end has to be found from the
  // packed data itself. The two broken blocks are put at 0xFFFE and 0x100, clear of it.
  std::copy(packed.begin(), packed.end(), bytes.begin() + at);
  bytes[0xFFFE] = 0x1F; // an lz1 literal of 32 the image's end cuts
  const uint8_t copy_too_far[] = {0x80, 0x00, 0x10, 0xFF}; // lz2
  std::copy(std::begin(copy_too_far), std::end(copy_too_far),
            bytes.begin() + 0x100);
  const std::string rom = dir.file("rom.smc");
  write_file(rom, bytes);
  FILE *file = open_rom_memory(bytes.data(), {false, 0x10000});
  const std::string bmp = dir.file("b.bmp"), png = dir.file("b.png");
  for (const std::string &out : {bmp, png}) {
    const process_result r = run_export(
        {"raw", rom, "0x2001", out, "--compression", "hal", "--format", "8bpp",
         "--width", "5", "--palette", "2", "--header", "yes"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "tilepeek-export: wrote " + out +
                         ": the raw view of the hal block at 0x002001 (" +
                         std::to_string(packed.size()) +
                         " -> 3072 bytes), 5 8bpp tiles a row at zoom 2, "
                         "palette 2\n");
  }
  // The offset is 0 because it counts within the unpacked bytes; where the block lies in the image
  // is told by `view.block`. The view has to be filled in by hand here, with the sizes the
  // exporter would find by unpacking.
  raw_view_settings view{
      0, 5, 2, palette_choice::number(2), false, tile_format::bpp8};
  view.block = {at, compression::hal, static_cast<long>(packed.size()),
                static_cast<long>(unpacked.size())};
  screen_bitmap expected;
  // The source carries the unpacked bytes beside the image. They are the test's original data, not
  // the result of an unpacking, so the comparison also checks the exporter's unpacker.
  draw_raw_view(expected.bitmap, {file, &unpacked},
                builtin_catalogue().palettes, view);
  EXPECT_EQ(differing_pixels(expected.bitmap, bmp, png), 0);
  std::fclose(file);

  // The first argument is OFFSET and the rest are options. The line is only the start of the
  // message, since the second case does not fix how it ends.
  struct refusal {
    std::vector<std::string> args;
    std::string line;
  };
  // 256 is 0x100, where the lz2 copy asks for output byte 0x10 before a byte has been written. At
  // 0xFFFE the literal promises 32 bytes, but a single one is left.
  const refusal refusals[] = {
      {{"256", "--compression", "lz2"},
       "lz2 block at 0x000100 does not unpack: copy from 0x0010, beyond the "
       "0x0000 bytes written, at 0x000100\n"},
      {{"0xFFFE", "--compression", "lz1"},
       "lz1 block at 0x00FFFE does not unpack: input ends"},
  };
  for (const refusal &c : refusals) {
    std::vector<std::string> args{"raw",    rom, c.args[0], dir.file("r.png"),
                                  "--zoom", "1"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const process_result r = run_export(args);
    EXPECT_EQ(r.exit_status, 1) << c.line;
    EXPECT_EQ(r.err.rfind("tilepeek-export: " + c.line, 0), 0u) << r.err;
    // One newline means one line, with no hint to try --help: the command line was right and the
    // data was not.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(file_exists(dir.file("r.png")));
  }
}

// An empty image has one offset, 0, as the viewer's raw view shows it:
// no tile, a black grid, and the status line that says so.
TEST(export_raw, an_empty_image_is_the_black_grid_the_viewer_shows) {
  const temp_dir dir;
  const std::string rom = dir.file("empty.smc");
  write_file(rom, {});
  const std::string bmp = dir.file("e.bmp"), png = dir.file("e.png");
  for (const std::string &out : {bmp, png}) {
    // The two runs also cover both spellings of zero, decimal for the BMP and hex for the PNG.
    const process_result r = run_export(
        {"raw", rom, out == bmp ? "0" : "0x0", out, "--palette", "3"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("tilepeek-export: wrote " + out +
                              ": the raw view of an empty image, 16 tiles a "
                              "row at zoom 2, palette 3\n",
                          0),
              0u)
        << r.err;
  }
  screen_bitmap expected;
  raw_view_settings view{0, 16, 2, palette_choice::number(3)};
  // The flag has to be set by hand, as this view is built without the exporter.
  view.image_empty = true;
  const std::vector<uint8_t> none;
  FILE *empty = open_rom_memory(none.data(), {false, 0});
  ASSERT_NE(empty, nullptr);
  draw_raw_view(expected.bitmap, empty, builtin_catalogue().palettes, view);
  std::fclose(empty);
  // Checks the expected drawing itself. Without this, the renderer and the exporter could agree on
  // a picture that does not say the image is empty.
  EXPECT_TRUE(shows_text(expected.bitmap, 0, 468,
                         "empty image  width 16  zoom 2  4bpp  palette 3"));
  EXPECT_EQ(getpixel(expected.bitmap, 0, 0), 0);
  EXPECT_EQ(differing_pixels(expected.bitmap, bmp, png), 0);
  // The PNG exists by now, so --force makes sure that the offset is the one thing left to refuse.
  // Offset 0 is accepted on an empty image although no byte is there; 1 is not.
  const process_result past = run_export({"raw", rom, "1", png, "--force"});
  EXPECT_EQ(past.exit_status, 2);
  EXPECT_EQ(past.err.substr(0, past.err.find('\n')),
            "tilepeek-export: OFFSET 1 is past the image's end (0 bytes, "
            "0x000000)");
}

TEST_F(export_on_random_image, sheet_has_a_cell_per_sprite) {
  const std::string out = dir_.file("sheet.png");
  const process_result r =
      run_export({"sheet", rom_, out, "--range", "20-29", "--columns", "5",
                  "--background", "magenta"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const png_picture png = read_png(out);
  ASSERT_TRUE(png.valid);
  // The sheet is RGBA because its sprites have different palettes, which one table of 16 colours
  // could not hold.
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGBA);
  // Sprites 20..29 are 4x4 tiles: cells 34 wide (room for a 4-digit label)
  // and 32 + 10 high, 5 across and 2 down, 1-pixel gutters.
  EXPECT_EQ(png.width, 5 * 35 + 1);
  EXPECT_EQ(png.height, 2 * 43 + 1);
  // Returns the four bytes of one pixel, so that a comparison covers the alpha value together with
  // the colour.
  auto pixel = [&](int x, int y) {
    const std::size_t at = static_cast<std::size_t>(y * png.width + x) * 4;
    return std::vector<uint8_t>(png.pixels.begin() + static_cast<long>(at),
                                png.pixels.begin() + static_cast<long>(at) + 4);
  };
  // The background colour fills the gutters, and fully opaque.
  EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 0, 255, 255})); // gutter
  // Sprite 27 (row 1, column 2) stands at x = 1 + 2*35 + 1, y = 1 + 43.
  sprite_canvas canvas;
  int w, h, palette;
  load_sprite(file_, 27, canvas, w, h, palette, builtin_catalogue());
  sprite_palette colours;
  load_palette(file_, palette, colours.red, colours.green, colours.blue);
  // Sprite 27 is the eighth of the range: 7 / 5 = 1 gives the row and 7 % 5 = 2 the column. The
  // extra pixel in x = 72 centres 32 pixels in a cell 34 wide; y = 44 is the cell's top, so the
  // label has the 10 rows below the sprite.
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int i = canvas.pixels[y * 64 + x];
      // Index 0 shows the chosen background, unlike in the sprite PNGs, where it is transparent.
      const std::vector<uint8_t> want =
          i == 0 ? std::vector<uint8_t>{255, 0, 255, 255}
                 : std::vector<uint8_t>{full(colours.red[i]),
                                        full(colours.green[i]),
                                        full(colours.blue[i]), 255};
      wrong += pixel(72 + x, 44 + y) != want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(export_on_random_image, palettes_in_both_formats) {
  const std::string out = dir_.file("palettes");
  ASSERT_EQ(run_export({"palettes", rom_, out}).exit_status, 0);
  // The table's six palettes, each in two formats.
  EXPECT_EQ(list_dir(out).size(), 12u);
  sprite_palette colours;
  load_palette(file_, 2, colours.red, colours.green, colours.blue);
  const std::vector<uint8_t> gpl = read_file(out + "/palette2.gpl");
  const std::vector<uint8_t> pal = read_file(out + "/palette2.pal");
  const std::string gpl_text(gpl.begin(), gpl.end()),
      pal_text(pal.begin(), pal.end());
  EXPECT_EQ(gpl_text.rfind("GIMP Palette\n", 0), 0u);
  // The JASC file ends its lines with CR LF, the GIMP file with a bare LF, and the searches below
  // depend on it.
  EXPECT_EQ(pal_text.rfind("JASC-PAL\r\n0100\r\n16\r\n", 0), 0u);
  char line[64];
  // The line break in front keeps the search from matching the tail of a longer number, such as
  // "12 3 4" inside "112 3 4".
  std::snprintf(line, sizeof line, "\r\n%d %d %d\r\n", full(colours.red[7]),
                full(colours.green[7]), full(colours.blue[7]));
  EXPECT_NE(pal_text.find(line), std::string::npos) << line;
  std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex 7\n",
                full(colours.red[7]), full(colours.green[7]),
                full(colours.blue[7]));
  EXPECT_NE(gpl_text.find(line), std::string::npos) << line;
}

// The same cartridge with and without its copier header.
TEST(export_header, headerless_image_gives_the_same_sprites) {
  const temp_dir dir;
  // Both files come from one image, the bare one without the first 512 bytes, so the cartridge
  // data is identical.
  std::vector<uint8_t> headered = make_random_image(9, 0x180000 + 512);
  std::vector<uint8_t> bare(headered.begin() + 512, headered.end());
  // A cartridge header: complement 0x1234 and checksum 0xEDCB at 0x7FDC.
  const uint8_t pair[4] = {0x34, 0x12, 0xCB, 0xED};
  // Complement and checksum add up to 0xFFFF, which marks a valid cartridge header. The pair goes
  // to the same cartridge position in both files, 512 bytes further on in the headered one, so
  // they stay equal past the copier header.
  for (int i = 0; i < 4; ++i) {
    bare[0x7FDC + static_cast<std::size_t>(i)] = pair[i];
    headered[0x7FDC + 512 + static_cast<std::size_t>(i)] = pair[i];
  }
  write_file(dir.file("headered.smc"), headered);
  write_file(dir.file("bare.sfc"), bare);
  for (const char *name : {"headered.smc", "bare.sfc"}) {
    const process_result r =
        run_export({"sprites", dir.file(name),
                    dir.file(std::string(name) + ".out"), "--range", "0-50"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  // Compares whole files, so size, palette and compression must match as well as the pixels.
  for (int n = 0; n <= 50; ++n)
    EXPECT_EQ(read_file(dir.file("headered.smc.out/" + padded(n))),
              read_file(dir.file("bare.sfc.out/" + padded(n))))
        << n;
  const process_result info = run_export({"info", dir.file("bare.sfc")});
  EXPECT_NE(info.out.find("copier header: no"), std::string::npos) << info.out;
  // --header yes reads the same file unshifted.
  ASSERT_EQ(run_export({"sprites", dir.file("bare.sfc"), dir.file("forced"),
                        "--range", "0", "--header", "yes"})
                .exit_status,
            0);
  // Told that a header is there, the exporter reads the bare file 512 bytes too far on, and sprite
  // 0 comes out different.
  EXPECT_NE(read_file(dir.file("forced/0000.png")),
            read_file(dir.file("headered.smc.out/0000.png")));
}

TEST(export_header, multiple_of_32k_without_a_valid_header_reads_unshifted) {
  const temp_dir dir;
  std::vector<uint8_t> image = make_random_image(10, 0x180000);
  // Random bytes could by chance form a valid pair in either place where a cartridge header may
  // lie. Clearing both rules that out.
  for (std::size_t at : {std::size_t{0x7FDC}, std::size_t{0xFFDC}})
    for (std::size_t i = 0; i < 4; ++i)
      image[at + i] = 0; // 0 + 0 is not 0xFFFF
  write_file(dir.file("rom.smc"), image);
  ASSERT_EQ(run_export({"sprites", dir.file("rom.smc"), dir.file("out"),
                        "--range", "1143"})
                .exit_status,
            0);
  const png_picture png = read_png(dir.file("out/1143.png"));
  // The decoder reads at the catalogue's offsets in the file as it is, which is the unshifted
  // reading that the exporter is expected to choose.
  FILE *rom = std::fopen(dir.file("rom.smc").c_str(), "rb");
  sprite_canvas canvas;
  int w, h, palette;
  load_sprite(rom, 1143, canvas, w, h, palette, builtin_catalogue());
  // Closed before the fatal checks, which would otherwise return with the stream still open.
  std::fclose(rom);
  ASSERT_TRUE(png.valid);
  // Sprite 1143 is 16 pixels a side, so PNG rows are 16 long against 64 on the canvas. The check
  // is fatal to stop at the first wrong pixel.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(png.pixels[static_cast<std::size_t>(y * 16 + x)],
                canvas.pixels[y * 64 + x]);
}

TEST(export_info, short_image_reports_what_it_holds) {
  const temp_dir dir;
  // Ends inside sprite 1 (sprite 0 is 768 bytes at 0x110200).
  write_file(dir.file("short.smc"), make_random_image(2, 0x110200 + 768 + 100));
  const process_result r = run_export({"info", dir.file("short.smc")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The three counts add up to the catalogue's 1144 sprites. Sprite 1 has 100 bytes in the image,
  // so it counts as partly there.
  EXPECT_NE(r.out.find("sprites: 1 whole, 1 partly, 1142 not inside"),
            std::string::npos)
      << r.out;
  // The palettes lie before the sprites, so cutting the image after sprite 0 loses none of them.
  EXPECT_NE(r.out.find("palettes: 6 whole, 0 partly, 0 not inside"),
            std::string::npos);
  // Its size is no whole number of banks, headered or not: read as headered.
  EXPECT_NE(r.out.find("copier header: taken to be there"), std::string::npos);
  EXPECT_NE(r.out.find("crc32: "), std::string::npos);
}

// A name is shown as error messages show it, so it cannot forge lines;
// the size is what was read, which a file of /proc does not state; a
// whole number of banks without a valid header is said to fit but fail.
TEST(export_info, names_sizes_and_header_checks_are_reported_as_they_are) {
  const temp_dir dir;
  // The line break and the escape byte must each come out as one question mark; the printable
  // "[31m" after the escape stays.
  const std::string forged = dir.file("x\nsize: 1 byte\x1b[31m.smc");
  write_file(forged, make_random_image(3, 4096));
  process_result r = run_export({"info", forged});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(
      r.out.rfind("image: " + dir.path() + "/x?size: 1 byte?[31m.smc\n", 0), 0u)
      << r.out;
  // The line breaks on both sides make this match a line of its own, which the text inside the
  // name cannot supply.
  EXPECT_NE(r.out.find("\nsize: 4096 bytes\n"), std::string::npos) << r.out;

  std::vector<uint8_t> version;
  // Measures the file by reading it, up to 4096 bytes. Where it cannot be opened the vector stays
  // empty and this part is skipped.
  if (FILE *f = std::fopen("/proc/version", "rb")) {
    uint8_t buffer[4096];
    version.assign(buffer, buffer + std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  if (!version.empty()) {
    r = run_export({"info", "/proc/version"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(
        r.out.find("\nsize: " + std::to_string(version.size()) + " bytes\n"),
        std::string::npos)
        << r.out;
  }

  // 0x100000 is 32 banks of 32 KiB, so the size alone suggests that there is no copier header.
  // With both pairs cleared nothing confirms it, and the report must say so.
  std::vector<uint8_t> banks = make_random_image(10, 0x100000);
  for (std::size_t at : {std::size_t{0x7FDC}, std::size_t{0xFFDC}})
    for (std::size_t i = 0; i < 4; ++i)
      banks[at + i] = 0; // 0 + 0 is not 0xFFFF
  write_file(dir.file("banks.smc"), banks);
  r = run_export({"info", dir.file("banks.smc")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("copier header: taken to be there, as nothing tells: "
                       "its size fits an image without a copier header, but "
                       "no valid cartridge header says so (--header no if "
                       "not)"),
            std::string::npos)
      << r.out;
}

// info reads no more than the tools read whole: sparse files of the
// limit itself, a byte more, and 1 TiB (which, read to its end, would take
// an hour). The one over is refused unread, with every whole read's line.
TEST(export_info, refuses_a_file_over_the_whole_file_limit_unread) {
  const temp_dir dir;
  const long long limit = 64LL << 20;
  const std::string path = dir.file("sparse.smc");
  for (const long long size : {limit, limit + 1, 1LL << 40}) {
    // Emptying the file first makes truncate extend it from zero, so it stays sparse and even the
    // largest takes next to no disk space.
    write_file(path, {});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << size;
    const process_result r = run_export({"info", path});
    // The limit is inclusive: exactly 64 MiB is still read and reported, one byte more is not.
    if (size == limit) {
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_NE(r.out.find("\nsize: 67108864 bytes\n"), std::string::npos)
          << r.out;
      continue;
    }
    EXPECT_FALSE(r.timed_out) << size;
    EXPECT_EQ(r.exit_status, 1) << size;
    EXPECT_EQ(r.err, "tilepeek-export: cannot read " + path + ": " +
                         std::to_string(size) +
                         " bytes is over the 64 MiB the tools read whole; no "
                         "cartridge is that large\n");
    // A refusal must not leave half a report on standard output.
    EXPECT_EQ(r.out, "");
  }
}

// Paths are known only at run time, so the table uses upper-case words for them. A word counts
// just at the start of an argument.
struct bad_input {
  const char *name;
  std::vector<std::string> args; // ROM, OUT and FILE stand for paths
  std::string message;           // what the error line must contain
};

TEST(export_errors, each_bad_input_gives_its_message_and_changes_nothing) {
  const temp_dir dir;
  const std::string rom = dir.file("rom.smc");
  write_file(rom, make_random_image(3, 0x160000));
  write_file(dir.file("file"), {1, 2, 3});
  mkdir(dir.file("out").c_str(), 0777);
  // One-byte files under names that later cases want to write. If one were replaced without
  // --force, its contents would show it.
  write_file(dir.file("out/0005.png"), {9});
  write_file(dir.file("out/page.bmp"), {9});
  const std::vector<bad_input> cases = {
      {"no command", {}, "no command given"},
      {"unknown command", {"explode", "ROM"}, "unknown command 'explode'"},
      {"unknown option",
       {"sprites", "ROM", "OUT", "--fast"},
       "unknown option '--fast'"},
      {"reversed range",
       {"sprites", "ROM", "OUT", "--range", "9-2"},
       "ends before it starts"},
      {"range past the end",
       {"sprites", "ROM", "OUT", "--range", "0-1144"},
       "0 to 1143"},
      {"not a number",
       {"sheet", "ROM", "OUT/s.png", "--columns", "ten"},
       "--columns"},
      {"scale too big", {"sprites", "ROM", "OUT", "--scale", "9"}, "--scale"},
      {"bad header mode", {"info", "ROM", "--header", "maybe"}, "--header"},
      {"page past the end", {"page", "ROM", "1105", "OUT/p.bmp"}, "START"},
      {"inspected sprite past the end",
       {"inspect", "ROM", "1144", "OUT/i.png"},
       "N must be a whole number from 0 to 1143"},
      {"inspector of unknown type",
       {"inspect", "ROM", "0", "OUT/i.gif"},
       ".bmp or .png"},
      {"page of unknown type",
       {"page", "ROM", "0", "OUT/p.gif"},
       ".bmp or .png"},
      {"missing ROM", {"info", "FILE.nope"}, "No such file"},
      {"ROM is a directory", {"info", "OUT"}, "not a regular file"},
      {"a file in the way",
       {"sprites", "ROM", "FILE"},
       "a regular file is in the way"},
      {"directory not creatable",
       {"palettes", "ROM", "FILE/sub"},
       "cannot create"},
      {"existing sprite",
       {"sprites", "ROM", "OUT", "--range", "0-9"},
       "0005.png exists"},
      {"existing page",
       {"page", "ROM", "0", "OUT/page.bmp"},
       "page.bmp exists"},
      {"missing operand", {"sprites", "ROM"}, "missing operands"},
  };
  const std::vector<uint8_t> rom_bytes = read_file(rom);
  for (const bad_input &c : cases) {
    std::vector<std::string> args;
    for (std::string a : c.args) {
      // Replaces a leading word and keeps what follows: "OUT/s.png" becomes a path inside the
      // directory, and "FILE.nope" a path that does not exist. The commands are in lower case and
      // so are not touched.
      for (auto [token, path] : {std::pair{"ROM", rom},
                                 {"OUT", dir.file("out")},
                                 {"FILE", dir.file("file")}})
        if (a.rfind(token, 0) == 0)
          a = path + a.substr(std::string(token).size());
      args.push_back(a);
    }
    const process_result r = run_export(args);
    EXPECT_NE(r.exit_status, 0) << c.name;
    // Starts at the last message prefix and runs to the end of the output, so anything printed
    // before it is left out of the search.
    const std::string first_line =
        r.err.substr(r.err.rfind("tilepeek-export: "));
    EXPECT_NE(first_line.find(c.message), std::string::npos)
        << c.name << ": " << r.err;
    // Lists both directories after each case: a refused command may not leave an output, a new
    // directory or a temporary file behind.
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"file", "out", "rom.smc"}))
        << c.name;
    EXPECT_EQ(list_dir(dir.file("out")),
              (std::vector<std::string>{"0005.png", "page.bmp"}))
        << c.name;
  }
  EXPECT_EQ(read_file(rom), rom_bytes);
  EXPECT_EQ(read_file(dir.file("out/0005.png")), std::vector<uint8_t>{9});
}

TEST(export_errors, force_replaces_and_help_and_version_answer) {
  const temp_dir dir;
  const std::string rom = dir.file("rom.smc");
  write_file(rom, make_random_image(3, 0x160000));
  write_file(dir.file("p.png"), {9});
  // Without --force the one-byte file must be refused. The same command then succeeds with the
  // option, which shows that the existing file was the only obstacle.
  EXPECT_NE(run_export({"page", rom, "0", dir.file("p.png")}).exit_status, 0);
  ASSERT_EQ(
      run_export({"page", rom, "0", dir.file("p.png"), "--force"}).exit_status,
      0);
  EXPECT_TRUE(read_png(dir.file("p.png")).valid);
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"p.png", "rom.smc"}));
  for (const char *command :
       {"sprites", "sheet", "page", "inspect", "raw", "palettes", "info",
        "diff", "catalogue", "check", "relocate", "unpack", "pack", "scan"}) {
    const process_result r = run_export({command, "--help"});
    EXPECT_EQ(r.exit_status, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("Usage: tilepeek-export ") + command, 0),
              0u)
        << r.out;
    // The search starts at position 1 to pass over the usage line that opens the text, so a find
    // means a second one.
    EXPECT_EQ(r.out.find("Usage:", 1), std::string::npos)
        << "one usage line: " << r.out;
  }
  EXPECT_EQ(run_export({"--help"}).exit_status, 0);
  EXPECT_EQ(run_export({"--version"}).out.rfind("tilepeek-export ", 0), 0u);
}

TEST(export_errors, full_disk_leaves_no_half_written_file) {
  const temp_dir dir;
  const std::string rom = dir.file("rom.smc");
  write_file(rom, make_random_image(3, 0x160000));
  // A file-size limit makes writes fail as a full disk would.
  const process_result r =
      run_process({"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" \"$@\"",
                   TILEPEEK_EXPORT, "page", rom, "0", dir.file("page.bmp")},
                  {}, 60);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_NE(r.err.find("cannot write " + dir.file("page.bmp")),
            std::string::npos)
      << r.err;
  // Neither the page nor a temporary file may remain after the failed write.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"rom.smc"});
}

} // namespace
