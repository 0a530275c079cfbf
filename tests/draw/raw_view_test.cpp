#include "draw/raw_view.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "edit/demo_image.h"
#include "files/palette_file.h"
#include "pack/pack.h"
#include "rom/rom_file.h"
#include "tests/support/allegro_env.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

constexpr palette_choice pal(int number) {
  return palette_choice::number(number);
}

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
  int colour(palette_choice palette, int i) const {
    if (i == 0)
      return makecol16(0, 0, 0);
    if (palette.is_grey())
      return makecol16(16 * i, 16 * i, 16 * i);
    const long at =
        builtin_catalogue()
            .palettes[static_cast<std::size_t>(palette.palette_number())];
    const int word = byte(at + 2 * i) | byte(at + 2 * i + 1) << 8;
    return makecol16((word & 31) << 3, (word >> 5 & 31) << 3,
                     (word >> 10 & 31) << 3);
  }
};

struct raw_case {
  const char *name;
  long offset;
  int width, zoom;
  palette_choice palette;
  bool headerless = false;
};

// The size of every image the cases read; its palettes lie at 0x302A0 on.
constexpr long image_size = 0x40000;

// clang-format off
const raw_case raw_cases[] = {
    {"unaligned, grey",                0x1003,            16, 2, palette_choice::grey()},
    {"one byte in, palette 3",         0x30201,           16, 2, palette_choice::number(3)},
    {"W 1 at zoom 1",                  0x20000,            1, 1, palette_choice::grey()},
    {"widest at zoom 1",               0x20005,           80, 1, palette_choice::number(0)},
    {"W 1 at zoom 2",                  0x11,               1, 2, palette_choice::number(5)},
    {"widest at zoom 2",               0x2000,            40, 2, palette_choice::grey()},
    {"W 1 at zoom 3",                  0x7,                1, 3, palette_choice::number(1)},
    {"widest at zoom 3",               0x3001F,           26, 3, palette_choice::number(2)},
    {"W 1 at zoom 4",                  0x100,              1, 4, palette_choice::grey()},
    {"widest at zoom 4",               0x30203,           20, 4, palette_choice::number(4)},
    {"the last screen, past the end",  image_size - 20001, 40, 2, palette_choice::number(0)},
    {"the last byte",                  image_size - 1,    16, 2, palette_choice::grey()},
    {"headerless: the header reads 0", 0x1F0,             16, 2, palette_choice::grey(), true},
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
  draw_raw_view(target.bitmap, rom, builtin_catalogue().palettes, view);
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
  draw_raw_view(target.bitmap, rom, builtin_catalogue().palettes,
                {4096 - 32, 16, 2, palette_choice::grey()});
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
  raw_view_settings view{0, 16, 2, palette_choice::grey()};
  view.image_empty = true;
  draw_raw_view(target.bitmap, rom, builtin_catalogue().palettes, view, 0);
  std::fclose(rom);
  int lit = 0;
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 640; ++x)
      lit += getpixel(target.bitmap, x, y) != 0;
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(raw_status_text(view, 0),
            "empty image  width 16  zoom 2  4bpp  grey");
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "empty image  width 16  zoom 2  4bpp  grey"));
  EXPECT_EQ(raw_tile_at(view, 0, 0), -1) << "no tile under the pointer";
}

