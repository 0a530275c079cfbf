#include "draw/inspector.h"

#include <gtest/gtest.h>
#include <string>

#include "edit/demo_image.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "tests/support/allegro_env.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

TEST(inspector_layout, the_largest_whole_factor_that_fits) {
  EXPECT_EQ(inspector_scale(64, 80), 5); // 384 / 64 = 6, 448 / 80 = 5
  EXPECT_EQ(inspector_scale(16, 16), 24);
  EXPECT_EQ(inspector_scale(8, 80), 5);
  EXPECT_EQ(inspector_scale(64, 8), 6);
  EXPECT_EQ(inspector_scale(1000, 1000), 1); // never below 1
}

TEST(inspector_layout, bytes_past_the_end) {
  EXPECT_EQ(bytes_past_end(100, 64, 1000), 0);
  EXPECT_EQ(bytes_past_end(100, 64, 164), 0);
  EXPECT_EQ(bytes_past_end(100, 64, 130), 34);
  EXPECT_EQ(bytes_past_end(100, 64, 100), 64);
  EXPECT_EQ(bytes_past_end(100, 64, 0), 64);
}

// One text line as the inspector's font draws it, white on black.
bool shows_text(BITMAP *target, int x, int y, const std::string &text) {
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

class inspector_on_random_image : public testing::TestWithParam<int> {};

TEST_P(inspector_on_random_image, the_sprite_enlarged_in_the_pages_colours) {
  const int number = GetParam();
  const image_stream rom(make_random_image(9, demo_image_size),
                         stream_kind::file);
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255)); // must be cleared
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, rom.view(), number, canvas, colours,
                 builtin_palette_table());

  sprite_canvas sprite;
  sprite_palette p;
  int w = 0, h = 0, palette = 0;
  load_sprite(rom.get(), number, sprite, w, h, palette);
  load_palette(rom.get(), palette, p.red, p.green, p.blue);
  const int scale = inspector_scale(w * 8, h * 8);
  int wrong = 0;
  for (int y = 0; y < h * 8 * scale; ++y)
    for (int x = 0; x < w * 8 * scale; ++x) {
      const int i = sprite.pixels[y / scale * 64 + x / scale];
      if (getpixel(target.bitmap, inspector_margin + x, inspector_margin + y) !=
              makecol16(p.red[i], p.green[i], p.blue[i]) &&
          ++wrong < 5)
        ADD_FAILURE() << "sprite pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
  // Outside the sprite and its frame, the picture is cleared.
  EXPECT_EQ(getpixel(target.bitmap, inspector_margin + w * 8 * scale + 1,
                     inspector_margin),
            0);
  EXPECT_EQ(getpixel(target.bitmap, 639, 479), 0);
  EXPECT_TRUE(shows_text(target.bitmap, inspector_panel_x, inspector_margin,
                         "sprite " + std::to_string(number)));
}

INSTANTIATE_TEST_SUITE_P(sprites, inspector_on_random_image,
                         testing::Values(0, 18, 1104, 1143));

// Palette 0 (slot 5) handmade: word 1 pure red with bit 15 set, word 0
// white (shown as its word, drawn black as on the page).
TEST(draw_inspector, swatches_show_each_word_and_its_colour) {
  std::vector<uint8_t> image(demo_image_size, 0);
  const std::size_t slot = 0x30200 + 5 * 32;
  image[slot + 0] = 0xFF; // word 0: 0x7FFF
  image[slot + 1] = 0x7F;
  image[slot + 2] = 0x1F; // word 1: 0x801F
  image[slot + 3] = 0x80;
  const image_stream rom(image, stream_kind::memory);
  ASSERT_EQ(find_sprite_entry(0)->palette, 0);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, rom.view(), 0, canvas, colours,
                 builtin_palette_table());
  const int top = inspector_margin + 6 * inspector_line_pitch;
  const int text_x = inspector_panel_x + inspector_swatch_size + 6;
  EXPECT_EQ(getpixel(target.bitmap, inspector_panel_x, top), 0); // colour 0
  EXPECT_EQ(getpixel(target.bitmap, inspector_panel_x + 15,
                     top + inspector_swatch_pitch_y + 15),
            makecol16(248, 0, 0));
  EXPECT_TRUE(shows_text(target.bitmap, text_x, top + 4, " 0 7FFF"));
  EXPECT_TRUE(shows_text(target.bitmap, text_x,
                         top + inspector_swatch_pitch_y + 4, " 1 801F"));
}

TEST(draw_inspector, offsets_are_the_files_own_and_the_end_is_counted) {
  // Sprite 0 lies at catalogue offset 0x110200; the file ends inside it.
  const sprite_entry &e = *find_sprite_entry(0);
  const long bytes = sprite_byte_count(e);
  const image_stream rom(std::vector<uint8_t>(0x110200 + 40, 0),
                         stream_kind::file);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  const int x = inspector_panel_x, pitch = inspector_line_pitch;
  const int y = inspector_margin;
  draw_inspector(target.bitmap, rom.view(), 0, canvas, colours,
                 builtin_palette_table());
  const std::string length = ", " + std::to_string(bytes) + " bytes";
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + pitch, "offset 0x110200" + length));
  EXPECT_TRUE(shows_text(target.bitmap, x, y + 4 * pitch,
                         std::to_string(bytes - 40) + " bytes past the end"));
  // A headerless image's offsets lie 512 bytes earlier in the file.
  const image_layout headerless{true, static_cast<long>(0x110200 + 40)};
  draw_inspector(target.bitmap, {rom.get(), headerless}, 0, canvas, colours,
                 builtin_palette_table());
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + pitch, "offset 0x110000" + length));
  const std::string size = std::to_string(e.width_tiles) + "x" +
                           std::to_string(e.height_tiles) + " tiles, " +
                           std::to_string(e.width_tiles * 8) + "x" +
                           std::to_string(e.height_tiles * 8) + " pixels";
  EXPECT_TRUE(shows_text(target.bitmap, x, y + 2 * pitch, size));
}

TEST(draw_inspector, a_number_past_the_catalogue_draws_only_the_clear) {
  const image_stream rom(make_random_image(9, 4096), stream_kind::file);
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255));
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, rom.view(), 1144, canvas, colours,
                 builtin_palette_table());
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 7)
      ASSERT_EQ(getpixel(target.bitmap, x, y), 0) << x << "," << y;
}

} // namespace
