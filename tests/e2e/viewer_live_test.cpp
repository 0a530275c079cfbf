// The viewer in the edit loop, as a user drives it under Xvfb: the
// navigation keys, the sprite inspector, the window title, and live
// reload of an image rewritten, renamed over, removed and made anew. Every
// screenshot is compared with what the renderer draws headless.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "edit/demo_image.h"
#include "tests/e2e/viewer_session.h"
#include "tests/support/allegro_env.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"
#include "tests/support/x_window.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

class viewer_live : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(have_display())
        << "no DISPLAY: run the tests through scripts/test, which starts Xvfb";
    rom_ = images_.file("hack.smc");
    write_file(rom_, make_random_image(21, demo_image_size));
  }
  // Presses S and compares the screenshot with `want`.
  testing::AssertionResult shows(running_viewer &v, const bmp_picture &want) {
    return same_pixels(
        v.screenshot("screen" + std::to_string(++shots_) + ".bmp"), want);
  }
  bool title_is(running_viewer &v, const std::string &want) {
    return v.wait_for_title([&](const std::string &t) { return t == want; }, 5);
  }
  temp_dir images_, work_;
  std::string rom_;
  int shots_ = 0;
};

TEST_F(viewer_live, navigation_keys_clamp_and_the_title_follows) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  EXPECT_TRUE(title_is(v, "tilepeek: hack.smc, sprites 0-39")) << v.title();

  struct step {
    const char *keys;
    int page_start;
  };
  const step steps[] = {
      {"Page_Down", 200},
      {"Page_Up", 0},
      {"Page_Up", 0},
      {"End", 1104},
      {"Page_Down", 1104},
      {"Page_Up", 904},
      {"Home", 0},
      {"Right Right Page_Down", 280},
      {"9 0 0 Return", 880},
      {"1 1 4 3 Return", 1104},
      {"1 1 4 4 Return", 1104}, // over 1143: ignored, digits dropped
      {"Return", 1104},         // no digits: nothing
      {"4 7 BackSpace 1 Return", 40},
      {"Up Down c a space", 40}, // still unbound
  };
  for (const step &s : steps) {
    v.press(s.keys);
    EXPECT_TRUE(shows(v, expected_page(rom_, s.page_start))) << s.keys;
  }
  const std::string range = "sprites 40-79";
  EXPECT_TRUE(title_is(v, "tilepeek: hack.smc, " + range)) << v.title();
  v.press("1 2");
  EXPECT_TRUE(title_is(v, "tilepeek: hack.smc, " + range + ", go to 12"))
      << v.title();
  v.press("Escape"); // quits at once, digits or not
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_FALSE(timed_out);
}

TEST_F(viewer_live, a_click_opens_the_inspector_and_escape_goes_back) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.click(3 * 64 + 30, 110 + 100); // row 1, column 3, near the cell's foot
  EXPECT_TRUE(title_is(v, "tilepeek: hack.smc, sprite 13")) << v.title();
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 13)));
  v.press("Left");
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 12)));
  v.press("Right Right Home 7 Page_Down");
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 14)));
  v.press("Escape");
  EXPECT_TRUE(shows(v, expected_page(rom_, 0)));
  EXPECT_TRUE(title_is(v, "tilepeek: hack.smc, sprites 0-39")) << v.title();

  v.click(5, 5); // sprite 0, on its label
  v.press("Left");
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 0))) << "clamped at 0";
  v.click(300, 300); // a click goes back too
  EXPECT_TRUE(shows(v, expected_page(rom_, 0)));
  v.click(300, 460); // below the grid: nothing
  EXPECT_TRUE(shows(v, expected_page(rom_, 0)));

  v.press("End");
  v.click(639, 439); // 1143
  v.press("Right");
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 1143))) << "clamped at 1143";
  v.press("Left Left Left Left Left Return"); // 1138, still on 1104's page
  EXPECT_TRUE(shows(v, expected_page(rom_, 1104)));

  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_FALSE(timed_out);
}

// Clicks made faster than a screen is drawn all count, in order with the
// keys pressed among them.
TEST_F(viewer_live, rapid_clicks_all_count_in_order_with_keys) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  const int x = 3 * 64 + 30, y = 110 + 100; // sprite 13
  v.click_then_press(x, y, 4, 15, "");      // in, out, in, out
  EXPECT_TRUE(shows(v, expected_page(rom_, 0)));
  v.click_then_press(x, y, 3, 15, ""); // in, out, in
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 13)));
  v.press("Escape");
  v.click_then_press(x, y, 1, 0, "Left"); // the click opens 13, Left 12
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 12)));
  v.press("Escape Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
}

