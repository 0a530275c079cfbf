// The graphics library without a display: memory bitmaps stand in for the
// screen.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>
#include <string>

class allegro_without_display : public testing::Environment {
public:
  void SetUp() override {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
    set_color_depth(16);
  }
};

// The 8-bit components that the library's BMP writer stores for a 16-bit
// pixel: its own expansion of 5 and 6 bits.
struct rgb8 {
  int r, g, b;
  bool operator==(const rgb8 &) const = default;
};
inline rgb8 expand16(int pixel) {
  return {getr16(pixel), getg16(pixel), getb16(pixel)};
}

// A 16-bit memory bitmap the size of the screen, destroyed with its owner.
struct screen_bitmap {
  BITMAP *bitmap = create_bitmap_ex(16, 640, 480);
  ~screen_bitmap() { destroy_bitmap(bitmap); }
};

// True when `target` shows `text` at (x, y) as the library's 8x8 font
// draws it, white on black.
inline bool shows_text(BITMAP *target, int x, int y, const std::string &text) {
  BITMAP *line = create_bitmap_ex(16, text_length(font, text.c_str()), 8);
  clear_bitmap(line);
  textprintf_ex(line, font, 0, 0, makecol16(255, 255, 255), 0, "%s",
                text.c_str());
  bool same = true;
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < line->w; ++i)
      same = same && getpixel(target, x + i, y + j) == getpixel(line, i, j);
  destroy_bitmap(line);
  return same;
}
