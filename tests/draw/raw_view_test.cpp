#include "draw/raw_view.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "edit/demo_image.h"
#include "rom/rom_file.h"
#include "tests/support/allegro_env.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// The image read as the raw view must read it, without the decoders:
// catalogue offsets `shift` bytes after the file's (512 for a headerless
// file, whose missing header reads 0), 0xFF past the end.
struct plain_image {
  std::vector<uint8_t> bytes;
  long shift = 0;

  int byte(long offset) const {
    const long at = offset - shift;
    if (at < 0)
      return 0;
    return at < static_cast<long>(bytes.size())
               ? bytes[static_cast<std::size_t>(at)]
               : 0xFF;
  }
  // Colour index of pixel (x, y) of the tile at `tile`: planes 0 and 1 in
  // bytes 2y and 2y+1, planes 2 and 3 sixteen bytes on; bit 7 is x = 0.
  int index(long tile, int x, int y) const {
    const int bit = 7 - x;
    return (byte(tile + 2 * y) >> bit & 1) |
           (byte(tile + 2 * y + 1) >> bit & 1) << 1 |
           (byte(tile + 16 + 2 * y) >> bit & 1) << 2 |
           (byte(tile + 17 + 2 * y) >> bit & 1) << 3;
  }
  // Index i's screen colour under `palette`: the grey ramp, or the
  // BGR555 word i of the 32 bytes at that table entry; 0 black.
  int colour(int palette, int i) const {
    if (i == 0)
      return makecol16(0, 0, 0);
    if (palette == palette_grey)
      return makecol16(16 * i, 16 * i, 16 * i);
    const long at = builtin_palette_table()[static_cast<std::size_t>(palette)];
    const int word = byte(at + 2 * i) | byte(at + 2 * i + 1) << 8;
    return makecol16((word & 31) << 3, (word >> 5 & 31) << 3,
                     (word >> 10 & 31) << 3);
  }
};

struct raw_case {
  const char *name;
  long offset;
  int width, zoom, palette;
  bool headerless = false;
};

// The size of every image the cases read; its palettes lie at 0x302A0 on.
constexpr long image_size = 0x40000;

// clang-format off
const raw_case raw_cases[] = {
    {"unaligned, grey",                0x1003,            16, 2, palette_grey},
    {"one byte in, palette 3",         0x30201,           16, 2, 3},
    {"W 1 at zoom 1",                  0x20000,            1, 1, palette_grey},
    {"widest at zoom 1",               0x20005,           80, 1, 0},
    {"W 1 at zoom 2",                  0x11,               1, 2, 5},
    {"widest at zoom 2",               0x2000,            40, 2, palette_grey},
    {"W 1 at zoom 3",                  0x7,                1, 3, 1},
    {"widest at zoom 3",               0x3001F,           26, 3, 2},
    {"W 1 at zoom 4",                  0x100,              1, 4, palette_grey},
    {"widest at zoom 4",               0x30203,           20, 4, 4},
    {"the last screen, past the end",  image_size - 20001, 40, 2, 0},
    {"the last byte",                  image_size - 1,    16, 2, palette_grey},
    {"headerless: the header reads 0", 0x1F0,             16, 2, palette_grey, true},
};
// clang-format on

class raw_view_pixels : public testing::TestWithParam<raw_case> {};

TEST_P(raw_view_pixels, every_pixel_against_the_bytes) {
  const raw_case &c = GetParam();
  const plain_image image{make_random_image(31, image_size),
                          c.headerless ? copier_header_bytes : 0};
  const image_layout layout{c.headerless, image_size};
  FILE *rom = open_rom_memory(image.bytes.data(), layout);
  ASSERT_NE(rom, nullptr);
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255)); // must be cleared
  const raw_view_settings view{c.offset, c.width, c.zoom, c.palette};
  draw_raw_view(target.bitmap, rom, builtin_palette_table(), view);
  std::fclose(rom);

  const int side = 8 * c.zoom;
  const int rows = 464 / side; // floor(464 / 8Z)
  int wrong = 0;
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 640; ++x) {
      const int column = x / side, row = y / side;
      int want = makecol16(0, 0, 0); // right of and below the grid
      if (column < c.width && row < rows) {
        const long tile = c.offset + 32L * (row * c.width + column);
        want = image.colour(
            c.palette, image.index(tile, x % side / c.zoom, y % side / c.zoom));
      }
      if (getpixel(target.bitmap, x, y) != want && ++wrong < 5)
        ADD_FAILURE() << c.name << ": pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0) << c.name;
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468, raw_status_text(view, -1)))
      << c.name;
  EXPECT_EQ(getpixel(target.bitmap, 639, 479), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(cases, raw_view_pixels, testing::ValuesIn(raw_cases),
                         [](const testing::TestParamInfo<raw_case> &param) {
                           std::string name;
                           for (const char ch : std::string(param.param.name))
                             name +=
                                 std::isalnum(static_cast<unsigned char>(ch))
                                     ? ch
                                     : '_';
                           return name;
                         });

TEST(raw_view, the_last_screen_shows_colour_15_past_the_end) {
  // Independent of the reader above: a tile wholly past the end is all
  // 0xFF, so every pixel is index 15, (240, 240, 240) on the grey ramp.
  const std::vector<uint8_t> bytes(4096, 0);
  const image_layout layout{false, 4096};
  FILE *rom = open_rom_memory(bytes.data(), layout);
  screen_bitmap target;
  draw_raw_view(target.bitmap, rom, builtin_palette_table(),
                {4096 - 32, 16, 2, palette_grey});
  std::fclose(rom);
  EXPECT_EQ(getpixel(target.bitmap, 0, 0), 0); // the last tile: zeros
  EXPECT_EQ(getpixel(target.bitmap, 16, 0), makecol16(240, 240, 240));
  EXPECT_EQ(getpixel(target.bitmap, 16 * 16 - 1, 463 - 15),
            makecol16(240, 240, 240));
}

// An empty image has no byte to read: no tile at all, not tiles of 0xFF.
TEST(raw_view, an_empty_image_is_a_black_grid_and_says_so) {
  const std::vector<uint8_t> none;
  FILE *rom = open_rom_memory(none.data(), {false, 0});
  ASSERT_NE(rom, nullptr);
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255));
  raw_view_settings view{0, 16, 2, palette_grey};
  view.image_empty = true;
  draw_raw_view(target.bitmap, rom, builtin_palette_table(), view, 0);
  std::fclose(rom);
  int lit = 0;
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 640; ++x)
      lit += getpixel(target.bitmap, x, y) != 0;
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(raw_status_text(view, 0), "empty image  width 16  zoom 2  grey");
  EXPECT_TRUE(
      shows_text(target.bitmap, 0, 468, "empty image  width 16  zoom 2  grey"));
  EXPECT_EQ(raw_tile_at(view, 0, 0), -1) << "no tile under the pointer";
}