// In a full-screen mode the 640x480 picture is centred in a larger screen;
// a click in the margin around it does nothing, on the page or in the
// inspector.
TEST_F(viewer_live, a_click_beside_the_picture_does_nothing) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  int width = 0, height = 0;
  if (window_is_viewable(v.window_id()) || !root_size(width, height) ||
      (width <= 640 && height <= 480))
    GTEST_SKIP() << "the picture fills its window: no margin to click";
  const int left = (width - 640) / 2, top = (height - 480) / 2;
  struct point {
    int x, y;
  };
  const point beside[] = {
      {0, 0},                 // the screen's corner
      {left + 640, top},      // just right of the top-right pixel
      {left, top + 480},      // just below the bottom-left pixel
      {left - 1, top + 200}}; // just left of the picture
  for (const point &p : beside) {
    v.click_screen(p.x, p.y);
    EXPECT_TRUE(shows(v, expected_page(rom_, 0))) << p.x << "," << p.y;
  }
  v.click(70, 50); // on the picture: sprite 1
  ASSERT_TRUE(title_is(v, "tilepeek: hack.smc, sprite 1")) << v.title();
  v.click_screen(0, 0);
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 1))) << "still inspected";
  v.press("Escape Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
}

TEST_F(viewer_live, a_changed_image_is_shown_without_a_key) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  const auto reloaded = [&](const std::string &t) {
    return t.find("(reloaded)") != std::string::npos;
  };
  const auto settled = [&](const std::string &t) { return !reloaded(t); };

  // Rewritten in place: the same file, new bytes.
  const std::vector<uint8_t> second = make_random_image(22, demo_image_size);
  write_file(rom_, second);
  ASSERT_TRUE(v.wait_for_title(reloaded, 5)) << v.title();
  EXPECT_TRUE(shows(v, expected_page(rom_, 0)));
  EXPECT_EQ(v.title(), "tilepeek: hack.smc, sprites 0-39 (reloaded)");
  ASSERT_TRUE(v.wait_for_title(settled, 5)) << "the note lasts two seconds";

  // Renamed over, as the importer's --force does; in the inspector.
  v.click(70, 50); // sprite 1
  const std::string staged = images_.file("hack.smc.new");
  write_file(staged, make_random_image(23, demo_image_size));
  ASSERT_EQ(std::rename(staged.c_str(), rom_.c_str()), 0);
  ASSERT_TRUE(v.wait_for_title(reloaded, 5)) << v.title();
  EXPECT_TRUE(shows(v, expected_inspector(rom_, 1)));
  v.press("Escape");
  ASSERT_TRUE(v.wait_for_title(settled, 5));

  // Removed: the open image is still shown and paged.
  const std::vector<uint8_t> third = read_file(rom_);
  ASSERT_EQ(unlink(rom_.c_str()), 0);
  const std::string kept = images_.file("kept.smc");
  write_file(kept, third);
  v.press("Right");
  EXPECT_TRUE(shows(v, expected_page(kept, 40)));
  EXPECT_TRUE(title_is(
      v, "tilepeek: hack.smc, sprites 40-79 (gone: showing the last image)"))
      << v.title();

  // A new file at the path, headerless this time: reopened as at start.
  ASSERT_EQ(
      run_process({TILEPEEK_MKROM, "--headerless", rom_}, {}, 30).exit_status,
      0);
  ASSERT_TRUE(v.wait_for_title(reloaded, 5)) << v.title();
  EXPECT_TRUE(shows(v, expected_page(rom_, 40)));
  ASSERT_EQ(read_file(rom_).size() % 0x8000, 0u) << "headerless indeed";

  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_EQ(v.err(), "");
  EXPECT_EQ(list_dir(work_.path()).size(), static_cast<std::size_t>(shots_));
}

// The viewer follows the path it was given, not the folder it first found
// there: the folder removed and made again, or moved away and made again.
TEST_F(viewer_live, follows_its_path_when_its_folder_goes_and_comes_back) {
  const std::string folder = images_.file("d"), path = folder + "/w.smc";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(path, make_random_image(31, demo_image_size));
  const std::string shown = images_.file("shown.smc");
  write_file(shown, read_file(path));
  running_viewer v(path, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  const std::string page = "tilepeek: w.smc, sprites 0-39";
  const std::string gone = page + " (gone: showing the last image)";
  const std::string reloaded = page + " (reloaded)";

  ASSERT_EQ(run_process({"/bin/rm", "-rf", folder}, {}, 10).exit_status, 0);
  EXPECT_TRUE(title_is(v, gone)) << v.title();
  EXPECT_TRUE(shows(v, expected_page(shown, 0))) << "the last image stays";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(path, make_random_image(32, demo_image_size));
  EXPECT_TRUE(title_is(v, reloaded)) << v.title();
  EXPECT_TRUE(shows(v, expected_page(path, 0)));
  write_file(shown, read_file(path));

  const std::string moved = folder + ".old";
  ASSERT_EQ(std::rename(folder.c_str(), moved.c_str()), 0);
  EXPECT_TRUE(title_is(v, gone)) << v.title();
  write_file(moved + "/w.smc", make_random_image(33, demo_image_size));
  EXPECT_TRUE(shows(v, expected_page(shown, 0)))
      << "the moved folder is not the path";
  EXPECT_EQ(v.title(), gone);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(path, make_random_image(34, demo_image_size));
  EXPECT_TRUE(title_is(v, reloaded)) << v.title();
  EXPECT_TRUE(shows(v, expected_page(path, 0)));

  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);
  EXPECT_EQ(v.err(), "");
}

