// tilepeek: browse the game's sprite catalogue, 40 sprites a page.
#include <allegro.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include "draw/inspector.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "files/catalogue_file.h"
#include "files/export_names.h"
#include "files/whole_file.h"
#include "patch/patch_format.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "shell/browser.h"
#include "shell/live_reload.h"
#include "shell/screenshot.h"
#include "shell/sudden_end.h"
#include "shell/viewer_options.h"

namespace tilepeek {

namespace {

// Set on the library's own threads, read by the loop.
std::atomic<bool> close_pressed{false};
std::atomic<int> pending_click{0}; // 1 + x * 1024 + y, or 0

// The window's close button ends the browser, in the inspector too.
void on_close_button() { close_pressed = true; }

void on_mouse(int flags) {
  if (flags & MOUSE_FLAG_LEFT_DOWN)
    pending_click = 1 + mouse_x * 1024 + mouse_y;
}

// How long the loop waits for the keyboard, the mouse or the watch before
// it looks again (ms): short enough for keys to feel immediate, long
// enough to cost next to nothing while idle.
constexpr int idle_wait_ms = 10;
constexpr long reloaded_note_ms = 2000; // "(reloaded)" in the title

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// One line on standard error; allegro_message would open a dialog under
// X11 and block.
int stop_at_start_up(FILE *rom_file, const char *what, bool started) {
  std::string reason = allegro_error;
  const char *display = std::getenv("DISPLAY");
  if (reason.empty() && (display == nullptr || *display == '\0'))
    reason = "no display (DISPLAY is not set)";
  else if (reason.empty() && !started)
    // The library says nothing when its X connection fails.
    reason = std::string("no X server answers at DISPLAY=") + display;
  if (started) {
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_exit();
  }
  std::fprintf(stderr, "tilepeek: %s%s%s\n", what, reason.empty() ? "" : ": ",
               reason.c_str());
  std::fclose(rom_file);
  return -1;
}

// The image at its path and how it is read; replaced on a reload.
struct open_image {
  const char *path;
  FILE *file;
  image_layout layout; // for the inspector's file offsets
  const viewer_options *options = nullptr;
  std::vector<uint8_t> bytes; // the patched image the stream reads, if any
  catalogue entries = builtin_catalogue();
  std::string trouble; // why the last reload was refused, for the title
};

// --patch's files applied in memory to the image at `path`, in order:
// false with `error` set to one line naming the file, and `image_failed`
// when it was the image that could not be read.
bool read_patched(const viewer_options &o, const char *path,
                  std::vector<uint8_t> &bytes, std::string &error,
                  bool &image_failed) {
  std::string why;
  if (read_regular_file(path, whole_file_limit, true, bytes, why) !=
      file_read::read) {
    image_failed = true;
    error = std::string(path) + ": " + (why.empty() ? "too large" : why);
    return false;
  }
  for (const std::string &name : o.patches) {
    std::vector<uint8_t> patch, target;
    const patch_format format =
        has_extension(name, ".ips") ? patch_format::ips : patch_format::bps;
    if (read_regular_file(name, whole_file_limit, true, patch, why) !=
        file_read::read) {
      error = name + ": " + (why.empty() ? "too large" : why);
      return false;
    }
    if (patch_format_of(patch.data(), patch.size()) != format) {
      error = name + ": not " +
              (format == patch_format::ips ? "an IPS" : "a BPS") + " patch";
      return false;
    }
    if (!apply_patch(format, bytes, patch, target, why)) {
      error = name + ": " + why;
      return false;
    }
    bytes = std::move(target);
  }
  return true;
}

// The catalogue, then the image as --header says, patched in memory when
// --patch is given, into `image`, which is left as it was on a failure:
// false with `error` set ("" when the image is gone from its path, which
// is no error: the open one stays until a new file appears), and
// `image_failed` when it was the image that could not be opened.
bool load_image(open_image &image, std::string &error, bool &image_failed) {
  image_failed = false;
  const viewer_options &o = *image.options;
  catalogue entries = builtin_catalogue();
  if (!o.catalogue_path.empty() &&
      !read_catalogue_file(o.catalogue_path, entries, error))
    return false;
  image_layout layout;
  std::vector<uint8_t> bytes;
  FILE *file = nullptr;
  if (o.patches.empty()) {
    file = open_rom_image(image.path, o.header, &layout);
    if (file == nullptr) {
      image_failed = true;
      error = errno == ENOENT ? ""
                              : std::string(image.path) + ": " +
                                    (errno == EINVAL ? "not a regular file"
                                                     : std::strerror(errno));
      return false;
    }
  } else {
    if (!read_patched(o, image.path, bytes, error, image_failed))
      return false;
    layout = layout_of_bytes(bytes.data(), bytes.size(), o.header);
    file = open_rom_memory(bytes.data(), layout);
    if (file == nullptr) {
      error = "out of memory";
      return false;
    }
  }
  if (image.file != nullptr)
    std::fclose(image.file);
  image.file = file;
  image.layout = layout;
  image.bytes = std::move(bytes); // the buffer the stream reads moves along
  image.entries = std::move(entries);
  return true;
}

// Reopens the image as at start-up; a refusal keeps what is shown and
// says why on standard error and in the title.
bool reopen(open_image &image) {
  std::string error;
  bool image_failed = false;
  if (load_image(image, error, image_failed)) {
    image.trouble.clear();
    return true;
  }
  if (!error.empty()) {
    // The image's own trouble as ever: "cannot reopen PATH: reason".
    image.trouble =
        (image_failed ? "cannot reopen " : "cannot reload: ") + error;
    std::fprintf(stderr, "tilepeek: %s\n",
                 printable_name(image.trouble).c_str());
  }
  return false;
}

std::string base_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void save_screen(int &screenshot_counter) {
  std::string saved_name, error;
  if (!save_screenshot(screen, screenshot_counter, saved_name, error))
    std::fprintf(stderr, "tilepeek: cannot save %s\n", error.c_str());
}

// Waits up to idle_wait_ms for the watches; true once a key is waiting.
bool wait_for_input(const std::vector<std::unique_ptr<image_watch>> &watches) {
  if (keypressed())
    return true;
  std::vector<pollfd> polled;
  for (const auto &watch : watches)
    if (watch->descriptor() >= 0)
      polled.push_back({watch->descriptor(), POLLIN, 0});
  if (!polled.empty())
    poll(polled.data(), polled.size(), idle_wait_ms);
  else
    rest(idle_wait_ms);
  return keypressed();
}

// The catalogue as the title names it: its own name, or its file's.
std::string catalogue_label(const open_image &image) {
  if (image.options->catalogue_path.empty())
    return "";
  return !image.entries.name.empty()
             ? image.entries.name
             : base_name(image.options->catalogue_path.c_str());
}

void run_browser(open_image &image) {
  browser_state state;
  // What is on screen: the page start, or -2 - the sprite inspected.
  int shown = -1; // nothing drawn yet
  int screenshot_counter = 1;
  sprite_canvas canvas;
  sprite_palette colours;
  // The image's watch first, then the catalogue's and each patch's: a
  // change to any of them reloads them all.
  std::vector<std::unique_ptr<image_watch>> watches;
  reload_schedule reloads;
  std::string error, title;
  std::vector<std::string> watched{image.path};
  if (!image.options->catalogue_path.empty())
    watched.push_back(image.options->catalogue_path);
  watched.insert(watched.end(), image.options->patches.begin(),
                 image.options->patches.end());
  for (const std::string &path : watched) {
    watches.push_back(std::make_unique<image_watch>());
    if (!watches.back()->start(path, error))
      std::fprintf(stderr, "tilepeek: no live reload of %s: %s\n",
                   printable_name(path).c_str(), error.c_str());
  }
  state.count = image.entries.count();
  long reloaded_until = 0;
  const std::string file_name = base_name(image.path);

  while (!state.quit && !close_pressed) {
    if (reloads.due(now_ms())) {
      reloads.done();
      if (reopen(image)) {
        for (const auto &each : watches)
          each->rewatch_file();
        state.count = image.entries.count();
        if (state.page_start > last_page_start_of(state.count))
          state.page_start = last_page_start_of(state.count);
        if (state.inspected >= state.count)
          state.inspected = state.count - 1;
        shown = -1;
        reloaded_until = now_ms() + reloaded_note_ms;
      }
    }
    const int wanted =
        state.inspected >= 0 ? -2 - state.inspected : state.page_start;
    if (wanted != shown) {
      if (state.inspected >= 0)
        draw_inspector(screen, {image.file, image.layout}, state.inspected,
                       canvas, colours, image.entries);
      else
        draw_page(screen, image.file, state.page_start, canvas, colours,
                  image.entries);
      shown = wanted;
    }
    const std::string now_title =
        format_title(file_name, state, now_ms() < reloaded_until,
                     catalogue_label(image), image.trouble);
    if (now_title != title) {
      title = now_title;
      set_window_title(title.c_str());
    }

    if (wait_for_input(watches)) {
      const int scancode = readkey() >> 8; // the scancode byte; ASCII ignored
      if (apply_key(state, scancode) == browser_request::screenshot)
        save_screen(screenshot_counter);
    } else if (const int click = pending_click.exchange(0); click != 0) {
      apply_click(state, (click - 1) / 1024, (click - 1) % 1024);
    }
    for (const auto &each : watches)
      if (each->descriptor() >= 0)
        each->read_changes(reloads, now_ms());
  }
}

} // namespace

} // namespace tilepeek

