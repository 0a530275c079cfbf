/*
 * Starts the viewer as a child process, drives it through xdotool, and builds the pictures its
 * screenshots are held against. The constructor finds the window and focuses it first, because
 * press() sends keys without naming a window. Window clicks take their coordinates from move_to(),
 * which allows for fullscreen. On the other side, the expected_ functions call the drawing code in
 * the test's own process, picture_of() copies the bitmap out as RGB bytes, and same_pixels()
 * compares the two pictures.
 */
#include "tests/e2e/viewer_session.h"

#include <cstdlib>
#include <unistd.h>

#include "draw/inspector.h"
#include "draw/page_renderer.h"
#include "draw/raw_view.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tests/support/allegro_env.h"
#include "tests/support/test_files.h"
#include "tests/support/x_window.h"

using namespace tilepeek;

namespace {

// Returns only the captured output; a failed run is not reported, so callers notice it by its
// effect.
std::string xdotool(const std::vector<std::string> &args) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {}, 20).out;
}

// The image path goes last, after the options. With an empty wrapper the viewer itself is the
// program to run.
std::vector<std::string>
viewer_command(const std::vector<std::string> &wrapper, const std::string &rom,
               const std::vector<std::string> &options) {
  std::vector<std::string> argv = wrapper;
  argv.push_back(TILEPEEK_VIEWER);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(rom);
  return argv;
}

} // namespace

// A DISPLAY that is set but empty counts as no display.
bool have_display() {
  const char *display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// repeat_key("Right", 3) gives "Right Right Right"; zero or fewer times gives an empty string.
std::string repeat_key(const std::string &name, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i)
    keys += (i == 0 ? "" : " ") + name;
  return keys;
}

bool wait_for(const std::function<bool()> &ready, int seconds) {
  // 100 polls for each second, so 2 seconds is 200 polls. Time spent inside `ready` comes on top,
  // and with 0 seconds `ready` is not called at all.
  for (int i = 0; i < seconds * 100; ++i) {
    if (ready())
      return true;
    usleep(10000);
  }
  return false;
}

running_viewer::running_viewer(const std::string &rom, const std::string &dir,
                               const std::vector<std::string> &wrapper,
                               viewer_limits limits,
                               const std::vector<std::string> &options)
    : dir_(dir), limits_(limits),
      process_(viewer_command(wrapper, rom, options), {dir, {}, {}}) {
  window_ = wait_for_viewer_window("tilepeek", limits_.window_seconds);
  // A window id of 0 means none was found; has_window() then tells the test, and no input is sent
  // here.
  if (window_ != 0) {
    const std::string id = std::to_string(window_);
    xdotool({"mousemove", "--window", id, "20", "20"});
    xdotool({"windowfocus", id}); // plain key events reach the focused window
  }
}

namespace {

// The space-separated names in `keys`, each one argument.
void add_words(std::vector<std::string> &args, const std::string &keys) {
  std::size_t start = 0;
  while (start < keys.size()) {
    const std::size_t end = keys.find(' ', start);
    // For the last name `end` is npos, and the oversized count makes substr stop at the end of the
    // string. "a bc" gives "a" from 0 to 1, then "bc" from 2. Two spaces in a row would give an
    // empty argument.
    args.push_back(keys.substr(start, end - start));
    // npos + 1 would wrap to 0 and start the loop over, so the last name is handled apart.
    start = end == std::string::npos ? keys.size() : end + 1;
  }
}

} // namespace

void running_viewer::press(const std::string &keys) {
  std::vector<std::string> args{"key", "--delay", "30"};
  add_words(args, keys);
  xdotool(args);
}

// The wait is only for the file to exist, so `name` must be the one the viewer will write next and
// must not be in the directory already. On a timeout the picture returned is a default one.
bmp_picture running_viewer::screenshot(const std::string &name) {
  press("s");
  const std::string path = dir_ + "/" + name;
  if (!wait_for([&] { return file_exists(path); }, limits_.screenshot_seconds))
    return {};
  return read_bmp(path);
}

std::vector<std::string> running_viewer::move_to(int x, int y) const {
  int width = 0, height = 0;
  // root_size() runs only when the window is not viewable, and fills the two sizes used below. If
  // it fails, window coordinates are the fallback. On a 1280x1024 display (20, 20) becomes (340,
  // 292), as the margins are 320 and 272.
  if (window_is_viewable(window_) || !root_size(width, height))
    return {"mousemove", "--window", std::to_string(window_), std::to_string(x),
            std::to_string(y)};
  // Fullscreen: the library centres its 640x480 screen on the display.
  return {"mousemove", std::to_string(x + (width - 640) / 2),
          std::to_string(y + (height - 480) / 2)};
}

void running_viewer::click(int x, int y) { click_then_press(x, y, 1, 0, ""); }

