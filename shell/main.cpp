// tilepeek: browse the game's sprite catalogue, 40 sprites a page.
#include <allegro.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "shell/keys.h"
#include "shell/screenshot.h"

namespace tilepeek {

namespace {

// Runs on the library's own thread when the window's close button is
// pressed: end the browser as Escape would, by waking readkey() with it.
void on_close_button() { simulate_keypress(KEY_ESC << 8 | 27); }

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

} // namespace

} // namespace tilepeek

using namespace tilepeek;

int main(int argc, char **argv) {
  // Past a file-size limit, let writes fail (and be reported) as on a full
  // disk instead of the process being killed mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc <= 1) {
    std::printf("Usage: tilepeek rom.smc\n");
    return -1;
  }
  FILE *rom_file = open_rom_image(argv[1]);
  if (rom_file == nullptr) {
    std::printf("Unable to open %s!\n", argv[1]);
    return -1;
  }
  std::fflush(stdout);

  if (allegro_init() != 0)
    return stop_at_start_up(rom_file, "cannot start the graphics library",
                            false);
  // The timer lets readkey() sleep instead of polling a core.
  if (install_timer() != 0)
    return stop_at_start_up(rom_file, "cannot install the timer", true);
  if (install_keyboard() != 0)
    return stop_at_start_up(rom_file, "cannot install the keyboard", true);
  set_color_depth(16);
  if (set_gfx_mode(GFX_AUTODETECT, screen_width, screen_height, 0, 0) != 0)
    return stop_at_start_up(rom_file, "cannot set the 640x480 16-bit mode",
                            true);
  set_close_button_callback(on_close_button);

  int page_start = 0;
  int shown_page_start = -1; // nothing drawn yet
  int last_scancode = 0;     // anything but KEY_ESC
  int screenshot_counter = 1;
  sprite_canvas canvas;
  sprite_palette colours;

  while (last_scancode != KEY_ESC) {
    if (page_start != shown_page_start)
      draw_page(screen, rom_file, page_start, canvas, colours);
    shown_page_start = page_start;
    last_scancode = readkey() >> 8; // the scancode byte; ASCII ignored
    if (bind_key(last_scancode) == key_action::screenshot) {
      std::string saved_name, error;
      if (!save_screenshot(screen, screenshot_counter, saved_name, error))
        std::fprintf(stderr, "tilepeek: cannot save %s\n", error.c_str());
    } else {
      page_start = page_start_after_key(page_start, last_scancode);
    }
  }

  std::fclose(rom_file);
  return 0;
}
END_OF_MAIN()
