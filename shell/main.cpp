// tilepeek: browse the game's sprite catalogue, 40 sprites a page.
#include <algorithm>
#include <allegro.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "draw/inspector.h"
#include "draw/page_layout.h"
#include "draw/screen_picture.h"
#include "edit/image_info.h"
#include "files/printable.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "shell/browser.h"
#include "shell/image_load.h"
#include "shell/input.h"
#include "shell/live_reload.h"
#include "shell/quiet_wait.h"
#include "shell/raw_session.h"
#include "shell/screenshot.h"
#include "shell/sudden_end.h"
#include "shell/viewer_options.h"

namespace tilepeek {

namespace {

// Set by the library's X event handling (on the loop's thread while the
// library is held still), read by the loop.
std::atomic<bool> close_pressed{false};

// The window's close button ends the browser, in the inspector too.
void on_close_button() { close_pressed = true; }

constexpr long reloaded_note_ms = 2000; // "(reloaded)" in the title

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// One line on standard error; allegro_message would open a dialog under
// X11 and block.
int stop_at_start_up(const char *what, bool started) {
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
  return -1;
}

// The image at its path and how it is read; replaced on a reload.
struct open_image {
  const char *path;
  image_in_use loaded;     // the image shown, its catalogue with it
  bool gone = false;       // no file at the path: the last one is shown
  long reloaded_until = 0; // "(reloaded)" in the title until then (ms)
  int failed_with = 0;     // errno of the last reopen's failure, told once
  const viewer_options *options = nullptr;
  std::string trouble; // why the catalogue or a patch was refused, or ""
};

// A load that succeeded into `image`: its stream, layout, bytes and
// catalogue replace the ones shown, whose stream is closed.
void take_loaded(open_image &image, load_outcome &outcome) {
  image.loaded = std::move(outcome.image);
}

// A reload's outcome, the image read again as at start-up with its
// catalogue and patches: true if it was, and is now shown. A file removed
// meanwhile, or its folder, is no error: the open one stays, and the
// title says so, until a file is at the path again. Another failure is
// one line, not repeated while the same reason stands; a catalogue's or a
// patch's is also said in the title.
bool reopened(open_image &image, load_outcome &outcome) {
  if (!outcome.loaded) {
    const load_failure &failed = outcome.failure;
    if (failed.image_errno == 0) {
      const std::string trouble = "cannot reload: " + failed.line;
      if (trouble != image.trouble)
        std::fprintf(stderr, "tilepeek: %s\n", printable(trouble).c_str());
      image.trouble = trouble;
      return false;
    }
    image.gone = failed.image_errno == ENOENT || failed.image_errno == ENOTDIR;
    const int failure = image.gone ? 0 : failed.image_errno;
    if (failure != 0 && failure != image.failed_with)
      std::fprintf(stderr, "tilepeek: cannot reopen %s: %s\n",
                   printable(image.path).c_str(),
                   failure == EINVAL ? "not a regular file"
                                     : std::strerror(failure));
    image.failed_with = failure;
    return false;
  }
  take_loaded(image, outcome);
  image.gone = false;
  image.failed_with = 0;
  image.trouble.clear();
  image.reloaded_until = now_ms() + reloaded_note_ms;
  return true;
}

title_note note_of(const open_image &image) {
  if (image.gone)
    return title_note::gone;
  return now_ms() < image.reloaded_until ? title_note::reloaded
                                         : title_note::none;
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

// How long the loop may sleep (ms, -1: until woken): until a reload is
// due, or "(reloaded)" leaves the title.
int sleep_limit(const reload_schedule &reloads, bool reading,
                const open_image &image) {
  const long now = now_ms();
  long until = -1;
  if (reloads.pending() && !reading)
    until = reloads.due_at();
  if (image.reloaded_until > now)
    until = until < 0 ? image.reloaded_until
                      : std::min(until, image.reloaded_until);
  return until < 0 ? -1 : static_cast<int>(std::max(0L, until - now));
}

// Sleeps until a key, a click, another X event, a change to a watched file
// or a finished reload, or until `limit_ms`; takes the X events then.
void sleep_until_woken(image_watch &watch,
                       const std::vector<std::unique_ptr<image_watch>> &others,
                       const background_load &reload, int limit_ms) {
  std::vector<pollfd> waits;
  watch.add_waits(waits);
  for (const auto &other : others)
    other->add_waits(waits);
  waits.push_back({reload.finished_descriptor(), POLLIN, 0});
  const bool display = wait_for_wake(waits, limit_ms);
  watch.woken(waits.data());
  for (std::size_t i = 0; i < others.size(); ++i)
    others[i]->woken(&waits[(i + 1) * image_watch::wait_count]);
  if (display)
    take_display_events();
}

// The pointer's pixel on the screen, or (-1, -1) off it or without a mouse.
void pointer_position(int &x, int &y) {
  const bool on = mouse_driver != nullptr && mouse_on_screen() != 0;
  x = on ? mouse_x : -1;
  y = on ? mouse_y : -1;
}

// The catalogue as the title names it: its own name, or its file's.
std::string catalogue_label(const open_image &image) {
  if (image.options->catalogue_path.empty())
    return "";
  return !image.loaded.entries.name.empty()
             ? image.loaded.entries.name
             : base_name(image.options->catalogue_path.c_str());
}

// What the viewer watches for live reload: the image, then the catalogue
// and each patch, a change to any of which reloads them all with it.
struct reload_watches {
  image_watch image;
  std::vector<std::unique_ptr<image_watch>> others;
  std::vector<std::string> failures; // lines to print once the viewer is up
};

// Starts every watch of `options`, before anything is read, so that a
// change made while the viewer starts is seen too.
void start_watches(const viewer_options &options, reload_watches &watches) {
  std::string error;
  if (!watches.image.start(options.rom.c_str(), error))
    watches.failures.push_back("no live reload: " + error);
  std::vector<std::string> watched = options.patches;
  if (!options.catalogue_path.empty())
    watched.insert(watched.begin(), options.catalogue_path);
  for (const std::string &path : watched) {
    watches.others.push_back(std::make_unique<image_watch>());
    if (!watches.others.back()->start(path, error))
      watches.failures.push_back("no live reload of " + printable(path) + ": " +
                                 error);
  }
}

void run_browser(open_image &image, reload_watches &watches,
                 const palette_file_colours &file_palettes) {
  browser_state state;
  raw_session raw(file_palettes.palette_count());
  // What is on screen: the page start, or -2 - the sprite inspected.
  int shown = -1; // nothing drawn yet
  int screenshot_counter = 1;
  sprite_canvas canvas;
  sprite_palette colours;
  image_watch &watch = watches.image;
  const std::vector<std::unique_ptr<image_watch>> &others = watches.others;
  reload_schedule reloads;
  background_load reload; // read off the loop: keys go on meanwhile
  std::string title;
  for (const std::string &line : watches.failures)
    std::fprintf(stderr, "tilepeek: %s\n", line.c_str());
  state.count = image.loaded.entries.count();
  const std::string file_name = base_name(image.path);

  while (!state.quit && !close_pressed) {
    // One reload at a time; a change seen meanwhile waits for the next.
    if (!reload.running() && reloads.due(now_ms())) {
      reloads.done();
      reload.start(*image.options, image.path);
    }
    load_outcome reloaded;
    if (reload.take(reloaded)) {
      if (reopened(image, reloaded)) {
        watch.rewatch_file();
        for (const auto &other : others)
          other->rewatch_file();
        state.count = image.loaded.entries.count();
        state.page_start =
            std::min(state.page_start, last_page_start_of(state.count));
        state.inspected = std::min(state.inspected, state.count - 1);
        shown = -1;
        raw.image_changed(image.loaded.layout.catalogue_size(),
                          image.loaded.entries.palette_count(),
                          image.loaded.file, image.loaded.layout.mapping);
      }
    }
    const auto draw_screen = [&] {
      if (raw.open()) {
        int x = 0, y = 0;
        pointer_position(x, y);
        raw.show(screen, image.loaded.file,
                 {image.loaded.entries.palettes, file_palettes}, x, y);
        return;
      }
      const int wanted =
          state.inspected >= 0 ? -2 - state.inspected : state.page_start;
      if (wanted == shown)
        return;
      if (state.inspected >= 0)
        draw_inspector(screen, image.loaded.view(), state.inspected, canvas,
                       colours, image.loaded.entries);
      else
        page_drawing(image.loaded.file, state.page_start, image.loaded.entries,
                     raw.page_palette())(screen);
      shown = wanted;
    };
    // Applies the oldest key or click waiting, if any: the raw view's keys
    // and the page's palette keys first, then the browser's.
    const auto take_input = [&] {
      user_input input;
      if (!next_user_input(input))
        return;
      if (input.click) {
        if (!raw.open()) // a click in the raw view does nothing yet
          apply_click(state, input.x, input.y);
        return;
      }
      const raw_key_outcome outcome =
          raw.take_key(state, input.scancode, input.shift, image.loaded.layout,
                       image.loaded.entries, image.loaded.file);
      if (outcome.redraw_browser)
        shown = -1;
      if (outcome.screenshot) {
        draw_screen(); // the tile under the pointer as it is now
        save_screen(screenshot_counter);
      } else if (!outcome.taken && apply_key(state, input.scancode) ==
                                       browser_request::screenshot) {
        save_screen(screenshot_counter);
      }
    };
    draw_screen();
    // The catalogue named after the file, a refused reload after the rest.
    const std::string label = catalogue_label(image);
    const std::string now_title =
        raw.title(label.empty() ? file_name : file_name + " [" + label + "]",
                  state, note_of(image)) +
        (image.trouble.empty() ? "" : " - " + printable(image.trouble));
    if (now_title != title) {
      title = now_title;
      set_window_title(title.c_str());
    }
    show_drawn();

    if (!user_input_waiting())
      sleep_until_woken(watch, others, reload,
                        sleep_limit(reloads, reload.running(), image));
    take_input();
    watch.read_changes(reloads, now_ms());
    for (const auto &other : others)
      other->read_changes(reloads, now_ms());
  }
  // Quit at once: the window goes now, the read in flight ends unseen.
  if (reload.running())
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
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
    std::fprintf(stderr, "tilepeek: %s\n", printable(error).c_str());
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
  palette_file_colours file_palettes;
  if (!options.palette_file.empty() &&
      !read_palette_file(options.palette_file, file_palettes, error)) {
    std::fprintf(stderr, "tilepeek: %s\n", printable(error).c_str());
    return -1;
  }
  open_image image;
  image.path = options.rom.c_str();
  image.options = &options;
  reload_watches watches;
  start_watches(options, watches);
  load_outcome first;
  first.loaded = load_image(options, options.rom, first.image, first.failure);
  if (!first.loaded) {
    if (first.failure.image_errno != 0)
      std::printf("Unable to open %s!\n", options.rom.c_str());
    else
      std::fprintf(stderr, "tilepeek: %s\n",
                   printable(first.failure.line).c_str());
    return -1;
  }
  take_loaded(image, first);
  std::fflush(stdout);

  prepare_sudden_end();
  if (allegro_init() != 0)
    return stop_at_start_up("cannot start the graphics library", false);
  take_over_sudden_end(); // the library's handlers are in from here
  // No timer: the X keyboard repeats keys itself and the X mouse is not
  // polled, so nothing here needs the library's timer thread.
  if (install_keyboard() != 0)
    return stop_at_start_up("cannot install the keyboard", true);
  queue_keys(); // before the window opens: no key may wait elsewhere
  set_color_depth(16);
  if (set_gfx_mode(options.window ? GFX_AUTODETECT_WINDOWED : GFX_AUTODETECT,
                   screen_width, screen_height, 0, 0) != 0)
    return stop_at_start_up("cannot set the 640x480 16-bit mode", true);
  // The one word on the layout: once a failure to start can no longer
  // make start-up two lines, and before the first picture.
  const std::string doubt = layout_warning(
      options.rom, !options.patches.empty(), image.loaded.layout);
  if (!doubt.empty())
    std::fprintf(stderr, "tilepeek: warning: %s\n", printable(doubt).c_str());
  set_close_button_callback(on_close_button);
  // The inspector opens on a click. Without a mouse the keys still work.
  // The pointer is the system's own, never drawn into the screen bitmap.
  if (install_mouse() >= 0) {
    free_the_pointer(); // a click beside a centred picture does nothing
    queue_clicks();
    enable_hardware_cursor();
    show_os_cursor(MOUSE_CURSOR_ARROW);
  }

  {
    const quiet_library quiet; // X events read by the loop alone from here
    run_browser(image, watches, file_palettes);
  }

  return 0;
}
END_OF_MAIN()
