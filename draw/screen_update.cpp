#include "draw/screen_update.h"

#include <allegro.h>

#include "draw/x11_library.h"

namespace tilepeek {

namespace {

// The drivers whose screen sends each call on its own; the DGA ones
// draw straight into video memory.
bool is_x11_window_screen(BITMAP *target) {
  return target != nullptr && target == screen && gfx_driver != nullptr &&
         (gfx_driver->id == GFX_XWINDOWS ||
          gfx_driver->id == GFX_XWINDOWS_FULLSCREEN);
}

} // namespace

one_screen_update::one_screen_update(BITMAP *target) {
  if (!is_x11_window_screen(target))
    return;
  screen_ = target;
  acquire_bitmap(screen_); // the display lock, held to the end
  calls_before_ = _xwin_in_gfx_call;
  _xwin_in_gfx_call = 1;
}

one_screen_update::~one_screen_update() {
  if (screen_ == nullptr)
    return;
  _xwin_in_gfx_call = calls_before_;
  if (calls_before_ == 0) {
    _xwin_update_screen(0, 0, screen_->w, screen_->h);
    // Sent now, not at the library's thread's next look at the display.
    _xwin_flush_buffers();
  }
  release_bitmap(screen_);
}

} // namespace tilepeek