TEST(raw_view, the_status_line_names_the_settings_and_the_tile) {
  EXPECT_EQ(raw_status_text({0x110200, 4, 2, palette_choice::grey()}, -1),
            "offset 0x110200  width 4  zoom 2  4bpp  grey");
  EXPECT_EQ(
      raw_status_text({0x3, 80, 1, pal(5)}, 0x1A3),
      "offset 0x000003  width 80  zoom 1  4bpp  palette 5  tile 0x0001A3");
  EXPECT_EQ(format_offset(0x4000000), "0x4000000");
  // Under a mapping, each offset with its SNES address.
  raw_view_settings mapped{0x110200, 4, 2, palette_choice::grey()};
  mapped.mapping.kind = mapping_kind::lorom;
  mapped.mapping.fastrom = true;
  EXPECT_EQ(raw_status_text(mapped, 0x110220),
            "offset 0x110200  $A2:8000  width 4  zoom 2  4bpp  grey  tile "
            "0x110220  $A2:8020");
  EXPECT_EQ(raw_status_text(mapped, 0x100), // in the copier header: none
            "offset 0x110200  $A2:8000  width 4  zoom 2  4bpp  grey  tile "
            "0x000100");

  const std::vector<uint8_t> bytes(4096, 0);
  FILE *rom = open_rom_memory(bytes.data(), {false, 4096});
  screen_bitmap target;
  const raw_view_settings view{0x20, 8, 3, pal(1)};
  draw_raw_view(target.bitmap, rom, builtin_catalogue().palettes, view, 0x80);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x000020  width 8  zoom 3  4bpp  palette 1  "
                         "tile 0x000080"));
  // The status line alone, for a new tile under the pointer.
  draw_raw_status(target.bitmap, rom, view, -1);
  std::fclose(rom);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468, raw_status_text(view, -1)));
  EXPECT_EQ(getpixel(target.bitmap, 8 * 50, 470), 0); // the old tail cleared
}

struct hover_case {
  int x, y;
  long tile; // or word; -1: none
};

// Colour index of pixel (x, y) of the tile at `tile` in `format`, read
// from the bytes as the console's layouts give them: plane p of row y is
// bit 7-x of byte 2y (p 0), 2y+1 (p 1), 16+2y, 17+2y (p 2, 3; 3bpp: plane
// 2 at 16+y), 32+2y, 33+2y, 48+2y, 49+2y (p 4..7); Mode 7 one byte a pixel.
int index_in(const plain_image &image, tile_format format, long tile, int x,
             int y) {
  if (format == tile_format::mode7)
    return image.byte(tile + 8 * y + x);
  const int planes = facts_of(format).planes;
  int index = 0;
  for (int p = 0; p < planes; ++p) {
    const long at = format == tile_format::bpp3 && p == 2
                        ? tile + 16 + y
                        : tile + 16 * (p / 2) + 2 * y + p % 2;
    index |= (image.byte(at) >> (7 - x) & 1) << p;
  }
  return index;
}

// A GIMP palette file of `count` colours, colour i (i, 255 - i, 7i mod 256).
std::string gpl_of(int count) {
  std::string text = "GIMP Palette\nName: test\n";
  for (int i = 0; i < count; ++i)
    text += std::to_string(i) + " " + std::to_string(255 - i) + " " +
            std::to_string(7 * i % 256) + "\tcolour\n";
  return text;
}

struct format_case {
  tile_format format;
  palette_choice palette; // of the table (6), then the file's, or the words
                          // at palette_offset
  long palette_offset = 0;
};