using namespace tilepeek;

int main(int argc, char **argv) {
  // Past a file-size limit, let writes fail (and be reported) as on a full
  // disk instead of the process being killed mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  viewer_options options;
  std::string error;
  if (argc > 1 && !parse_viewer_options(argc, argv, options, error))
    std::fprintf(stderr, "tilepeek: %s\n", error.c_str());
  if (argc <= 1 || !error.empty() ||
      (options.rom.empty() && !options.help && !options.version)) {
    std::printf("%s", viewer_usage);
    return -1;
  }
  if (options.help) {
    std::printf("%s", viewer_help().c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // An image named like an option opens after "--", or as ./--version.
  if (options.version) {
    std::printf("tilepeek %s\n", TILEPEEK_VERSION);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
      return 0;
    std::fprintf(stderr, "tilepeek: write error on standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  open_image image;
  image.path = options.rom.c_str();
  image.file = nullptr;
  image.options = &options;
  bool image_failed = false;
  if (!load_image(image, error, image_failed)) {
    if (image_failed)
      std::printf("Unable to open %s!\n", options.rom.c_str());
    else
      std::fprintf(stderr, "tilepeek: %s\n", printable_name(error).c_str());
    return -1;
  }
  std::fflush(stdout);

  prepare_sudden_end();
  if (allegro_init() != 0)
    return stop_at_start_up(image.file, "cannot start the graphics library",
                            false);
  take_over_sudden_end(); // the library's handlers are in from here
  // The timer lets rest() and readkey() sleep instead of polling a core.
  if (install_timer() != 0)
    return stop_at_start_up(image.file, "cannot install the timer", true);
  if (install_keyboard() != 0)
    return stop_at_start_up(image.file, "cannot install the keyboard", true);
  set_color_depth(16);
  if (set_gfx_mode(options.window ? GFX_AUTODETECT_WINDOWED : GFX_AUTODETECT,
                   screen_width, screen_height, 0, 0) != 0)
    return stop_at_start_up(image.file, "cannot set the 640x480 16-bit mode",
                            true);
  set_close_button_callback(on_close_button);
  // The inspector opens on a click. Without a mouse the keys still work.
  // The pointer is the system's own, never drawn into the screen bitmap.
  if (install_mouse() >= 0) {
    mouse_callback = on_mouse;
    enable_hardware_cursor();
    show_os_cursor(MOUSE_CURSOR_ARROW);
  }

  run_browser(image);

  std::fclose(image.file);
  return 0;
}
END_OF_MAIN()
