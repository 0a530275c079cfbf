// The real viewer under valgrind's memcheck, on an Xvfb of its own: every
// page forward and back, the inspector, a reload, five screenshots, Escape. Any
// error memcheck finds fails the test; what it reports from inside the graphics
// library or X, and only that, is suppressed in valgrind.supp with its reason.
#include <gtest/gtest.h>
#include <string>

#include "tests/e2e/viewer_session.h"
#include "tests/support/allegro_env.h"
#include "tests/support/test_files.h"
#include "tools/demo_image.h"

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

TEST(viewer_memcheck, a_whole_session_has_no_memory_errors) {
  ASSERT_TRUE(have_display()) << "run through scripts/with_xvfb";
  const temp_dir images, work;
  const std::string rom = images.file("random.smc");
  write_file(rom, make_random_image(5, demo_image_size));
  const std::string log = images.file("memcheck.log");
  const std::vector<std::string> memcheck{
      TILEPEEK_VALGRIND,
      "--tool=memcheck",
      "--error-exitcode=99",
      "--leak-check=full",
      "--show-leak-kinds=definite",
      "--errors-for-leak-kinds=definite",
      "--suppressions=" TILEPEEK_VALGRIND_SUPPRESSIONS,
      "--gen-suppressions=all", // ready to paste, should one ever appear
      "--log-file=" + log};
  // A page takes about a second under memcheck.
  running_viewer v(rom, work.path(), memcheck, {300, 300, 600});
  ASSERT_TRUE(v.has_window()) << v.err();

  v.press(repeat_key("Right", 28)); // 0, 40, ..., 1080, then 1104
  EXPECT_TRUE(
      same_pixels(v.screenshot("screen1.bmp"), expected_page(rom, 1104)));
  v.press(repeat_key("Left", 28)); // back to 0
  EXPECT_TRUE(same_pixels(v.screenshot("screen2.bmp"), expected_page(rom, 0)));
  v.press("Right");
  EXPECT_TRUE(same_pixels(v.screenshot("screen3.bmp"), expected_page(rom, 40)));
  // The inspector, a typed number, and a reload from a rewritten image.
  v.click(70, 50); // sprite 41
  v.press("Right");
  EXPECT_TRUE(
      same_pixels(v.screenshot("screen4.bmp"), expected_inspector(rom, 42)));
  v.press("Escape 1 1 4 3 Return");
  write_file(rom, make_random_image(6, demo_image_size));
  EXPECT_TRUE(v.wait_for_title(
      [](const std::string &t) {
        return t.find("sprites 1104-1143 (reloaded)") != std::string::npos;
      },
      120))
      << v.title();
  EXPECT_TRUE(
      same_pixels(v.screenshot("screen5.bmp"), expected_page(rom, 1104)));
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << "99 means memcheck errors";
  EXPECT_FALSE(timed_out);
  const std::vector<uint8_t> bytes = read_file(log);
  const std::string report(bytes.begin(), bytes.end());
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos)
      << report;
}

} // namespace