// Each format under grey, a table palette, the words at an offset and a
// palette file's: every pixel against index_in and the colours as the
// palette's layout gives them.
TEST(raw_view, every_format_and_palette_against_the_bytes) {
  const plain_image image{make_random_image(41, image_size), 0};
  FILE *rom = open_rom_memory(image.bytes.data(), {false, image_size});
  ASSERT_NE(rom, nullptr);
  palette_file_colours file;
  std::string error;
  const std::string gpl = gpl_of(40); // palettes 6, 7 and 8 (8 colours)
  ASSERT_TRUE(parse_palette_file({gpl.begin(), gpl.end()}, file, error))
      << error;
  const palette_table builtin = builtin_catalogue().palettes;
  const raw_palettes palettes(builtin, file);
  const int table = static_cast<int>(palettes.table.size());
  // clang-format off
  const format_case cases[] = {
      {tile_format::bpp2,  palette_choice::grey()}, {tile_format::bpp3, palette_choice::grey()},
      {tile_format::bpp4,  palette_choice::grey()}, {tile_format::bpp8, palette_choice::grey()},
      {tile_format::mode7, palette_choice::grey()}, {tile_format::bpp2, pal(3)},
      {tile_format::bpp3,  pal(4)},       {tile_format::bpp8, pal(1)},
      {tile_format::mode7, palette_choice::at_offset(), 0x1235},
      {tile_format::bpp8,  palette_choice::at_offset(), image_size - 100}, // runs past the end
      {tile_format::bpp4,  pal(table + 1)}, {tile_format::bpp3, pal(table + 2)},
      {tile_format::bpp8,  pal(table)},        // 40 colours of the file, black on
  };
  // clang-format on
  for (const format_case &c : cases) {
    raw_view_settings view{0x2003, 20, 2, c.palette};
    view.format = c.format;
    view.palette_offset = c.palette_offset;
    const int n = facts_of(c.format).colours;
    std::vector<int> colour(static_cast<std::size_t>(n), makecol16(0, 0, 0));
    for (std::size_t i = 1; i < colour.size(); ++i) {
      int word = -1;
      const int g = 256 * static_cast<int>(i) / n;
      if (c.palette == palette_choice::grey()) {
        colour[i] = makecol16(g, g, g);
      } else if (c.palette.palette_number() >= table) {
        const int k =
            16 * (c.palette.palette_number() - table) + static_cast<int>(i);
        if (k < 40)
          colour[i] = makecol16(k, 255 - k, 7 * k % 256);
      } else {
        const long at = c.palette == palette_choice::at_offset()
                            ? c.palette_offset
                            : palettes.table[static_cast<std::size_t>(
                                  c.palette.palette_number())];
        const long w = at + 2 * static_cast<long>(i);
        word = image.byte(w) | image.byte(w + 1) << 8;
        colour[i] = makecol16((word & 31) << 3, (word >> 5 & 31) << 3,
                              (word >> 10 & 31) << 3);
      }
    }
    screen_bitmap target;
    draw_raw_view(target.bitmap, rom, palettes, view);
    const int side = 16, bytes = facts_of(c.format).bytes;
    int wrong = 0;
    for (int y = 0; y < 464; ++y)
      for (int x = 0; x < 640; ++x) {
        const int column = x / side, row = y / side;
        int want = makecol16(0, 0, 0);
        if (column < 20 && row < 29)
          want = colour[static_cast<std::size_t>(
              index_in(image, c.format, 0x2003 + bytes * (row * 20L + column),
                       x % side / 2, y % side / 2))];
        if (getpixel(target.bitmap, x, y) != want && ++wrong < 3)
          ADD_FAILURE() << facts_of(c.format).name << " palette "
                        << palette_choice_name(c.palette) << ": pixel " << x
                        << "," << y;
      }
    EXPECT_EQ(wrong, 0) << facts_of(c.format).name << " "
                        << palette_choice_name(c.palette);
    EXPECT_TRUE(shows_text(target.bitmap, 0, 468, raw_status_text(view, -1)));
  }
  std::fclose(rom);
}

TEST(raw_view, the_grey_ramp_of_each_format) {
  const std::vector<uint8_t> none;
  FILE *rom = open_rom_memory(none.data(), {false, 0});
  // 256 i / n: 2bpp's four greys, 16 i for 4bpp, i itself for 256.
  const std::pair<tile_format, std::vector<int>> ramps[] = {
      {tile_format::bpp2, {0, 64, 128, 192}},
      {tile_format::bpp3, {0, 32, 64, 96, 128, 160, 192, 224}},
      {tile_format::bpp4,
       {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224,
        240}},
  };
  for (const auto &[format, greys] : ramps) {
    raw_view_settings view;
    view.format = format;
    const std::vector<rgb_colour> colours =
        raw_view_colours(rom, builtin_catalogue().palettes, view);
    ASSERT_EQ(colours.size(), greys.size());
    for (std::size_t i = 0; i < greys.size(); ++i)
      EXPECT_EQ(colours[i].r, greys[i]) << facts_of(format).name << " " << i;
  }
  raw_view_settings view;
  view.format = tile_format::mode7;
  const std::vector<rgb_colour> all =
      raw_view_colours(rom, builtin_catalogue().palettes, view);
  ASSERT_EQ(all.size(), 256u);
  EXPECT_EQ(all[1].g, 1);
  EXPECT_EQ(all[255].b, 255);
  std::fclose(rom);
}

