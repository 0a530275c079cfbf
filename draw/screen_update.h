// One update of the X11 window for a whole picture drawn onto the screen.
#pragma once

struct BITMAP;

namespace tilepeek {

// The library's X11 screen sends each drawing call to the server as it
// is made: a putpixel takes the display lock, converts its pixel to the
// window's format and sends a 1x1 image, so a page of 204,800 putpixel
// calls is 204,800 requests. While one of these lives, drawing onto
// `target`, when it is that screen, writes the same pixels into the
// screen's frame buffer alone, and the library's own thread, where it
// runs, waits for the display lock; its end sends the whole screen to the
// window once, and flushes the connection so that the server draws it now. On
// any other bitmap (a memory bitmap) or driver it does nothing.
class one_screen_update {
public:
  explicit one_screen_update(BITMAP *target);
  ~one_screen_update();
  one_screen_update(const one_screen_update &) = delete;
  one_screen_update &operator=(const one_screen_update &) = delete;

private:
  BITMAP *screen_ = nullptr; // the X11 screen held, or nullptr
  int calls_before_ = 0;     // the driver's flag as it was
};

} // namespace tilepeek
