// The built viewer as a user runs it under Xvfb: started on an image in a
// working directory of its own, driven by xdotool key presses, its
// screenshots read back and compared with what the renderer draws.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "draw/raw_view.h"
#include "rom/catalogue.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/process.h"

bool have_display();

// Polls `ready` every 10 ms for up to `seconds`.
bool wait_for(const std::function<bool()> &ready, int seconds);

// The key `name` `times` times over, as running_viewer::press takes keys.
std::string repeat_key(const std::string &name, int times);

struct viewer_limits {
  int window_seconds = 30;     // for the window to take keys
  int screenshot_seconds = 20; // for a screenshot file to appear
  int lifetime_seconds = 60;   // before the viewer is killed
};

// A running viewer on `rom` in `dir`. `wrapper` (valgrind, say) comes
// before the viewer on the command line.
class running_viewer {
public:
  running_viewer(const std::string &rom, const std::string &dir,
                 const std::vector<std::string> &wrapper = {},
                 viewer_limits limits = {},
                 const std::vector<std::string> &options = {});
  bool has_window() const { return window_ != 0; }
  unsigned long window_id() const { return window_; }
  pid_t pid() const { return process_.pid(); }
  // Presses the space-separated xdotool key names, 30 ms apart.
  void press(const std::string &keys);
  // Presses S and waits for the screenshot file it makes.
  bmp_picture screenshot(const std::string &name);
  // A left click at (x, y) of the window.
  void click(int x, int y);
  // `count` left clicks at (x, y) of the window, `delay_ms` apart, then
  // the space-separated xdotool key names `keys`, in one xdotool run.
  void click_then_press(int x, int y, int count, int delay_ms,
                        const std::string &keys);
  // A left click at (x, y) of the whole screen (the root window).
  void click_screen(int x, int y);
  // Moves the pointer to (x, y) of the window, and clicks there too if
  // `and_click`.
  void point_at(int x, int y, bool and_click = false);
  // The window's title as xdotool reads it.
  std::string title() const;
  // Waits up to `seconds` for a title that `ready` accepts.
  bool wait_for_title(const std::function<bool(const std::string &)> &ready,
                      int seconds) const;
  int wait_for_exit(bool &timed_out);
  std::string err() const { return process_.err(); }

private:
  // xdotool's arguments that move the pointer to (x, y) of the picture.
  std::vector<std::string> move_to(int x, int y) const;
  std::string dir_;
  viewer_limits limits_;
  background_process process_;
  unsigned long window_ = 0;
};

// The picture page_start should give from the image at `rom_path`,
// through the library's BMP expansion.
bmp_picture expected_page(const std::string &rom_path, int page_start);

// The picture the inspector should give for sprite `number`, the image
// opened as the viewer opens it.
bmp_picture expected_inspector(const std::string &rom_path, int number);

// The raw view `view` of the image at `rom_path` (the built-in palette
// table) with the tile at `hovered` (-1: none) under the pointer; in a
// block, of its unpacked bytes `block`; `note` in the status line.
bmp_picture expected_raw_view(const std::string &rom_path,
                              const tilepeek::raw_view_settings &view,
                              long hovered,
                              const std::vector<uint8_t> *block = nullptr,
                              const std::string &note = {});

// The page from 0 (for `inspected` -1) or the inspector for sprite
// `inspected` of the image at `rom_path` under `entries`.
bmp_picture expected_screen(const std::string &rom_path,
                            const tilepeek::catalogue &entries, int inspected);

testing::AssertionResult same_pixels(const bmp_picture &got,
                                     const bmp_picture &want);