// The colour view: 16 swatches a row of the words from O; bit 15 framed.
TEST(raw_view, the_colour_view_draws_each_word_as_a_swatch) {
  std::vector<uint8_t> bytes(0x1000, 0);
  const long o = 0x101; // any byte: the words need not be even
  const auto put = [&](int k, uint16_t word) {
    bytes[static_cast<std::size_t>(o + 2 * k)] = static_cast<uint8_t>(word);
    bytes[static_cast<std::size_t>(o + 2 * k + 1)] =
        static_cast<uint8_t>(word >> 8);
  };
  put(0, 0x001F);   // red
  put(1, 0x03E0);   // green
  put(17, 0x7C00);  // blue, row 1 column 1
  put(18, 0x801F);  // red with bit 15: framed
  put(303, 0x7FFF); // the last swatch, row 18 column 15
  FILE *rom = open_rom_memory(bytes.data(), {false, 0x1000});
  raw_view_settings view{o, 16, 2, palette_choice::grey()};
  view.colours = true;
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255));
  draw_raw_view(target.bitmap, rom, builtin_catalogue().palettes, view,
                o + 2 * 18);
  std::fclose(rom);
  const int red = makecol16(248, 0, 0), white = makecol16(255, 255, 255),
            black = makecol16(0, 0, 0);
  const auto at = [&](int x, int y) { return getpixel(target.bitmap, x, y); };
  EXPECT_EQ(at(0, 0), red);
  EXPECT_EQ(at(31, 15), red);
  EXPECT_EQ(at(32, 0), black); // the gap right of a swatch
  EXPECT_EQ(at(0, 16), black); // and below it
  EXPECT_EQ(at(40, 0), makecol16(0, 248, 0));
  EXPECT_EQ(at(71, 15), makecol16(0, 248, 0));
  EXPECT_EQ(at(80, 0), black); // word 2: 0x0000
  EXPECT_EQ(at(40, 24), makecol16(0, 0, 248));
  // Word 18: a white edge, its colour inside as if bit 15 were clear.
  for (const auto &[x, y] :
       {std::pair{80, 24}, {111, 24}, {80, 39}, {111, 39}, {95, 24}, {80, 30}})
    EXPECT_EQ(at(x, y), white) << x << "," << y;
  EXPECT_EQ(at(81, 25), red);
  EXPECT_EQ(at(110, 38), red);
  EXPECT_EQ(at(600, 432), makecol16(248, 248, 248)); // word 303
  EXPECT_EQ(at(600, 456), black);                    // below the 19th row
  EXPECT_EQ(at(639, 463), black);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x000101  colours  4bpp  grey  $801F "
                         "(31,0,0)"));
}

TEST(raw_view, the_colour_views_status_line_and_the_word_under_a_pixel) {
  raw_view_settings view{0x110200, 4, 2, palette_choice::grey()};
  view.colours = true;
  EXPECT_EQ(raw_status_text(view, 0x110202, 0x7FFF),
            "offset 0x110200  colours  4bpp  grey  $7FFF (31,31,31)");
  EXPECT_EQ(raw_status_text(view, 0x110202, 0x1234),
            "offset 0x110200  colours  4bpp  grey  $1234 (20,17,4)");
  EXPECT_EQ(raw_status_text(view, -1), "offset 0x110200  colours  4bpp  grey");
  view.palette = palette_choice::at_offset();
  view.palette_offset = 0x123456;
  view.format = tile_format::bpp2;
  EXPECT_EQ(raw_status_text(view, -1),
            "offset 0x110200  colours  2bpp  palette at 0x123456");
  view.colours = false;
  EXPECT_EQ(raw_status_text(view, 0x110210),
            "offset 0x110200  width 4  zoom 2  2bpp  palette at 0x123456  "
            "tile 0x110210");
  view.colours = true;
  // clang-format off
  const hover_case cases[] = {
      {  0,   0, 0x110200},
      { 31,  15, 0x110200},
      { 32,   0, -1},              // the gap between swatches
      { 40,   0, 0x110202},
      {  0,  16, -1},
      {  0,  24, 0x110200 + 32},   // the next row: 16 words on
      {639,   0, -1},              // right of the 16th swatch: 600..631
      {631, 447, 0x110200 + 2 * 303},
      {  0, 456, -1},              // below the 19th row
      { -1,   5, -1},
  };
  // clang-format on
  for (const hover_case &c : cases) {
    EXPECT_EQ(raw_word_at(view, c.x, c.y), c.tile) << c.x << "," << c.y;
    EXPECT_EQ(raw_item_at(view, c.x, c.y), c.tile) << c.x << "," << c.y;
  }
}

