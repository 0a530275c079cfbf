// The raw tile view and the page's palette choice in the built viewer, as
// a user drives them under Xvfb: every screenshot after a run of keys is
// byte for byte what tilepeek-export writes for the settings the keys
// imply (raw, page --palette), or what the renderer draws headless.
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "draw/raw_view.h"
#include "edit/demo_image.h"
#include "files/catalogue_file.h"
#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/snes_address.h"
#include "tests/e2e/viewer_session.h"
#include "tests/support/allegro_env.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// The pointer on the status line: over no tile, as export draws it.
constexpr int off_the_tiles_x = 600, off_the_tiles_y = 472;

class viewer_raw : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(have_display())
        << "no DISPLAY: run the tests through scripts/test, which starts Xvfb";
    rom_ = images_.file("random.smc");
    write_file(rom_, make_random_image(17, demo_image_size));
  }
  std::string next_shot() {
    return "screen" + std::to_string(++shots_) + ".bmp";
  }
  // Presses S; true when the screenshot is byte for byte the BMP that
  // tilepeek-export writes for `args` (after the image).
  testing::AssertionResult
  shot_is_export(running_viewer &v, const std::string &command,
                 const std::vector<std::string> &args) {
    const std::string shot = next_shot();
    if (!v.screenshot(shot).valid)
      return testing::AssertionFailure() << "no screenshot " << shot;
    const std::string out =
        images_.file("export" + std::to_string(shots_) + ".bmp");
    std::vector<std::string> argv{TILEPEEK_EXPORT, command, rom_};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    const process_result r = run_process(argv, {"", {"DISPLAY"}, {}}, 30);
    if (r.exit_status != 0)
      return testing::AssertionFailure() << r.err;
    if (read_file(out) != read_file(work_.file(shot)))
      return testing::AssertionFailure()
             << shot << " is not what export " << command << " writes";
    return testing::AssertionSuccess();
  }
  testing::AssertionResult shows(running_viewer &v, const bmp_picture &want) {
    return same_pixels(v.screenshot(next_shot()), want);
  }
  bool title_is(running_viewer &v, const std::string &want) {
    return v.wait_for_title([&](const std::string &t) { return t == want; }, 5);
  }
  void quit(running_viewer &v) {
    v.press("Escape");
    bool timed_out = false;
    EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
    EXPECT_FALSE(timed_out);
  }
  void quit_from_the_raw_view(running_viewer &v) {
    v.press("Escape");
    quit(v);
  }
  temp_dir images_, work_;
  std::string rom_;
  int shots_ = 0;
};

std::string hex(long offset) { return format_offset(offset); }

TEST_F(viewer_raw, keys_in_the_raw_view_give_what_export_raw_writes) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.point_at(off_the_tiles_x, off_the_tiles_y);
  const sprite_entry &first = *find_sprite_entry(0);

  v.press("r"); // at sprite 0: its offset, width and palette, zoom 2
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " +
                              hex(first.rom_offset)))
      << v.title();
  EXPECT_TRUE(shot_is_export(v, "raw",
                             {hex(first.rom_offset), "--width",
                              std::to_string(first.width_tiles), "--zoom", "2",
                              "--palette", std::to_string(first.palette)}));

  // One tile on, two bytes on, two tiles wider, zoom 3, two palettes on.
  v.press("Right period period bracketright bracketright z p p");
  EXPECT_TRUE(
      shot_is_export(v, "raw",
                     {std::to_string(first.rom_offset + 34), "--width",
                      std::to_string(first.width_tiles + 2), "--zoom", "3",
                      "--palette", std::to_string(first.palette + 2)}));

  // Back through the palettes to grey; an offset typed; zoom 4, 1, 2.
  v.press(repeat_key("shift+p", first.palette + 3));
  v.press("1 2 3 4 5 Return z z z");
  EXPECT_TRUE(shot_is_export(
      v, "raw", {"0x12345", "--width", std::to_string(first.width_tiles + 2)}));

  // The last screen: 0xFF past the end; Page Down stops at the last byte.
  const long last = demo_image_size - 1;
  char typed[32];
  std::snprintf(typed, sizeof typed, "%lx", last - 0x500);
  std::string keys;
  for (const char *c = typed; *c != '\0'; ++c)
    keys += std::string(1, *c) + " ";
  v.press(keys + "Return comma Page_Down comma");
  EXPECT_TRUE(shot_is_export(v, "raw",
                             {std::to_string(last - 1), "--width",
                              std::to_string(first.width_tiles + 2)}));

  // Zoom 1 at the widest: ']' stops at 80; Home; Left stops at 0.
  v.press("z z z " + repeat_key("bracketright", 80) + " Home Left p");
  EXPECT_TRUE(shot_is_export(
      v, "raw", {"0", "--width", "80", "--zoom", "1", "--palette", "0"}));
  // Up to zoom 2 clamps W to 40; '[' to 1.
  v.press("z " + repeat_key("bracketleft", 45));
  EXPECT_TRUE(
      shot_is_export(v, "raw", {"0", "--width", "1", "--palette", "0"}));

  // Escape: the page as it was, and the view's keys are the page's again.
  v.press("Escape");
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprites 0-39")) << v.title();
  EXPECT_TRUE(shows(v, expected_page(rom_, 0)));
  quit(v);
}

