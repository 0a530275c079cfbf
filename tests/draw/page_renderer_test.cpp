#include "draw/page_renderer.h"

#include <gtest/gtest.h>

#include "draw/page_layout.h"
#include "edit/demo_image.h"
#include "files/catalogue_file.h"
#include "rom/catalogue.h"
#include "rom/random_image.h"
#include "tests/support/allegro_env.h"
#include "tests/support/other_game.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// The number is page_start + 10 * row + column. Columns are 64 pixels apart and rows 110, with the
// sprite 10 below the cell's top and the label 15 to the right of its left edge. From page 1104,
// row 3 and column 9 give 1104 + 39 = 1143 at (576, 340).
struct cell_case {
  int page_start, row, column;
  cell_position expected; // number, sprite x, y, label x, y
};

// clang-format off
const cell_case cell_cases[] = {
    {   0, 0, 0, {   0,   0,  10,  15,   0}}, // sprite 0: label (15, 0), area (0, 10)
    {   0, 0, 9, {   9, 576,  10, 591,   0}},
    {   0, 3, 0, {  30,   0, 340,  15, 330}},
    {1104, 3, 9, {1143, 576, 340, 591, 330}}, // the catalogue's last sprite
};
// clang-format on

TEST(page_layout, cells_sit_on_the_documented_grid) {
  for (const cell_case &c : cell_cases) {
    const cell_position got = locate_cell(c.page_start, c.row, c.column);
    const std::string where = std::to_string(c.page_start) + " r" +
                              std::to_string(c.row) + " c" +
                              std::to_string(c.column);
    EXPECT_EQ(got.number, c.expected.number) << where;
    EXPECT_EQ(got.sprite_x, c.expected.sprite_x) << where;
    EXPECT_EQ(got.sprite_y, c.expected.sprite_y) << where;
    EXPECT_EQ(got.label_x, c.expected.label_x) << where;
    EXPECT_EQ(got.label_y, c.expected.label_y) << where;
  }
}

// Packs the 8-bit channels into the 16-bit form that getpixel returns from the target, so both
// sides lose the same low bits.
int colour_of(const sprite_palette &p, int i) {
  return makecol16(p.red[i], p.green[i], p.blue[i]);
}

// The label as the library's font draws it, for comparison.
BITMAP *render_label(int number) {
  // The arguments are colour depth, width and height. A new bitmap's contents are undefined, so it
  // must be cleared before the text is drawn. The caller owns the result and has to destroy it.
  BITMAP *label = create_bitmap_ex(16, 64, 8);
  clear_bitmap(label);
  textprintf_ex(label, font, 0, 0, makecol16(255, 255, 255), 0, "%d", number);
  return label;
}

class draw_page_on_random_image : public testing::TestWithParam<int> {};

TEST_P(draw_page_on_random_image, every_pixel_of_the_page) {
  const int page_start = GetParam();
  const image_stream rom(make_random_image(7, demo_image_size),
                         stream_kind::file);
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255)); // must be cleared
  sprite_canvas canvas;
  sprite_palette colours;
  draw_page(target.bitmap, rom.get(), page_start, canvas, colours,
            builtin_catalogue());

  // What each screen pixel should be: black, a sprite pixel or a label pixel.
  std::vector<int> expected(640 * 480, 0);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 10; ++column) {
      const cell_position cell = locate_cell(page_start, row, column);
      int w, h, palette;
      sprite_canvas sprite;
      sprite_palette p;
      load_sprite(rom.get(), cell.number, sprite, w, h, palette,
                  builtin_catalogue());
      load_palette(rom.get(), palette, p.red, p.green, p.blue);
      for (int k = 0; k < 80; ++k)
        for (int l = 0; l < 64; ++l)
          expected[static_cast<std::size_t>((cell.sprite_y + k) * 640 +
                                            cell.sprite_x + l)] =
              colour_of(p, sprite.pixels[k * 64 + l]);
      BITMAP *label = render_label(cell.number);
      const int label_width =
          text_length(font, std::to_string(cell.number).c_str());
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < label_width; ++x)
          expected[static_cast<std::size_t>((cell.label_y + y) * 640 +
                                            cell.label_x + x)] =
              getpixel(label, x, y);
      destroy_bitmap(label);
    }
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (getpixel(target.bitmap, x, y) !=
              expected[static_cast<std::size_t>(y * 640 + x)] &&
          ++wrong < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(wrong, 0);
}

// 1104 is the last full page, ending at sprite 1143.
INSTANTIATE_TEST_SUITE_P(pages, draw_page_on_random_image,
                         testing::Values(0, 520, 1104));

// A handmade image: sprite 0's first row of pixels uses colours 1, 2 and 0
// of palette 0 (slot 5), which are pure red and pure green.
TEST(draw_page, colours_and_black_for_index_0) {
  std::vector<uint8_t> image(demo_image_size, 0);
  const std::size_t slot = 0x30200 + 5 * 32;
  image[slot + 2] = 0x1F; // word 1: 0x001F, red
  image[slot + 4] = 0xE0; // word 2: 0x03E0, green
  image[slot + 5] = 0x03;
  image[slot + 0] = 0xFF; // word 0: white, never shown
  image[slot + 1] = 0x7F;
  const std::size_t tile = 0x110200;
  image[tile + 0] = 0x80; // row 0: "12000000"
  image[tile + 1] = 0x40;
  const image_stream rom(image, stream_kind::memory);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_page(target.bitmap, rom.get(), 0, canvas, colours, builtin_catalogue());
  EXPECT_EQ(getpixel(target.bitmap, 0, 10), makecol16(248, 0, 0));
  EXPECT_EQ(getpixel(target.bitmap, 1, 10), makecol16(0, 248, 0));
  EXPECT_EQ(getpixel(target.bitmap, 2, 10), 0);
  EXPECT_EQ(getpixel(target.bitmap, 0, 11), 0);
  const int white = makecol16(255, 255, 255);
  EXPECT_EQ(expand16(white), (rgb8{255, 255, 255}));
}