// A name holding a C1 control and bytes that are not UTF-8 is shown as the
// tools show it, in the title and in the line that says it cannot reopen.
TEST_F(viewer_live, an_unprintable_name_is_shown_as_the_tools_show_it) {
  const std::string name = "caf\xC3\xA9\xC2\x9B.smc\xFF";
  const std::string path = images_.file(name);
  write_file(path, read_file(rom_));
  running_viewer v(path, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::string line = "tilepeek: cannot reopen " + images_.path() +
                           "/caf\xC3\xA9?.smc?: not a regular file\n";
  EXPECT_TRUE(wait_for([&] { return v.err() == line; }, 5)) << v.err();
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);
}

// Headless, the export tool draws the inspector the viewer shows: on a
// headerless image, so that the offsets shown must agree too.
TEST_F(viewer_live, export_inspect_is_the_viewers_screenshot) {
  ASSERT_EQ(
      run_process({TILEPEEK_MKROM, "--headerless", "--force", rom_}, {}, 30)
          .exit_status,
      0);
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.press("1 1 4 3 Return");
  v.click(64 * 6 + 10, 110 * 3 + 10); // 1104 + 36
  v.press("Right Right Right");       // 1143
  ASSERT_TRUE(title_is(v, "tilepeek: hack.smc, sprite 1143")) << v.title();
  ASSERT_TRUE(v.screenshot("screen1.bmp").valid);
  v.press("Escape Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);

  const std::string bmp = images_.file("inspect.bmp");
  const std::string png = images_.file("inspect.png");
  for (const std::string &out : {bmp, png})
    ASSERT_EQ(run_process({TILEPEEK_EXPORT, "inspect", rom_, "1143", out},
                          {"", {"DISPLAY"}, {}}, 30)
                  .exit_status,
              0)
        << out;
  EXPECT_EQ(read_file(bmp), read_file(work_.file("screen1.bmp")));
  EXPECT_EQ(read_png(png).pixels, read_bmp(bmp).rgb);
  EXPECT_TRUE(same_pixels(read_bmp(bmp), expected_inspector(rom_, 1143)));
}

TEST_F(viewer_live, a_shortened_image_and_one_that_cannot_be_reopened) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  const auto reloaded = [&](const std::string &t) {
    return t.find("(reloaded)") != std::string::npos;
  };
  // Cut short inside the sprites: the missing bytes read as 0xFF.
  ASSERT_EQ(truncate(rom_.c_str(), 0x110200 + 3000), 0);
  ASSERT_TRUE(v.wait_for_title(reloaded, 5)) << v.title();
  EXPECT_TRUE(shows(v, expected_page(rom_, 0)));
  const std::string kept = images_.file("kept.smc");
  write_file(kept, read_file(rom_));
  ASSERT_TRUE(
      v.wait_for_title([&](const std::string &t) { return !reloaded(t); }, 5));

  // A FIFO where the image was: one line, and the open image stays.
  ASSERT_EQ(unlink(rom_.c_str()), 0);
  ASSERT_EQ(mkfifo(rom_.c_str(), 0600), 0);
  const std::string line =
      "tilepeek: cannot reopen " + rom_ + ": not a regular file\n";
  EXPECT_TRUE(wait_for([&] { return v.err() == line; }, 5)) << v.err();
  v.press("Right");
  EXPECT_TRUE(shows(v, expected_page(kept, 40)));

  // And a file again: shown as soon as it is there.
  ASSERT_EQ(unlink(rom_.c_str()), 0);
  write_file(rom_, make_random_image(25, demo_image_size));
  ASSERT_TRUE(v.wait_for_title(
      [&](const std::string &t) {
        return reloaded(t) && t.find("sprites 40-79") != std::string::npos;
      },
      5))
      << v.title();
  EXPECT_TRUE(shows(v, expected_page(rom_, 40)));
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);
  EXPECT_EQ(v.err(), line) << "one line for the whole run";
}

} // namespace
