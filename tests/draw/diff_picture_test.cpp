#include "draw/diff_picture.h"

#include <gtest/gtest.h>

#include "tests/support/allegro_env.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// The RGBA pixel at (x, y).
std::vector<uint8_t> pixel(const rgba_image &p, int x, int y) {
  const auto at = static_cast<std::size_t>(y * p.width + x) * 4;
  return {p.pixels.begin() + static_cast<long>(at),
          p.pixels.begin() + static_cast<long>(at + 4)};
}

// A palette row on a white page: entry 0 is transparent and entry 5 white,
// so both are outlined in grey in every panel; entry 7, changed, is framed
// in magenta on the marked panel; entry 2, a plain colour, has no frame.
TEST(diff_picture, palette_swatches_that_a_white_page_hides_are_outlined) {
  palette_difference d;
  d.number = 1;
  d.entries = {7};
  for (int i = 0; i < 16; ++i)
    d.before[i] = d.after[i] = {40, 80, 120};
  d.before[5] = d.after[5] = {255, 255, 255};
  d.after[7] = {200, 10, 10};
  image_difference difference;
  difference.palettes.push_back(d);
  const int scale = 2, s = 8 * scale;
  const rgba_image picture = draw_difference(difference, scale);
  ASSERT_FALSE(picture.pixels.empty());
  const grid_layout layout = lay_out_grid(3, 3, 16 * s, s, 9);
  ASSERT_EQ(picture.width, layout.width);
  const std::vector<uint8_t> grey = {128, 128, 128, 255},
                             magenta = {255, 0, 255, 255};
  for (int panel = 0; panel < 3; ++panel) {
    const int x0 =
        1 + panel * (layout.cell_width + 1) + (layout.cell_width - 16 * s) / 2;
    const int y0 = 1 + layout.picture_height - s;
    const auto at = [&](int entry, int x, int y) {
      return pixel(picture, x0 + entry * s + x, y0 + y);
    };
    for (int entry : {0, 5}) {
      EXPECT_EQ(at(entry, 0, 0), grey) << panel << "/" << entry;
      EXPECT_EQ(at(entry, s - 1, s / 2), grey) << panel << "/" << entry;
      EXPECT_EQ(at(entry, scale, scale) == grey, false)
          << "the inside is the swatch's own: " << panel << "/" << entry;
    }
    EXPECT_EQ(at(0, s / 2, s / 2)[3], 0) << "entry 0 stays transparent";
    EXPECT_NE(at(2, 0, 0), grey) << panel;
    EXPECT_EQ(at(2, 0, 0), at(2, s / 2, s / 2)) << panel;
    if (panel == 2) {
      EXPECT_EQ(at(7, 0, 0), magenta);
    }
  }
}

// A 256-colour palette: 16 rows of 16 swatches, so that a change past
// entry 15 shows, framed where its row and column put it.
TEST(diff_picture, a_256_colour_palette_shows_every_entry) {
  palette_difference d;
  d.colours = 256;
  d.entries = {200}; // row 12, column 8
  for (int i = 0; i < 256; ++i)
    d.before[i] = d.after[i] = {40, 80, 120};
  d.after[200] = {200, 10, 10};
  image_difference difference;
  difference.palettes.push_back(d);
  const int scale = 1, s = 8 * scale;
  const rgba_image picture = draw_difference(difference, scale);
  ASSERT_FALSE(picture.pixels.empty());
  const grid_layout layout = lay_out_grid(3, 3, 16 * s, 16 * s, 9);
  ASSERT_EQ(picture.width, layout.width);
  ASSERT_EQ(picture.height, layout.height);
  const std::vector<uint8_t> magenta = {255, 0, 255, 255};
  const int x0 = 1 + 2 * (layout.cell_width + 1) +
                 (layout.cell_width - 16 * s) / 2,
            y0 = 1 + layout.picture_height - 16 * s;
  const auto at = [&](int entry, int x, int y) {
    return pixel(picture, x0 + entry % 16 * s + x, y0 + entry / 16 * s + y);
  };
  EXPECT_EQ(at(200, 0, 0), magenta);
  EXPECT_EQ(at(200, s - 1, s - 1), magenta);
  EXPECT_EQ(at(200, s / 2, s / 2), (std::vector<uint8_t>{200, 10, 10, 255}));
  EXPECT_NE(at(199, 0, 0), magenta);
  EXPECT_NE(at(216, 0, 0), magenta) << "the swatch below it";
}

} // namespace