TEST(draw_page, small_sprite_leaves_the_rest_of_its_cell_black) {
  // Sprite 1104 is 2x2 tiles; all its bytes 0xFF make it solid colour 15.
  std::vector<uint8_t> image(demo_image_size, 0xFF);
  const image_stream rom(image, stream_kind::file);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_page(target.bitmap, rom.get(), 1104, canvas, colours,
            builtin_catalogue());
  const int white = makecol16(248, 248, 248);
  for (int y = 10; y < 90; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(getpixel(target.bitmap, x, y), x < 16 && y < 26 ? white : 0)
          << x << "," << y;
  // The label sits in the gap above, white on black, and nothing else does.
  int label_pixels = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 64; ++x) {
      const int pixel = getpixel(target.bitmap, x, y);
      const bool in_label = x >= 15 && x < 15 + 4 * 8 && y < 8;
      ASSERT_TRUE(pixel == 0 || (in_label && pixel == makecol16(255, 255, 255)))
          << x << "," << y;
      label_pixels += pixel != 0;
    }
  EXPECT_GT(label_pixels, 20);
}

// A catalogue of 7 sprites fills 7 cells; the other 33 have no sprite and
// no number: every pixel of them, label row included, stays black.
TEST(draw_page, cells_past_the_catalogue_stay_black_without_labels) {
  catalogue seven;
  std::string error;
  ASSERT_TRUE(parse_catalogue(other_game_catalogue, seven, error)) << error;
  ASSERT_EQ(seven.count(), 7);
  // Bytes 0xFF: every sprite is solid colour 15 of an all-white palette.
  const std::vector<uint8_t> image(other_game_image_size, 0xFF);
  const image_stream rom(image, stream_kind::memory);
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255)); // must be cleared
  sprite_canvas canvas;
  sprite_palette colours;
  draw_page(target.bitmap, rom.get(), 0, canvas, colours, seven);
  for (int number = 0; number < page_size; ++number) {
    const cell_position cell =
        locate_cell(0, number / page_columns, number % page_columns);
    int lit = 0, lit_label = 0;
    for (int y = cell.label_y; y < cell.label_y + cell_pitch_y; ++y)
      for (int x = cell.sprite_x; x < cell.sprite_x + cell_pitch_x; ++x) {
        const bool on = getpixel(target.bitmap, x, y) != 0;
        lit += on;
        lit_label += on && y < cell.sprite_y;
      }
    if (number < seven.count()) {
      EXPECT_GT(lit_label, 0) << "cell " << number << " has its number";
      EXPECT_GT(lit - lit_label, 0) << "cell " << number << " has its sprite";
    } else {
      EXPECT_EQ(lit, 0) << "cell " << number << " is not empty";
    }
  }
}

// One sprite of each format, 2x2 tiles of a sheet 16 wide, over random
// bytes: each pixel of each cell in its format's colours, its own
// palette's or the grey ramp of its format's colours.
TEST(draw_page, each_sprite_in_its_formats_colours) {
  std::vector<uint8_t> image = make_random_image(5, 0x20000);
  catalogue entries;
  entries.palettes = {0x400};
  for (const tile_format_facts &row : tile_format_table)
    entries.sprites.push_back(
        {0x1000u + 0x2000u * static_cast<uint32_t>(row.format), 2, 2, 0,
         row.format, 16});
  const image_stream rom(image, stream_kind::memory);
  for (const palette_choice choice :
       {palette_choice::as_catalogued(), palette_choice::grey()}) {
    screen_bitmap target;
    sprite_canvas canvas;
    sprite_palette colours;
    chosen_colours forced;
    const bool one =
        load_chosen_colours(rom.get(), entries.palettes, choice, forced);
    draw_page(target.bitmap, rom.get(), 0, canvas, colours, entries,
              one ? &forced : nullptr);
    for (const tile_format_facts &row : tile_format_table) {
      const int number = static_cast<int>(row.format);
      const cell_position cell = locate_cell(0, 0, number);
      sprite_canvas sprite;
      int w = 0, h = 0, palette = 0;
      load_sprite(rom.get(), number, sprite, w, h, palette, entries);
      // The palette as `colours` consecutive words from its offset.
      sprite_palette p{};
      for (int i = 1; i < row.colours; ++i) {
        const std::size_t at = static_cast<std::size_t>(0x400 + 2 * i);
        const int word = (image[at] | image[at + 1] << 8) & 0x7FFF;
        p.red[i] = (word & 31) << 3;
        p.green[i] = (word >> 5 & 31) << 3;
        p.blue[i] = (word >> 10) << 3;
        if (choice.is_grey())
          p.red[i] = p.green[i] = p.blue[i] = 256 * i / row.colours;
      }
      int wrong = 0, above = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const int i = sprite.pixels[y * 64 + x];
          above += i >= 16;
          wrong += getpixel(target.bitmap, cell.sprite_x + x,
                            cell.sprite_y + y) != colour_of(p, i);
        }
      EXPECT_EQ(wrong, 0) << row.name << " under "
                          << palette_choice_name(choice);
      if (row.colours == 256) { // random bytes name colours past 16
        EXPECT_GT(above, 100) << row.name;
      }
    }
  }
}

} // namespace
