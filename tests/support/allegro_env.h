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
