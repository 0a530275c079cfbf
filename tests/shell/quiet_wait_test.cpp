// The graphics library as the viewer's loop relies on it under X (its
// background thread held still, X events taken on the loop's thread, screen
// updates sent by a flush, no timer thread), on a real window under Xvfb.
// A build of the library that behaves otherwise fails here first.
#include "shell/quiet_wait.h"

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// After the test framework: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <allegro.h>
#include <xalleg.h>

#include "tests/support/x_window.h"

using namespace tilepeek;

namespace {

std::atomic<int> closes{0};
void on_close() { ++closes; }

// The library started as the viewer starts it: no timer.
class allegro_on_x : public testing::Environment {
public:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with_xvfb";
    ASSERT_EQ(allegro_init(), 0) << allegro_error;
    ASSERT_EQ(install_keyboard(), 0);
    set_color_depth(16);
    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0), 0)
        << allegro_error;
    ASSERT_GE(install_mouse(), 0);
    set_close_button_callback(on_close);
  }
};
const testing::Environment *const env =
    testing::AddGlobalTestEnvironment(new allegro_on_x);

// The process's threads other than this one.
std::vector<std::string> other_threads() {
  const std::string self = std::to_string(syscall(SYS_gettid));
  std::vector<std::string> tasks;
  DIR *dir = opendir("/proc/self/task");
  for (dirent *e; dir != nullptr && (e = readdir(dir)) != nullptr;)
    if (e->d_name[0] != '.' && self != e->d_name)
      tasks.push_back(e->d_name);
  if (dir != nullptr)
    closedir(dir);
  return tasks;
}

// A thread's context switches so far, voluntary and involuntary.
long switches_of(const std::string &task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);)
    if (line.find("voluntary_ctxt_switches:") != std::string::npos)
      total += std::stol(line.substr(line.find(':') + 1));
  return total;
}

void pause_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

TEST(library_on_x, runs_one_background_thread_and_no_timer_thread) {
  // The X keyboard repeats keys itself and the X mouse is not polled, so
  // neither starts the timer.
  ASSERT_NE(keyboard_driver, nullptr);
  EXPECT_FALSE(keyboard_driver->autorepeat);
  ASSERT_NE(mouse_driver, nullptr);
  EXPECT_EQ(mouse_driver->timer_poll, nullptr);
  EXPECT_EQ(other_threads().size(), 1u);
}

TEST(library_on_x, background_thread_sleeps_while_quiet_and_wakes_after) {
  const std::vector<std::string> others = other_threads();
  ASSERT_EQ(others.size(), 1u);
  const std::string &thread = others[0];
  {
    const quiet_library quiet;
    pause_ms(50); // its next 10 ms tick blocks it
    const long held = switches_of(thread);
    pause_ms(300);
    EXPECT_EQ(switches_of(thread), held) << "it still wakes while held";
  }
  const long released = switches_of(thread);
  pause_ms(200); // some 200 wake-ups, a few at least on a busy machine
  EXPECT_GT(switches_of(thread), released) << "it never woke again";
}

TEST(library_on_x, an_x_event_wakes_the_wait_and_is_taken_on_this_thread) {
  const quiet_library quiet;
  std::vector<pollfd> waits;
  // What the window's mapping left, taken until a wait finds nothing.
  for (int round = 0; round < 20 && wait_for_wake(waits, 200); ++round)
    take_display_events();
  const int before = closes;
  ASSERT_TRUE(request_window_close(_xwin.wm_window));
  // Woken, then the close button taken by this thread, and by no other.
  bool woken = false;
  for (int round = 0; round < 20 && closes == before; ++round) {
    woken = wait_for_wake(waits, 5000);
    if (!woken)
      break;
    EXPECT_EQ(closes, before) << "taken before the loop took it";
    take_display_events();
  }
  EXPECT_TRUE(woken) << "the close request woke nothing";
  EXPECT_EQ(closes, before + 1);
}

// The window's pixel at (x, y) as the X server has it, read on a
// connection of its own.
unsigned long server_pixel(int x, int y) {
  Display *other = XOpenDisplay(nullptr);
  if (other == nullptr)
    return 0;
  XImage *image =
      XGetImage(other, _xwin.window, x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) : 0;
  if (image != nullptr)
    XDestroyImage(image);
  XCloseDisplay(other);
  return pixel;
}

TEST(library_on_x, a_drawing_reaches_the_server_on_a_flush) {
  const quiet_library quiet;
  pause_ms(50);
  for (const int red : {255, 0}) { // twice: the first may be there already
    rectfill(screen, 100, 100, 139, 119, makecol(red, 255 - red, 0));
    show_drawn();
    const unsigned long pixel = server_pixel(120, 110);
    EXPECT_EQ(pixel & 0xff0000, red != 0 ? 0xff0000u : 0u) << std::hex << pixel;
    EXPECT_EQ(pixel & 0x00ff00, red != 0 ? 0u : 0x00ff00u) << std::hex << pixel;
  }
}

} // namespace