void running_viewer::click_then_press(int x, int y, int count, int delay_ms,
                                      const std::string &keys) {
  // xdotool carries out its chained commands in order, so the move must precede the click and the
  // keys come last.
  std::vector<std::string> args = move_to(x, y);
  args.insert(args.end(), {"click", "--repeat", std::to_string(count),
                           "--delay", std::to_string(delay_ms), "1"});
  if (!keys.empty()) {
    args.push_back("key");
    add_words(args, keys);
  }
  xdotool(args);
}

void running_viewer::click_screen(int x, int y) {
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void running_viewer::point_at(int x, int y, bool and_click) {
  if (and_click)
    click(x, y);
  else
    xdotool(move_to(x, y));
}

std::string running_viewer::title() const {
  // xdotool ends the name with a newline, which is dropped so that titles compare exactly.
  std::string name = xdotool({"getwindowname", std::to_string(window_)});
  if (!name.empty() && name.back() == '\n')
    name.pop_back();
  return name;
}

bool running_viewer::wait_for_title(
    const std::function<bool(const std::string &)> &ready, int seconds) const {
  // The pause sits in the loop's step, so it follows each refused title: 20 tries for each second,
  // plus the time xdotool takes.
  for (int i = 0; i < seconds * 20; ++i, usleep(50000))
    if (ready(title()))
      return true;
  return false;
}

int running_viewer::wait_for_exit(bool &timed_out) {
  return process_.wait(limits_.lifetime_seconds, timed_out);
}

namespace {

// Copies a 640x480 bitmap row by row from the top, three bytes a pixel in the order red, green,
// blue. same_pixels() relies on this layout to turn an index into a position.
bmp_picture picture_of(BITMAP *bitmap) {
  bmp_picture picture;
  picture.width = 640;
  picture.height = 480;
  picture.valid = true;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The 16-bit pixel is widened to 8 bits a channel, so it can be compared with bytes from a
      // BMP.
      const rgb8 c = expand16(getpixel(bitmap, x, y));
      picture.rgb.insert(picture.rgb.end(),
                         {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                          static_cast<uint8_t>(c.b)});
    }
  return picture;
}

} // namespace

bmp_picture expected_page(const std::string &rom_path, int page_start) {
  FILE *rom = open_rom_image(rom_path.c_str());
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_page(target.bitmap, rom, page_start, canvas, colours,
            builtin_catalogue());
  // The image must stay open until the drawing is done; the pixels are then copied out before
  // `target` goes out of scope.
  std::fclose(rom);
  return picture_of(target.bitmap);
}

bmp_picture expected_inspector(const std::string &rom_path, int number) {
  image_layout layout;
  // Opening the image also fills `layout`, which the inspector needs, so it has to come before the
  // drawing.
  FILE *rom = open_rom_image(rom_path.c_str(), copier_header::detect, &layout);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, {rom, layout}, number, canvas, colours,
                 builtin_catalogue());
  std::fclose(rom);
  return picture_of(target.bitmap);
}

bmp_picture expected_raw_view(const std::string &rom_path,
                              const raw_view_settings &view, long hovered,
                              const std::vector<uint8_t> *block,
                              const std::string &note) {
  FILE *rom = open_rom_image(rom_path.c_str());
  screen_bitmap target;
  draw_raw_view(target.bitmap, {rom, block}, builtin_catalogue().palettes, view,
                hovered, note);
  std::fclose(rom);
  return picture_of(target.bitmap);
}

// Validity and size are checked before any pixel, so that both pictures are indexed alike. Only
// the first difference is reported.
testing::AssertionResult same_pixels(const bmp_picture &got,
                                     const bmp_picture &want) {
  if (!got.valid)
    return testing::AssertionFailure() << "no readable screenshot";
  if (got.width != want.width || got.height != want.height)
    return testing::AssertionFailure() << got.width << "x" << got.height;
  for (std::size_t i = 0; i < want.rgb.size(); i += 3)
    if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] ||
        got.rgb[i + 2] != want.rgb[i + 2]) {
      // Three bytes make a pixel: byte 5769 is pixel 1923, reported as 3,3. The divisor 640 ties
      // the position to pictures of that width.
      const std::size_t p = i / 3;
      return testing::AssertionFailure()
             << "first difference at " << p % 640 << "," << p / 640;
    }
  return testing::AssertionSuccess();
}

bmp_picture expected_screen(const std::string &rom_path,
                            const catalogue &entries, int inspected) {
  image_layout layout;
  FILE *rom = open_rom_image(rom_path.c_str(), copier_header::detect, &layout);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  // A negative `inspected` selects the page from 0. Both branches draw with the caller's
  // `entries`, where expected_page() and expected_inspector() use the built-in catalogue.
  if (inspected < 0)
    draw_page(target.bitmap, rom, 0, canvas, colours, entries);
  else
    draw_inspector(target.bitmap, {rom, layout}, inspected, canvas, colours,
                   entries);
  std::fclose(rom);
  return picture_of(target.bitmap);
}