// '$' and six hex digits go to an SNES address under the header's
// mapping, a FastROM mirror too; the status line names each address.
TEST_F(viewer_raw, a_typed_address_gives_what_export_raw_writes_for_it) {
  std::vector<uint8_t> image = make_random_image(17, demo_image_size);
  ASSERT_TRUE(write_cartridge_header(image.data() + 512, image.size() - 512,
                                     mapping_kind::lorom));
  write_file(rom_, image);
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.point_at(off_the_tiles_x, off_the_tiles_y);
  const sprite_entry &first = *find_sprite_entry(0);
  const std::vector<std::string> settings = {
      "--width", std::to_string(first.width_tiles), "--palette",
      std::to_string(first.palette)};
  v.press("r dollar 9 e 8 0 4");
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " +
                              hex(first.rom_offset) + ", go to $9E804"))
      << v.title();
  v.press("0 Return");
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at 0x0F0240"))
      << v.title();
  std::vector<std::string> args = {"$1E:8040"};
  args.insert(args.end(), settings.begin(), settings.end());
  EXPECT_TRUE(shot_is_export(v, "raw", args));
  // RAM is no ROM: the view stays where it is.
  v.press("dollar 7 e 8 0 0 0 Return");
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at 0x0F0240"))
      << v.title();
  quit_from_the_raw_view(v);
}

// The format, the colour view and the palette at O, as t, Tab and u give
// them, and the width keys: each screen what export raw writes with
// --format, --colours and --palette at:OFFSET.
TEST_F(viewer_raw, t_tab_and_u_give_what_export_raw_writes) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.point_at(off_the_tiles_x, off_the_tiles_y);
  const sprite_entry &first = *find_sprite_entry(0);
  const std::string w = std::to_string(first.width_tiles);
  const std::string p = std::to_string(first.palette);
  long o = first.rom_offset;
  v.press("r t"); // 4bpp to 8bpp
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " + hex(o)))
      << v.title();
  EXPECT_TRUE(shot_is_export(
      v, "raw", {hex(o), "--width", w, "--palette", p, "--format", "8bpp"}));
  v.press("t t Right"); // mode7, 2bpp; a 2bpp tile on
  o += 16;
  EXPECT_TRUE(shot_is_export(
      v, "raw", {hex(o), "--width", w, "--palette", p, "--format", "2bpp"}));
  v.press("shift+t Down t t Left"); // mode7, a row of 64 W; 2bpp, 3bpp
  o += 64L * first.width_tiles - 24;
  EXPECT_TRUE(shot_is_export(
      v, "raw", {hex(o), "--width", w, "--palette", p, "--format", "3bpp"}));

  v.press("Tab"); // the colour view from O
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw colours at " + hex(o)))
      << v.title();
  EXPECT_TRUE(shot_is_export(
      v, "raw", {hex(o), "--colours", "--palette", p, "--format", "3bpp"}));
  v.press("Right Down period"); // a word, a row of 16 words, a byte
  o += 2 + 32 + 1;
  v.press("u"); // the 8 words at O as the palette
  EXPECT_TRUE(shot_is_export(
      v, "raw",
      {hex(o), "--colours", "--format", "3bpp", "--palette", "at:" + hex(o)}));
  v.press("Tab"); // the tiles from O in them
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " + hex(o)))
      << v.title();
  EXPECT_TRUE(shot_is_export(
      v, "raw",
      {hex(o), "--width", w, "--format", "3bpp", "--palette", "at:" + hex(o)}));
  v.press("t Right u"); // 4bpp, a tile on: 16 words from there
  const long at = o + 32;
  EXPECT_TRUE(shot_is_export(
      v, "raw",
      {hex(at), "--width", w, "--palette", "at:" + std::to_string(at)}));

  // Width in fewer presses: '}' by 8, then 3 0 w.
  v.press("shift+bracketright");
  EXPECT_TRUE(
      shot_is_export(v, "raw",
                     {hex(at), "--width", std::to_string(first.width_tiles + 8),
                      "--palette", "at:" + hex(at)}));
  v.press("3 0 w shift+bracketleft p"); // 30, 22; then palette 0
  EXPECT_TRUE(
      shot_is_export(v, "raw", {hex(at), "--width", "22", "--palette", "0"}));
  quit_from_the_raw_view(v);
}