TEST(raw_view, rows_and_widths_at_each_zoom) {
  // floor(464 / 8Z) rows; 80 / Z tiles a row at most.
  const int rows[] = {58, 29, 19, 14}, widest[] = {80, 40, 26, 20};
  for (int z = 1; z <= 4; ++z) {
    EXPECT_EQ(raw_rows(z), rows[z - 1]) << z;
    EXPECT_EQ(raw_widest(z), widest[z - 1]) << z;
  }
}

TEST(raw_view, the_tile_under_a_pixel) {
  const raw_view_settings view{0x1001, 5, 3,
                               palette_choice::grey()}; // 24-pixel tiles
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

// Two 2bpp tiles as pictures, a colour index a pixel: asymmetric, so that
// a flip, a swap or a shift shows.
const char *const block_pictures[2][8] = {
    {"33000000", "30300000", "30030000", "30003000", "12222000", "10000000",
     "10000000", "10000000"},
    {"00000001", "00000012", "00000123", "00001230", "00012300", "00000000",
     "00000000", "33333330"}};

// The unpacked bytes of a block: the two pictures 20 times over in 2bpp,
// then four colour words: 0, 0x001F (red), 0x7C00 (blue), 0x7FFF (white).
std::vector<uint8_t> block_bytes() {
  std::vector<uint8_t> bytes;
  for (int n = 0; n < 40; ++n) {
    uint8_t indices[tile_pixel_count];
    for (int i = 0; i < tile_pixel_count; ++i)
      indices[i] =
          static_cast<uint8_t>(block_pictures[n % 2][i / 8][i % 8] - '0');
    uint8_t tile[16];
    encode_tile_pixels(tile_format::bpp2, indices, tile);
    bytes.insert(bytes.end(), tile, tile + 16);
  }
  for (const int b : {0x00, 0x00, 0x1F, 0x00, 0x00, 0x7C, 0xFF, 0x7F})
    bytes.push_back(static_cast<uint8_t>(b));
  return bytes;
}

// Grey index i of four: 256 i / 4.
int grey4(int i) { return makecol16(64 * i, 64 * i, 64 * i); }

// Every pixel of tile `k` of a view at zoom 2, `width` tiles a row, is
// picture `picture`'s under `colour`.
int wrong_pixels(BITMAP *target, int k, int width, int picture,
                 const std::vector<int> &colour) {
  int wrong = 0;
  const int x0 = k % width * 16, y0 = k / width * 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      wrong += getpixel(target, x0 + x, y0 + y) !=
               colour[static_cast<std::size_t>(
                   block_pictures[picture][y / 2][x / 2] - '0')];
  return wrong;
}

// A block packed by the packer, at an odd offset among random bytes: x's
// view shows its unpacked tiles, moves within them, reads 0xFF past their
// end, takes a palette from the block's words or the image's table, and
// says where it is.
TEST(raw_view, a_block_unpacked_shows_its_bytes) {
  const std::vector<uint8_t> unpacked = block_bytes();
  std::vector<uint8_t> packed;
  std::string error;
  ASSERT_TRUE(pack_block(compression::lz2, unpacked.data(), unpacked.size(),
                         packed, error))
      << error;
  std::vector<uint8_t> bytes = make_random_image(7, image_size);
  constexpr long at = 0x1003;
  std::copy(packed.begin(), packed.end(), bytes.begin() + at);
  FILE *rom = open_rom_memory(bytes.data(), {false, image_size});
  ASSERT_NE(rom, nullptr);
  unpacked_block block;
  std::string reason;
  ASSERT_TRUE(unpack_raw_block(rom, image_size, compression::lz2, at, {}, block,
                               reason))
      << reason;
  EXPECT_EQ(block.bytes, unpacked);
  EXPECT_EQ(block.packed_length, packed.size());

  raw_view_settings packed_view{at, 2, 2, palette_choice::grey()};
  packed_view.format = tile_format::bpp2;
  packed_view.packing = compression::lz2;
  raw_view_settings view = raw_block_view(packed_view, compression::lz2, block);
  EXPECT_EQ(view.offset, 0);
  EXPECT_EQ(view.block.at, at);
  screen_bitmap target;
  const raw_bytes shown(rom, &block.bytes);
  draw_raw_view(target.bitmap, shown, builtin_catalogue().palettes, view);
  const std::vector<int> grey = {grey4(0), grey4(1), grey4(2), grey4(3)};
  EXPECT_EQ(wrong_pixels(target.bitmap, 0, 2, 0, grey), 0);
  EXPECT_EQ(wrong_pixels(target.bitmap, 1, 2, 1, grey), 0);
  EXPECT_EQ(wrong_pixels(target.bitmap, 39, 2, 1, grey), 0);
  // Past the words at the end, 0xFF: index 3 throughout.
  EXPECT_EQ(getpixel(target.bitmap, 16 + 15, 21 * 16 + 15), grey4(3));
  const std::string status =
      "lz2 block at 0x001003: " + std::to_string(packed.size()) +
      " -> 648  +0x0000  width 2  zoom 2  2bpp  grey";
  EXPECT_EQ(raw_status_text(view, -1), status);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468, status));

  // A tile on within the block, under the words at +0x0280 (u taken
  // there): index 1 red, 2 blue, 3 white; then palette 1 of the table,
  // which the image holds.
  view.offset = 16;
  view.palette = palette_choice::at_offset();
  view.palette_offset = 0x280;
  view.palette_in_block = true;
  draw_raw_view(target.bitmap, shown, builtin_catalogue().palettes, view,
                16 + 32);
  const int black = makecol16(0, 0, 0), white = makecol16(248, 248, 248);
  EXPECT_EQ(
      wrong_pixels(target.bitmap, 0, 2, 1,
                   {black, makecol16(248, 0, 0), makecol16(0, 0, 248), white}),
      0);
  // Too long for one line of 80: broken at a gap onto a second.
  const std::string first =
      "lz2 block at 0x001003: " + std::to_string(packed.size()) +
      " -> 648  +0x0010  width 2  zoom 2  2bpp";
  const std::string second = "palette at +0x0280  tile +0x0030";
  EXPECT_EQ(raw_status_lines(raw_status_text(view, 16 + 32)),
            (std::vector<std::string>{first, second}));
  EXPECT_TRUE(shows_text(target.bitmap, 0, 464, first));
  EXPECT_TRUE(shows_text(target.bitmap, 0, 472, second));
  // Under a mapping the block's start has its SNES address (cartridge
  // 0x0E03, lorom $00:8E03) and the offsets within it none; the break
  // still falls between fields.
  raw_view_settings mapped = view;
  mapped.mapping.kind = mapping_kind::lorom;
  EXPECT_EQ(raw_status_lines(raw_status_text(mapped, 16 + 32)),
            (std::vector<std::string>{"lz2 block at 0x001003 ($00:8E03): " +
                                          std::to_string(packed.size()) +
                                          " -> 648  +0x0010  width 2  zoom 2  "
                                          "2bpp",
                                      second}));
  view.palette = pal(1);
  view.palette_in_block = false;
  draw_raw_view(target.bitmap, shown, builtin_catalogue().palettes, view);
  const plain_image image{bytes, 0};
  std::vector<int> table(4);
  for (int i = 0; i < 4; ++i)
    table[static_cast<std::size_t>(i)] = image.colour(pal(1), i);
  EXPECT_EQ(wrong_pixels(target.bitmap, 0, 2, 1, table), 0);
  std::fclose(rom);
}