TEST(raw_view, the_status_line_names_the_settings_and_the_tile) {
  EXPECT_EQ(raw_status_text({0x110200, 4, 2, palette_grey}, -1),
            "offset 0x110200  width 4  zoom 2  grey");
  EXPECT_EQ(raw_status_text({0x3, 80, 1, 5}, 0x1A3),
            "offset 0x000003  width 80  zoom 1  palette 5  tile 0x0001A3");
  EXPECT_EQ(format_raw_offset(0x4000000), "0x4000000");
  // Under a mapping, each offset with its SNES address.
  raw_view_settings mapped{0x110200, 4, 2, palette_grey};
  mapped.mapping.kind = mapping_kind::lorom;
  mapped.mapping.fastrom = true;
  EXPECT_EQ(raw_status_text(mapped, 0x110220),
            "offset 0x110200  $A2:8000  width 4  zoom 2  grey  tile 0x110220  "
            "$A2:8020");
  EXPECT_EQ(raw_status_text(mapped, 0x100), // in the copier header: none
            "offset 0x110200  $A2:8000  width 4  zoom 2  grey  tile 0x000100");

  const std::vector<uint8_t> bytes(4096, 0);
  FILE *rom = open_rom_memory(bytes.data(), {false, 4096});
  screen_bitmap target;
  const raw_view_settings view{0x20, 8, 3, 1};
  draw_raw_view(target.bitmap, rom, builtin_palette_table(), view, 0x80);
  std::fclose(rom);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x000020  width 8  zoom 3  palette 1  tile "
                         "0x000080"));
  // The status line alone, for a new tile under the pointer.
  draw_raw_status(target.bitmap, view, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468, raw_status_text(view, -1)));
  EXPECT_EQ(getpixel(target.bitmap, 8 * 50, 470), 0); // the old tail cleared
}

TEST(raw_view, rows_and_widths_at_each_zoom) {
  // floor(464 / 8Z) rows; 80 / Z tiles a row at most.
  const int rows[] = {58, 29, 19, 14}, widest[] = {80, 40, 26, 20};
  for (int z = 1; z <= 4; ++z) {
    EXPECT_EQ(raw_rows(z), rows[z - 1]) << z;
    EXPECT_EQ(raw_widest(z), widest[z - 1]) << z;
  }
}

struct hover_case {
  int x, y;
  long tile; // -1: none
};

TEST(raw_view, the_tile_under_a_pixel) {
  const raw_view_settings view{0x1001, 5, 3, palette_grey}; // 24-pixel tiles
  // clang-format off
  const hover_case cases[] = {
      {  0,   0, 0x1001},
      { 23,  23, 0x1001},
      { 24,   0, 0x1001 + 32},
      {119,   0, 0x1001 + 4 * 32},     // the last column
      {120,   0, -1},                  // right of the grid
      {  0,  24, 0x1001 + 5 * 32},     // the next row: W tiles on
      { 30, 455, 0x1001 + (18 * 5 + 1) * 32},
      { 30, 456, -1},                  // below the 19th row, above 464
      {  0, 470, -1},                  // the status line
      { -1,  -1, -1},                  // no pointer
      {640,   0, -1},
  };
  // clang-format on
  for (const hover_case &c : cases)
    EXPECT_EQ(raw_tile_at(view, c.x, c.y), c.tile) << c.x << "," << c.y;
}

} // namespace
