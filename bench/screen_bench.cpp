// The real X display: a page, the raw view and the inspector drawn call by
// call onto the library's screen beside the same picture drawn off-screen
// and blitted, and the viewer's start-up time and peak memory. Skipped without
// a display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <allegro.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "draw/inspector.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "draw/raw_view.h"
#include "draw/screen_picture.h"
#include "draw/sprite_pictures.h"
#include "draw/x11_library.h"
#include "rom/rom_file.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/process.h"

using namespace tilepeek;

namespace {

// Windows come and go while the viewer starts and stops; a query about
// one that just went is not an error worth ending the run for.
int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

// The label of the page's last cell, the last thing draw_page puts, as
// 8-bit RGB from a memory bitmap.
std::vector<uint8_t> expected_last_label(int &x, int &y, int &w, int &h) {
  const cell_position last = locate_cell(0, page_rows - 1, page_columns - 1);
  x = last.label_x;
  y = last.label_y;
  w = 16; // two characters of the 8x8 font
  h = 8;
  FILE *rom = open_rom_image(shared_image().path.c_str());
  const std::vector<uint8_t> page =
      render_page_rgb(rom, 0, builtin_catalogue());
  std::fclose(rom);
  std::vector<uint8_t> rgb;
  for (int j = 0; j < h; ++j) {
    const auto row = page.begin() + ((y + j) * screen_width + x) * 3;
    rgb.insert(rgb.end(), row, row + w * 3);
  }
  return rgb;
}

// Where the viewer's 640x480 picture lies on the root window: the library
// centres it in a fullscreen window, or it is a window of its own.
bool find_picture(Display *display, Window window, int depth, int &x, int &y) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count))
    return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, children[i], &a) ||
        a.map_state != IsViewable)
      continue;
    Window ignored = 0;
    if (a.width == screen_width && a.height == screen_height)
      found = XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y,
                                    &ignored);
    else if (depth > 0)
      found = find_picture(display, children[i], depth - 1, x, y);
  }
  if (children != nullptr)
    XFree(children);
  return found;
}

// True once the screen shows `want` at (x, y) of the viewer's picture.
// `mapped` tells whether the picture's window is on screen at all.
bool picture_shows(Display *display, int x, int y, int w, int h,
                   const std::vector<uint8_t> &want, bool &mapped) {
  int left = 0, top = 0;
  mapped = find_picture(display, DefaultRootWindow(display), 2, left, top);
  if (!mapped)
    return false;
  XImage *image = XGetImage(display, DefaultRootWindow(display), left + x,
                            top + y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr)
    return false;
  bool same = true;
  for (int j = 0; j < h && same; ++j)
    for (int i = 0; i < w && same; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      const uint8_t *c = &want[static_cast<std::size_t>((j * w + i) * 3)];
      // Within a step of the display's own widening of 5 and 6 bits.
      same = std::abs(static_cast<int>((p >> 16) & 0xFF) - c[0]) <= 8 &&
             std::abs(static_cast<int>((p >> 8) & 0xFF) - c[1]) <= 8 &&
             std::abs(static_cast<int>(p & 0xFF) - c[2]) <= 8;
    }
  XDestroyImage(image);
  return same;
}

// Times `draw` onto the library's screen against the same picture drawn
// off-screen and blitted once, both until the server has drawn what they
// sent; then the server must show the picture `draw` makes off-screen.
void time_on_screen(benchmark::State &state, const screen_drawing &draw,
                    const std::string &what) {
  if (!have_screen()) {
    fail_benchmark(state, "no display");
    return;
  }
  if (set_gfx_mode(GFX_AUTODETECT, screen_width, screen_height, 0, 0) != 0) {
    fail_benchmark(state, allegro_error);
    return;
  }
  const std::vector<uint8_t> picture = render_screen_rgb(draw);
  BITMAP *buffer = create_bitmap(screen_width, screen_height);
  time_against_floor(
      state,
      [&] {
        draw(screen);
        _xwin_flush_buffers();
      },
      [&] {
        draw(buffer);
        blit(buffer, screen, 0, 0, 0, 0, screen_width, screen_height);
        _xwin_flush_buffers();
      });
  // What the server shows must be the picture: the subject drew last.
  Display *display = XOpenDisplay(nullptr);
  bool mapped = false;
  if (display == nullptr)
    fail_benchmark(state, "cannot open the display to read the screen back");
  else if (!picture_shows(display, 0, 0, screen_width, screen_height, picture,
                          mapped))
    fail_benchmark(state, mapped ? "the screen does not show " + what
                                 : "no 640x480 window on the screen");
  if (display != nullptr)
    XCloseDisplay(display);
  destroy_bitmap(buffer);
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0); // the viewer runs next
}

void draw_page_on_screen(benchmark::State &state) {
  FILE *rom = open_rom_image(shared_image().path.c_str());
  time_on_screen(state, page_drawing(rom, 0, builtin_catalogue()), "page 0");
  std::fclose(rom);
}
// Each iteration took a tenth of a second when every pixel was a request.
BENCHMARK(draw_page_on_screen)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The raw view's full redraw at the widest width, at zoom 1 (a putpixel a
// screen pixel) and 2 (a rectfill a tile pixel, the view's first zoom).
void draw_raw_view_on_screen(benchmark::State &state) {
  const int zoom = static_cast<int>(state.range(0));
  const raw_view_settings view{0x110203, raw_widest(zoom), zoom,
                               palette_choice::number(2)};
  const palette_table table = builtin_catalogue().palettes;
  FILE *rom = open_rom_image(shared_image().path.c_str());
  time_on_screen(
      state, [&](BITMAP *target) { draw_raw_view(target, rom, table, view); },
      "the raw view at zoom " + std::to_string(zoom));
  std::fclose(rom);
}
BENCHMARK(draw_raw_view_on_screen)
    ->ArgName("zoom")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The inspector of sprite 0: its enlarged pixels a rectfill each, the
