/*
 * Saves bitmaps as numbered BMP files in a temporary current directory and reads them back to
 * compare pixels, names and the counter. The counter is passed by reference and carries the next
 * number to try: a save moves it past the number used, while a failure leaves it alone. The
 * failure tests run in a forked child, because they change limits or user ids that belong to the
 * whole process; the parent then checks the directory that the child leaves.
 */
#include "shell/screenshot.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/allegro_env.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

TEST(format_screenshot_name, has_no_leading_zeros_or_limit) {
  EXPECT_EQ(format_screenshot_name(1), "screen1.bmp");
  EXPECT_EQ(format_screenshot_name(10), "screen10.bmp");
  EXPECT_EQ(format_screenshot_name(2147483647), "screen2147483647.bmp");
}

// A picture whose every pixel differs from its neighbours, drawn onto a
// bitmap larger than the visible area, as the screen may be.
struct test_picture {
  BITMAP *bitmap = create_bitmap_ex(16, 700, 500);
  test_picture() {
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 700; ++x)
        putpixel(bitmap, x, y, makecol16(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
  }
  ~test_picture() { destroy_bitmap(bitmap); }
};

bool matches(const bmp_picture &saved, BITMAP *source) {
  // The saved picture must be the top-left 640x480 of the source, not its full 700x500.
  if (!saved.valid || saved.width != 640 || saved.height != 480)
    return false;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The file holds 8 bits a component and the bitmap 5 or 6, so the source pixel is widened
      // before the two are compared.
      const rgb8 want = expand16(getpixel(source, x, y));
      const uint8_t *got =
          &saved.rgb[static_cast<std::size_t>(y * 640 + x) * 3];
      if (got[0] != want.r || got[1] != want.g || got[2] != want.b)
        return false;
    }
  return true;
}

TEST(save_screenshot, numbers_files_from_1_in_an_empty_directory) {
  const temp_dir dir;
  // The saved names have no directory part, so the test has to work inside dir.
  const working_dir in(dir.path());
  const test_picture picture;
  int counter = 1;
  for (int n = 1; n <= 3; ++n) {
    std::string saved, error;
    ASSERT_TRUE(save_screenshot(picture.bitmap, counter, saved, error))
        << error;
    EXPECT_EQ(saved, format_screenshot_name(n));
  }
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(
      list_dir(dir.path()),
      (std::vector<std::string>{"screen1.bmp", "screen2.bmp", "screen3.bmp"}));
  EXPECT_TRUE(matches(read_bmp(dir.file("screen2.bmp")), picture.bitmap));
}

TEST(save_screenshot, tenth_is_screen10) {
  const temp_dir dir;
  const working_dir in(dir.path());
  const test_picture picture;
  int counter = 10;
  std::string saved, error;
  ASSERT_TRUE(save_screenshot(picture.bitmap, counter, saved, error)) << error;
  EXPECT_EQ(saved, "screen10.bmp");
  EXPECT_TRUE(file_exists(dir.file("screen10.bmp")));
}

TEST(save_screenshot, never_replaces_or_follows_what_has_the_name) {
  const temp_dir dir, elsewhere;
  const working_dir in(dir.path());
  const std::vector<uint8_t> earlier = {'k', 'e', 'e', 'p'};
  write_file(dir.file("screen1.bmp"), earlier);
  write_file(elsewhere.file("target"), earlier);
  ASSERT_EQ(symlink(elsewhere.file("target").c_str(), "screen2.bmp"), 0);
  // This link's target does not exist: a check that follows links would take the name as free, and
  // an ordinary open would then create the file elsewhere.
  ASSERT_EQ(symlink(elsewhere.file("absent").c_str(), "screen3.bmp"), 0);

  const test_picture picture;
  int counter = 1;
  std::string saved, error;
  ASSERT_TRUE(save_screenshot(picture.bitmap, counter, saved, error)) << error;
  EXPECT_EQ(saved, "screen4.bmp");
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(read_file(dir.file("screen1.bmp")), earlier);
  EXPECT_EQ(read_file(elsewhere.file("target")), earlier);
  EXPECT_FALSE(file_exists(elsewhere.file("absent")));
  EXPECT_EQ(list_dir(elsewhere.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(matches(read_bmp(dir.file("screen4.bmp")), picture.bitmap));
}

// Runs `body` in a child process, which may limit itself without touching
// the test runner; the child's exit status is the result.
template <typename F> int in_child(F body) {
  const pid_t pid = fork();
  // _exit skips destructors and atexit handlers, so the child can't remove the parent's temporary
  // directory or run Allegro's shutdown.
  if (pid == 0)
    _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(save_screenshot, full_disk_reports_and_leaves_no_file) {
  const temp_dir dir;
  const working_dir in(dir.path());
  const test_picture picture;
  const int status = in_child([&] {
    // A file-size limit fails the write as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // The pixels alone take 640 * 480 * 3 = 921600 bytes, far over 4096. With SIGXFSZ ignored, the
    // write fails with EFBIG instead of killing the child.
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    int counter = 1;
    std::string saved, error;
    if (save_screenshot(picture.bitmap, counter, saved, error))
      return 1;
    if (error != "screen1.bmp: File too large")
      return 2;
    return counter == 1 ? 0 : 3; // the number is not used up
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
}

TEST(save_screenshot, failed_saves_use_up_no_number) {
  const temp_dir dir;
  const working_dir in(dir.path());
  const test_picture picture;
  const int status = in_child([&] {
    // root writes anywhere: act as nobody, and as root again to write.
    const bool root = geteuid() == 0;
    // The group goes first, since an effective user other than root may no longer change it; the
    // way back takes the user first for the same reason.
    if (root && (setegid(65534) != 0 || seteuid(65534) != 0))
      return 10;
    if (!root)
      chmod(".", 0555);
    int counter = 1;
    std::string saved, error;
    // The exit status is the number of the press that went wrong; both must name screen1.bmp, as
    // the first failure must not advance the counter.
    for (int press = 1; press <= 2; ++press)
      if (save_screenshot(picture.bitmap, counter, saved, error) ||
          error != "screen1.bmp: Permission denied")
        return press;
    if (root ? seteuid(0) != 0 || setegid(0) != 0 : chmod(".", 0755) != 0)
      return 11;
    if (!save_screenshot(picture.bitmap, counter, saved, error))
      return 3;
    return saved == "screen1.bmp" && counter == 2 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"screen1.bmp"});
}

} // namespace