// x's reasons: a copy from bytes not yet written (where that command
// starts), and a block the image's end cuts short; the k choice shown.
TEST(raw_view, a_block_that_does_not_unpack_says_why) {
  std::vector<uint8_t> bytes(0x200, 0);
  // lz2 at 0x100: a literal of 2, then a copy of 1 from 0x0010.
  const uint8_t bad[] = {0x01, 0xAA, 0xBB, 0x80, 0x00, 0x10, 0xFF};
  std::copy(std::begin(bad), std::end(bad), bytes.begin() + 0x100);
  // lz1 at 0x1FE: a literal of 4 whose bytes the end cuts.
  bytes[0x1FE] = 0x03;
  FILE *rom = open_rom_memory(bytes.data(), {false, 0x200});
  unpacked_block block;
  std::string reason;
  EXPECT_FALSE(
      unpack_raw_block(rom, 0x200, compression::lz2, 0x100, {}, block, reason));
  EXPECT_EQ(reason, "lz2 block at 0x000100 does not unpack: copy from "
                    "0x0010, beyond the 0x0002 bytes written, at 0x000103");
  EXPECT_FALSE(
      unpack_raw_block(rom, 0x200, compression::lz1, 0x1FE, {}, block, reason));
  EXPECT_EQ(
      reason.rfind("lz1 block at 0x0001FE does not unpack: input ends", 0), 0u)
      << reason;
  std::fclose(rom);

  raw_view_settings view{0x100, 16, 2, palette_choice::grey()};
  view.packing = compression::hal;
  EXPECT_EQ(raw_status_text(view, 0x120),
            "offset 0x000100  width 16  zoom 2  4bpp  grey  x: hal  tile "
            "0x000120");
}