// thumbnails a putpixel a pixel.
void draw_inspector_on_screen(benchmark::State &state) {
  const bench_image &image = shared_image();
  image_layout layout{};
  FILE *rom =
      open_rom_image(image.path.c_str(), copier_header::detect, &layout);
  const palette_table table = builtin_catalogue().palettes;
  sprite_canvas canvas;
  sprite_palette colours;
  time_on_screen(
      state,
      [&](BITMAP *target) {
        draw_inspector(target, {rom, layout}, 0, canvas, colours,
                       builtin_catalogue());
      },
      "the inspector of sprite 0");
  std::fclose(rom);
}
BENCHMARK(draw_inspector_on_screen)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void press_keys(const std::vector<std::string> &keys) {
  std::vector<std::string> argv{"/usr/bin/xdotool", "key", "--delay", "20"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  run_process(argv, {}, 60);
}

// VmHWM of a running process: its peak resident set, in KiB.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

// Waits up to `seconds` for the file `path` to exist. The viewer's
// screenshots appear under their names only once complete.
bool wait_for_file(const std::string &path, int seconds) {
  for (int i = 0; i < seconds * 200; ++i) {
    if (access(path.c_str(), F_OK) == 0)
      return true;
    usleep(5000);
  }
  return false;
}

void viewer_start_up(benchmark::State &state) {
  Display *display = have_screen() ? XOpenDisplay(nullptr) : nullptr;
  if (display == nullptr) {
    fail_benchmark(state, "no display");
    return;
  }
  XSetErrorHandler(ignore_x_errors);
  int x = 0, y = 0, w = 0, h = 0;
  const std::vector<uint8_t> label = expected_last_label(x, y, w, h);
  std::vector<double> runs, windows; // ms to the page, and to its window
  long peak_kib = 0;
  for (auto _ : state) {
    // A working directory of its own, for the screenshot of the last run.
    const fresh_directory cwd("viewer");
    const auto t0 = std::chrono::steady_clock::now();
    background_process viewer({TILEPEEK_VIEWER, shared_image().path},
                              {cwd.path(), {}, {}});
    bool shown = false, mapped = false;
    double window_ms = -1;
    for (int i = 0; i < 4000 && !shown; ++i) { // 20 s at most
      shown = picture_shows(display, x, y, w, h, label, mapped);
      if (mapped && window_ms < 0)
        window_ms = std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - t0)
                        .count();
      if (!shown)
        usleep(5000); // rarely enough not to slow the server down
    }
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - t0)
                          .count();
    if (!shown) {
      fail_benchmark(state, "the viewer's first page never appeared");
      break;
    }
    state.SetIterationTime(ms / 1e3);
    runs.push_back(ms);
    windows.push_back(window_ms);
    // The last run walks every page forward and back and saves a
    // screenshot, for the peak memory of a whole session. The keys queue
    // up faster than the pages are drawn, so the peak is read only once
    // the last key's effect, the screenshot, is there.
    std::string problem;
    if (runs.size() == static_cast<std::size_t>(state.max_iterations)) {
      // All 29 pages: 0, 40, ..., 1080, then 1104, and back.
      const std::size_t pages = (catalogue_size + page_size - 1) / page_size;
      std::vector<std::string> keys(pages - 1, "Right");
      keys.insert(keys.end(), pages - 1, "Left");
      keys.push_back("s");
      press_keys(keys);
      const std::string shot = cwd.path() + "/screen1.bmp";
      if (!wait_for_file(shot, 60)) {
        problem = "the viewer saved no screenshot";
      } else {
        peak_kib = peak_resident_kib(viewer.pid());
        const bmp_picture picture = read_bmp(shot);
        FILE *rom = open_rom_image(shared_image().path.c_str());
        const std::vector<uint8_t> page =
            render_page_rgb(rom, 0, builtin_catalogue());
        std::fclose(rom);
        if (!picture.valid || picture.rgb != page)
          problem = "the viewer's screenshot is not page 0";
        else if (peak_kib <= 0)
          problem = "no peak resident size for the viewer";
      }
    }
    press_keys({"Escape"});
    bool timed_out = false;
    const int status = viewer.wait(30, timed_out);
    if (problem.empty() && (timed_out || status != 0))
      problem = timed_out ? "the viewer did not quit on Escape"
                          : "the viewer exited with status " +
                                std::to_string(status) + ": " + viewer.err();
    if (!problem.empty()) {
      fail_benchmark(state, problem);
      break;
    }
  }
  XCloseDisplay(display);
  if (runs.size() != static_cast<std::size_t>(state.max_iterations))
    return;
  std::sort(runs.begin(), runs.end());
  std::sort(windows.begin(), windows.end());
  state.counters["window_median_ms"] = windows[windows.size() / 2];
  state.counters["median_ms"] = runs[runs.size() / 2];
  state.counters["min_ms"] = runs.front();
  state.counters["max_ms"] = runs.back();
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024;
}
BENCHMARK(viewer_start_up)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