// --palette-file: its palettes after the table's in p's cycle, as export
// raw numbers them; a file that is no palette ends the start-up.
TEST_F(viewer_raw, a_palette_file_follows_the_table) {
  const std::string cgram = images_.file("colours.cgram");
  write_file(cgram, make_random_image(5, 512));
  {
    running_viewer v(rom_, work_.path(), {}, {}, {"--palette-file", cgram});
    ASSERT_TRUE(v.has_window()) << v.err();
    v.point_at(off_the_tiles_x, off_the_tiles_y);
    const sprite_entry &first = *find_sprite_entry(0);
    // Back past grey: the file's last palette, 21 (6 of the table, 16).
    v.press("r Home " + repeat_key("shift+p", first.palette + 2));
    EXPECT_TRUE(
        shot_is_export(v, "raw",
                       {"0", "--width", std::to_string(first.width_tiles),
                        "--palette", "21", "--palette-file", cgram}));
    v.press("t t " + repeat_key("p", 8)); // mode7; the file's first, 6
    EXPECT_TRUE(shot_is_export(
        v, "raw",
        {"0", "--width", std::to_string(first.width_tiles), "--palette", "6",
         "--palette-file", cgram, "--format", "mode7"}));
    quit_from_the_raw_view(v);
  }
  write_file(cgram, std::vector<uint8_t>(511, 0));
  const process_result r =
      run_process({TILEPEEK_VIEWER, "--palette-file", cgram, rom_},
                  {"", {"DISPLAY"}, {}}, 30);
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.err, "tilepeek: " + cgram +
                       ": not a GIMP or JASC palette, nor a CGRAM dump of 512 "
                       "bytes (511 bytes)\n");
}

TEST_F(viewer_raw, r_in_the_inspector_and_back) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.press("Right");               // the page from 40
  v.click(8 * 64 + 20, 110 + 30); // sprite 58's cell
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, sprite 58")) << v.title();
  const sprite_entry &e = *find_sprite_entry(58);
  v.point_at(off_the_tiles_x, off_the_tiles_y);
  v.press("r");
  ASSERT_TRUE(
      title_is(v, "tilepeek: random.smc, raw tiles at " + hex(e.rom_offset)))
      << v.title();
  EXPECT_TRUE(shot_is_export(v, "raw",
                             {hex(e.rom_offset), "--width",
                              std::to_string(e.width_tiles), "--palette",
                              std::to_string(e.palette)}));
  v.point_at(off_the_tiles_x, off_the_tiles_y, true); // a click: nothing
  v.press("Down r");
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprite 58")) << v.title();
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 58)));
  v.press("Escape"); // the inspector's own Escape: the page from 40
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprites 40-79")) << v.title();
  EXPECT_TRUE(shows(v, expected_page(rom_, 40)));
  quit(v);
}

TEST_F(viewer_raw, the_status_line_names_the_tile_under_the_pointer) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.press("r");
  const sprite_entry &first = *find_sprite_entry(0);
  raw_view_settings view{first.rom_offset, first.width_tiles, 2,
                         palette_choice::number(first.palette)};
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " +
                              hex(first.rom_offset)));
  // Zoom 2: 16-pixel tiles; (40, 20) is column 2 of row 1.
  v.point_at(40, 20);
  EXPECT_TRUE(shows(
      v, expected_raw_view(rom_, view,
                           first.rom_offset + 32 * (first.width_tiles + 2))));
  v.point_at(16 * first.width_tiles + 5, 20); // right of the grid: none
  EXPECT_TRUE(shows(v, expected_raw_view(rom_, view, -1)));
  v.press("Escape"); // out of the raw view, then out of the viewer
  quit(v);
}