// The one line of a block that does not unpack, the viewer's and export
// unpack's: its place with its address where the mapping gives one.
TEST(raw_view, an_unpack_fault_names_the_block_and_the_command) {
  snes_mapping lorom;
  lorom.kind = mapping_kind::lorom;
  const unpack_error error{3, "input ends inside a command"};
  EXPECT_EQ(unpack_fault_text(compression::hal, 0x8200, lorom, error),
            "hal block at 0x008200 ($01:8000) does not unpack: input ends "
            "inside a command, at 0x008203");
  EXPECT_EQ(unpack_fault_text(compression::hal, 0x8200, {}, error),
            "hal block at 0x008200 does not unpack: input ends inside a "
            "command, at 0x008203");
}

// Where a status too long for 80 columns breaks: at the last gap between
// fields, else the last space, else at 80.
TEST(raw_view, a_long_status_line_takes_two) {
  const std::string eighty(80, 'a'), fields = std::string(70, 'b') + "  c d";
  const std::string words =
      std::string(75, 'w') + " x y  " + std::string(10, 'z');
  struct line_case {
    std::string text;
    std::vector<std::string> lines;
  };
  const line_case cases[] = {
      {eighty, {eighty}},
      {fields + "  " + std::string(10, 'e'), {fields, std::string(10, 'e')}},
      {std::string(78, 'm') + " n" + std::string(5, 'o'),
       {std::string(78, 'm'), "n" + std::string(5, 'o')}},
      {eighty + "tail", {eighty, "tail"}},
      {words, {std::string(75, 'w') + " x y", std::string(10, 'z')}},
  };
  for (const line_case &c : cases)
    EXPECT_EQ(raw_status_lines(c.text), c.lines) << c.text;
}

} // namespace
