// Pictures drawn onto the library's X11 screen, read back from the window
// through a connection of the test's own.
#include "draw/screen_update.h"

#include <allegro.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "draw/inspector.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "draw/raw_view.h"
#include "draw/screen_picture.h"
#include "rom/layout.h"
#include "rom/random_image.h"
#include "rom/rom_file.h"
#include "tests/support/x_window.h"

using namespace tilepeek;

namespace {

constexpr const char *window_name = "screen update test";

// The window's picture against `want` (640x480 RGB): the number of pixels
// whose components differ by more than the window's own widening of 5 and
// 6 bits can explain (its steps are at most 8 apart), or -1 without one.
int wrong_pixels(const std::vector<uint8_t> &want) {
  const std::vector<unsigned char> got =
      window_rgb(window_name, screen_width, screen_height);
  if (got.size() != want.size())
    return -1;
  int wrong = 0;
  for (std::size_t i = 0; i < got.size(); i += 3)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(got[i + c] - want[i + c]) > 8) {
        ++wrong;
        break;
      }
  return wrong;
}

// Waits up to 2 s for the library's thread to send what was drawn.
int wrong_pixels_once_sent(const std::vector<uint8_t> &want) {
  int wrong = -1;
  for (int i = 0; i < 100 && wrong != 0; ++i, usleep(20000))
    wrong = wrong_pixels(want);
  return wrong;
}

class on_x11_screen : public testing::Test {
protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr)
      return;
    ASSERT_EQ(install_allegro(SYSTEM_AUTODETECT, &errno, atexit), 0);
    set_color_depth(16);
    ASSERT_EQ(set_gfx_mode(GFX_XWINDOWS, screen_width, screen_height, 0, 0), 0)
        << allegro_error;
    set_window_title(window_name);
  }
  void SetUp() override {
    if (screen == nullptr)
      GTEST_SKIP() << "no display";
    rom_ = open_rom_memory(image_.data(), layout_);
    ASSERT_NE(rom_, nullptr);
  }
  void TearDown() override {
    if (rom_ != nullptr)
      std::fclose(rom_);
  }

  const std::vector<uint8_t> image_ = make_random_image(7, 0x120000);
  const image_layout layout_{false, static_cast<long>(image_.size())};
  FILE *rom_ = nullptr;
};

struct screen_case {
  const char *name;
  std::function<void(BITMAP *, FILE *, const image_layout &)> draw;
};

const screen_case screen_cases[] = {
    {"page 520",
     [](BITMAP *target, FILE *rom, const image_layout &) {
       sprite_canvas canvas;
       sprite_palette colours;
       draw_page(target, rom, 520, canvas, colours, builtin_catalogue());
     }},
    {"raw view at zoom 1",
     [](BITMAP *target, FILE *rom, const image_layout &) {
       draw_raw_view(target, rom, builtin_catalogue().palettes,
                     {0x110203, raw_widest(1), 1, palette_choice::number(2)});
     }},
    {"raw view at zoom 3",
     [](BITMAP *target, FILE *rom, const image_layout &) {
       draw_raw_view(target, rom, builtin_catalogue().palettes,
                     {0x100000, 20, 3, palette_choice::grey()}, 0x100020);
     }},
    {"inspector of sprite 18",
     [](BITMAP *target, FILE *rom, const image_layout &layout) {
       sprite_canvas canvas;
       sprite_palette colours;
       draw_inspector(target, {rom, layout}, 18, canvas, colours,
                      builtin_catalogue());
     }},
};

TEST_F(on_x11_screen, the_window_shows_what_each_view_draws_off_screen) {
  for (const screen_case &c : screen_cases) {
    const std::vector<uint8_t> want = render_screen_rgb(
        [&](BITMAP *target) { c.draw(target, rom_, layout_); });
    clear_to_color(screen, makecol(255, 0, 255)); // all must be drawn over
    c.draw(screen, rom_, layout_);
    EXPECT_EQ(wrong_pixels_once_sent(want), 0) << c.name;
  }
}

// Drawing inside one update reaches the window only at its end, whole.
TEST_F(on_x11_screen, one_update_sends_the_picture_at_its_end) {
  const std::vector<uint8_t> page =
      render_page_rgb(rom_, 0, builtin_catalogue());
  clear_to_color(screen, makecol(0, 0, 0));
  const std::vector<uint8_t> black(page.size(), 0);
  ASSERT_EQ(wrong_pixels_once_sent(black), 0);
  {
    const one_screen_update update(screen);
    sprite_canvas canvas;
    sprite_palette colours;
    draw_page(screen, rom_, 0, canvas, colours, builtin_catalogue());
    usleep(200000); // the library's thread would have sent it by now
    EXPECT_EQ(wrong_pixels(black), 0) << "the window changed before the end";
  }
  EXPECT_EQ(wrong_pixels_once_sent(page), 0);
}

} // namespace