TEST_F(viewer_raw, p_on_the_page_gives_what_export_page_palette_writes) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.press("p");
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprites 0-39, grey"))
      << v.title();
  EXPECT_TRUE(shot_is_export(v, "page", {"0", "--palette", "grey"}));
  v.press("p p Right");
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprites 40-79, palette 1"))
      << v.title();
  EXPECT_TRUE(shot_is_export(v, "page", {"40", "--palette", "1"}));
  v.press("shift+p shift+p shift+p"); // 0, grey, then the catalogue's
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprites 40-79")) << v.title();
  EXPECT_TRUE(shot_is_export(v, "page", {"40"}));
  // The inspector keeps each sprite's own palette whatever the page shows.
  v.press("p");
  v.click(20, 30); // sprite 40
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprite 40")) << v.title();
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 40)));
  v.press("Escape");
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, sprites 40-79, grey"))
      << v.title();
  quit(v);
}

TEST_F(viewer_raw, live_reload_keeps_the_view) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.point_at(off_the_tiles_x, off_the_tiles_y);
  v.press("r Down z p");
  const sprite_entry &first = *find_sprite_entry(0);
  const long offset = first.rom_offset + 32 * first.width_tiles;
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " + hex(offset)))
      << v.title();
  // Another image renamed over the path.
  const std::string next = images_.file("next.smc");
  write_file(next, make_random_image(18, demo_image_size));
  ASSERT_EQ(std::rename(next.c_str(), rom_.c_str()), 0);
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " + hex(offset) +
                              " (reloaded)"))
      << v.title();
  EXPECT_TRUE(shot_is_export(v, "raw",
                             {hex(offset), "--width",
                              std::to_string(first.width_tiles), "--zoom", "3",
                              "--palette", std::to_string(first.palette + 1)}));
  v.press("Escape"); // out of the raw view, then out of the viewer
  quit(v);
}

// A reload whose catalogue has two palettes where the page and the raw
// view had chosen palette 5: each falls back to the first choice of its
// cycle (each sprite's own, grey), says so, and draws what export does.
TEST_F(viewer_raw, a_shorter_palette_table_falls_back_to_the_first_choice) {
  const std::string json = images_.file("table.json");
  const std::string text = format_catalogue(builtin_catalogue());
  write_file(json, std::vector<uint8_t>(text.begin(), text.end()));
  running_viewer v(rom_, work_.path(), {}, {}, {"--catalogue", json});
  ASSERT_TRUE(v.has_window()) << v.err();
  v.point_at(off_the_tiles_x, off_the_tiles_y);
  const std::string name = "tilepeek: random.smc [table.json]";
  v.press(repeat_key("p", 7) + " r shift+p shift+p");
  const sprite_entry &first = *find_sprite_entry(0);
  const std::string raw_title =
      name + ", raw tiles at " + hex(first.rom_offset);
  ASSERT_TRUE(title_is(v, raw_title)) << v.title();

  catalogue two = builtin_catalogue();
  two.palettes.resize(2);
  for (sprite_entry &sprite : two.sprites)
    sprite.palette = static_cast<uint8_t>(sprite.palette % 2);
  const std::string shorter = format_catalogue(two);
  write_file(json, std::vector<uint8_t>(shorter.begin(), shorter.end()));
  ASSERT_TRUE(title_is(v, raw_title + " (reloaded)")) << v.title();
  EXPECT_TRUE(shot_is_export(v, "raw",
                             {hex(first.rom_offset), "--width",
                              std::to_string(first.width_tiles), "--palette",
                              "grey", "--catalogue", json}));
  v.press("Escape"); // the page: each sprite's own palette again
  EXPECT_TRUE(v.wait_for_title(
      [&](const std::string &t) {
        return t.rfind(name + ", sprites 0-39", 0) == 0 &&
               t.find("palette") == t.npos;
      },
      5))
      << v.title();
  EXPECT_TRUE(shot_is_export(v, "page", {"0", "--catalogue", json}));
  quit(v);
}

