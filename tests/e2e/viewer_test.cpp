// The built viewer as a user runs it: under Xvfb, with real key presses
// from xdotool, its screenshots compared pixel for pixel with the page the
// image's bytes should give.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "draw/page_renderer.h"
#include "edit/demo_image.h"
#include "tests/e2e/viewer_session.h"
#include "tests/support/allegro_env.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"
#include "tests/support/x_window.h"

using namespace tilepeek;

namespace {

// Registered during static initialisation, so that gtest sets the environment up ahead of the
// first test; gtest then owns the object. It matters here because expected_page draws with the
// library in this process.
const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

const std::string viewer = TILEPEEK_VIEWER;

// The image and the viewer's working directory are kept apart, so a listing of work_ shows just
// what appeared there during the run.
class viewer_e2e : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(have_display())
        << "no DISPLAY: run the tests through scripts/test, which starts Xvfb";
    rom_ = images_.file("random.smc");
    write_file(rom_, make_random_image(11, demo_image_size));
  }
  temp_dir images_, work_;
  std::string rom_;
};

TEST_F(viewer_e2e, pages_clamp_and_screenshots_match_the_image) {
  const std::vector<uint8_t> rom_before = read_file(rom_);
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();

  EXPECT_TRUE(same_pixels(v.screenshot("screen1.bmp"), expected_page(rom_, 0)));
  v.press("Left"); // already at the start
  EXPECT_TRUE(same_pixels(v.screenshot("screen2.bmp"), expected_page(rom_, 0)));

  // The 1144 sprites come 40 to a page, so the last start is 1144 - 40 = 1104. The 28th press
  // would reach 1120 and is cut back to that; the 29th changes nothing.
  v.press(repeat_key("Right", 29)); // 27 steps reach 1080, then 1104, stay
  EXPECT_TRUE(
      same_pixels(v.screenshot("screen3.bmp"), expected_page(rom_, 1104)));
  v.press("Up Down c a Return space"); // no bindings
  EXPECT_TRUE(
      same_pixels(v.screenshot("screen4.bmp"), expected_page(rom_, 1104)));
  // The step back is 40 from the clamped start, so this gives 1064 and not 1080.
  v.press("Left");
  EXPECT_TRUE(
      same_pixels(v.screenshot("screen5.bmp"), expected_page(rom_, 1064)));

  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(read_file(rom_), rom_before) << "the image must not change";
  // The listing is exact: each S made one file, and the keys without a binding made none.
  EXPECT_EQ(
      list_dir(work_.path()),
      (std::vector<std::string>{"screen1.bmp", "screen2.bmp", "screen3.bmp",
                                "screen4.bmp", "screen5.bmp"}));
}

TEST_F(viewer_e2e, escape_first_ends_with_0) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(list_dir(work_.path()), std::vector<std::string>{});
}

TEST_F(viewer_e2e, close_button_ends_like_escape) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  // Fatal, because without a request the wait below would only run to its limit.
  ASSERT_TRUE(request_window_close(v.window_id()));
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_FALSE(timed_out);
}

// A file takes screen1.bmp and a symbolic link takes screen2.bmp, so the first free name is
// screen3.bmp. A viewer that chose a taken name would leave screenshot() waiting until its limit.
TEST_F(viewer_e2e, screenshots_skip_names_already_taken) {
  const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
  write_file(work_.file("screen1.bmp"), earlier);
  write_file(images_.file("target"), earlier);
  ASSERT_EQ(symlink(images_.file("target").c_str(),
                    work_.file("screen2.bmp").c_str()),
            0);
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  EXPECT_TRUE(same_pixels(v.screenshot("screen3.bmp"), expected_page(rom_, 0)));
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);
  EXPECT_EQ(read_file(work_.file("screen1.bmp")), earlier);
  // The link's target is read as well: a write that followed screen2.bmp would have changed it.
  EXPECT_EQ(read_file(images_.file("target")), earlier);
}