// An image cut to nothing, by a reload or at start-up: the view and
// export raw draw the same black grid and the status line that says so.
TEST_F(viewer_raw, an_empty_image_is_what_export_raw_writes) {
  const sprite_entry &first = *find_sprite_entry(0);
  const std::vector<std::string> settings{
      "0", "--width", std::to_string(first.width_tiles), "--palette",
      std::to_string(first.palette)};
  {
    running_viewer v(rom_, work_.path());
    ASSERT_TRUE(v.has_window()) << v.err();
    v.point_at(40, 20); // over the grid: an empty image has no tile there
    v.press("r");
    ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " +
                                hex(first.rom_offset)))
        << v.title();
    write_file(rom_, {});
    ASSERT_TRUE(title_is(
        v, "tilepeek: random.smc, raw tiles of an empty image (reloaded)"))
        << v.title();
    EXPECT_TRUE(shot_is_export(v, "raw", settings));
    quit_from_the_raw_view(v);
  }
  running_viewer v(rom_, work_.path()); // starting on the empty file
  ASSERT_TRUE(v.has_window()) << v.err();
  v.point_at(40, 20);
  v.press("r Right");
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles of an empty image"))
      << v.title();
  EXPECT_TRUE(shot_is_export(v, "raw", settings));
  quit_from_the_raw_view(v);
}

// k and x on a block the packer packed: the screen after them is what
// export raw --compression writes; moved within the block, what the
// renderer draws of its bytes; x again, the image's bytes at its start;
// a block that does not unpack leaves the view, the reason in its status
// line.
TEST_F(viewer_raw, k_and_x_give_what_export_raw_compression_writes) {
  const sprite_entry &first = *find_sprite_entry(0);
  const long o = first.rom_offset, bad = o + 0x4001;
  std::vector<uint8_t> unpacked = make_random_image(23, 0x600);
  unpacked.insert(unpacked.end(), 0x200, 0x11);
  std::vector<uint8_t> packed;
  std::string error;
  ASSERT_TRUE(pack_block(compression::lz5, unpacked.data(), unpacked.size(),
                         packed, error))
      << error;
  std::vector<uint8_t> bytes = make_random_image(17, demo_image_size);
  std::copy(packed.begin(), packed.end(), bytes.begin() + o);
  const uint8_t copy_too_far[] = {0x80, 0x00, 0x10, 0xFF}; // from 0x1000
  std::copy(std::begin(copy_too_far), std::end(copy_too_far),
            bytes.begin() + bad);
  write_file(rom_, bytes);

  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.point_at(off_the_tiles_x, off_the_tiles_y);
  const std::string w = std::to_string(first.width_tiles);
  const std::string p = std::to_string(first.palette);
  v.press("r k k shift+k k k x"); // lz1, lz2, lz1, lz2, lz5
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at +0x0000 of the "
                          "lz5 block at " +
                              hex(o)))
      << v.title();
  EXPECT_TRUE(shot_is_export(
      v, "raw",
      {hex(o), "--width", w, "--palette", p, "--compression", "lz5"}));

  v.press("Down t period"); // a row of W 4bpp tiles, 8bpp, a byte
  raw_view_settings view{32L * first.width_tiles + 1,
                         first.width_tiles,
                         2,
                         palette_choice::number(first.palette),
                         false,
                         tile_format::bpp8};
  view.packing = compression::lz5;
  view.block = {o, compression::lz5, static_cast<long>(packed.size()),
                static_cast<long>(unpacked.size())};
  EXPECT_TRUE(shows(v, expected_raw_view(rom_, view, -1, &unpacked)));

  v.press("x"); // back at O, in 8bpp
  ASSERT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " + hex(o)))
      << v.title();
  view.offset = o;
  view.block = {};
  EXPECT_TRUE(shows(v, expected_raw_view(rom_, view, -1)));

  char typed[32];
  std::snprintf(typed, sizeof typed, "%lx", bad);
  std::string keys;
  for (const char *c = typed; *c != '\0'; ++c)
    keys += std::string(1, *c) + " ";
  v.press(keys + "Return x");
  view.offset = bad;
  FILE *rom = open_rom_image(rom_.c_str());
  unpacked_block none;
  std::string reason;
  EXPECT_FALSE(unpack_raw_block(rom, demo_image_size, compression::lz5, bad, {},
                                none, reason));
  std::fclose(rom);
  EXPECT_EQ(reason, "lz5 block at " + hex(bad) +
                        " does not unpack: copy from 0x1000, beyond the "
                        "0x0000 bytes written, at " +
                        hex(bad));
  EXPECT_TRUE(shows(v, expected_raw_view(rom_, view, -1, nullptr, reason)));
  EXPECT_TRUE(title_is(v, "tilepeek: random.smc, raw tiles at " + hex(bad)))
      << v.title();
  quit_from_the_raw_view(v);
}

} // namespace