TEST_F(viewer_e2e, export_page_is_the_viewers_screenshot) {
  running_viewer v(rom_, work_.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  ASSERT_TRUE(v.screenshot("screen1.bmp").valid);
  // Left does nothing on the first page, so the two keys end at 40.
  v.press("Left Right");
  ASSERT_TRUE(v.screenshot("screen2.bmp").valid); // page 40
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);
  // The first pair fixes the element type, which lets the second be written in plain braces.
  for (auto [start, shot] :
       {std::pair{0, "screen1.bmp"}, {40, "screen2.bmp"}}) {
    const std::string bmp =
        images_.file("page" + std::to_string(start) + ".bmp");
    const std::string png =
        images_.file("page" + std::to_string(start) + ".png");
    // Both outputs use the same arguments; the extension of the output name alone selects BMP or
    // PNG.
    const std::vector<std::string> page{TILEPEEK_EXPORT, "page", rom_,
                                        std::to_string(start)};
    for (const std::string &out : {bmp, png}) {
      std::vector<std::string> argv = page;
      argv.push_back(out);
      // DISPLAY is removed from the environment, so export has to draw without an X server.
      ASSERT_EQ(run_process(argv, {"", {"DISPLAY"}, {}}, 30).exit_status, 0)
          << out;
    }
    // The same writer gives the same bytes; the PNG the same pixels.
    EXPECT_EQ(read_file(bmp), read_file(work_.file(shot))) << start;
    const png_picture from_png = read_png(png);
    EXPECT_EQ(from_png.pixels, read_bmp(work_.file(shot)).rgb) << start;
  }
}

// Start-up failures need no display and must never reach one.
struct start_up_case {
  const char *name;
  std::vector<std::string> args;
  // The whole of standard output. These failures are reported there with standard error empty,
  // unlike a display failure.
  std::string out;
};

TEST(viewer_start_up, usage_and_open_failures_exit_255) {
  const temp_dir dir;
  // A plain open of a FIFO for reading blocks until a writer comes, and none does here; the
  // timed_out check would catch a viewer that hung on it.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir.file("no such.smc");
  const std::vector<start_up_case> cases = {
      {"no argument", {}, "Usage: tilepeek rom.smc\n"},
      {"missing file", {missing}, "Unable to open " + missing + "!\n"},
      {"directory", {dir.path()}, "Unable to open " + dir.path() + "!\n"},
      {"fifo", {fifo}, "Unable to open " + fifo + "!\n"},
      {"device", {"/dev/null"}, "Unable to open /dev/null!\n"},
  };
  for (const start_up_case &c : cases) {
    std::vector<std::string> argv{viewer};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const process_result r = run_process(argv, {"", {"DISPLAY"}, {}}, 20);
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.exit_status, 255) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(viewer_start_up, no_display_is_one_line_and_255) {
  const temp_dir dir;
  // The image is a real file, so that start-up gets past opening it and fails on the display.
  write_file(dir.file("rom.smc"), make_random_image(1, 4096));
  const process_result r = run_process({viewer, dir.file("rom.smc")},
                                       {dir.path(), {"DISPLAY"}, {}}, 20);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.out, "");
  // With start position 0, rfind can match at the front alone, so this tests for a prefix.
  EXPECT_EQ(r.err.rfind("tilepeek: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"rom.smc"});
}

// A DISPLAY with no server behind it gets a reason too. Display 63 is
// taken as free: its socket is checked first.
TEST(viewer_start_up, a_display_without_a_server_says_so) {
  struct stat st {};
  // With a server there the viewer could start and run, so the test is skipped.
  if (stat("/tmp/.X11-unix/X63", &st) == 0)
    GTEST_SKIP() << "display :63 has a server";
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(1, 4096));
  const process_result r = run_process({viewer, dir.file("rom.smc")},
                                       {dir.path(), {}, {"DISPLAY=:63"}}, 20);
  EXPECT_EQ(r.exit_status, 255);
  // The whole text is compared, so the message has to name the display that was tried.
  EXPECT_EQ(r.err, "tilepeek: cannot start the graphics library: no X "
                   "server answers at DISPLAY=:63\n");
}

} // namespace
