#include "draw/inspector.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "edit/blocks.h"
#include "edit/demo_image.h"
#include "files/catalogue_file.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "tests/support/allegro_env.h"
#include "tests/support/packed_image.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Initialising this constant registers the environment ahead of the tests. GoogleTest takes
// ownership of the object, so nothing here may delete it.
const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

TEST(inspector_layout, the_largest_whole_factor_that_fits) {
  EXPECT_EQ(inspector_scale(64, 80), 5); // 384 / 64 = 6, 448 / 80 = 5
  // Each axis is divided in whole numbers and the smaller result wins: 384 / 16 = 24 across, 448 /
  // 16 = 28 down.
  EXPECT_EQ(inspector_scale(16, 16), 24);
  EXPECT_EQ(inspector_scale(8, 80), 5);
  EXPECT_EQ(inspector_scale(64, 8), 6);
  // 384 / 1000 is 0 in whole numbers, and a factor of 0 would leave no picture.
  EXPECT_EQ(inspector_scale(1000, 1000), 1); // never below 1
}

// The arguments are start, length and file size. A range from 100 of length 64 ends at 164, so a
// file of 130 bytes lacks 34 of them. The result never exceeds the length: with size 0 it is 64,
// not 164.
TEST(inspector_layout, bytes_past_the_end) {
  EXPECT_EQ(bytes_past_end(100, 64, 1000), 0);
  EXPECT_EQ(bytes_past_end(100, 64, 164), 0);
  EXPECT_EQ(bytes_past_end(100, 64, 130), 34);
  EXPECT_EQ(bytes_past_end(100, 64, 100), 64);
  EXPECT_EQ(bytes_past_end(100, 64, 0), 64);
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
                 builtin_catalogue());

  sprite_canvas sprite;
  sprite_palette p;
  int w = 0, h = 0, palette = 0;
  load_sprite(rom.get(), number, sprite, w, h, palette, builtin_catalogue());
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

// Sprite 18 is 8x10 tiles and gets factor 5, sprite 1104 is 2x2 and gets 24, and 0 is 4x6 and gets
// 9. 1143 is the catalogue's last number.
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
                 builtin_catalogue());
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

TEST(draw_inspector, offsets_are_the_catalogues_and_the_end_is_counted) {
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
                 builtin_catalogue());
  const std::string length = ", " + std::to_string(bytes) + " bytes";
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + pitch, "offset 0x110200" + length));
  EXPECT_TRUE(shows_text(target.bitmap, x, y + 4 * pitch,
                         std::to_string(bytes - 40) + " bytes past the end"));
  // A headerless image shows the same catalogue offset, as the raw view,
  // check and relocate do, though it lies 512 bytes earlier in the file;
  // the file holds 512 bytes more of the sprite.
  const image_layout headerless{true, static_cast<long>(0x110200 + 40)};
  draw_inspector(target.bitmap, {rom.get(), headerless}, 0, canvas, colours,
                 builtin_catalogue());
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + pitch, "offset 0x110200" + length));
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + 4 * pitch,
                 std::to_string(bytes - 40 - 512) + " bytes past the end"));
  const std::string size = std::to_string(e.width_tiles) + "x" +
                           std::to_string(e.height_tiles) + " tiles, " +
                           std::to_string(e.width_tiles * 8) + "x" +
                           std::to_string(e.height_tiles * 8) + " pixels";
  EXPECT_TRUE(shows_text(target.bitmap, x, y + 2 * pitch, size));
  // Under a mapping, the SNES address below the offset; the lines after
  // it move down one.
  image_layout mapped{false, static_cast<long>(0x110200 + 40)};
  mapped.mapping.kind = mapping_kind::lorom;
  mapped.mapping.fastrom = true;
  draw_inspector(target.bitmap, {rom.get(), mapped}, 0, canvas, colours,
                 builtin_catalogue());
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + 2 * pitch, "SNES address $A2:8000"));
  EXPECT_TRUE(shows_text(target.bitmap, x, y + 3 * pitch, size));
  EXPECT_TRUE(shows_text(target.bitmap, x, y + 5 * pitch,
                         std::to_string(bytes - 40) + " bytes past the end"));
}

TEST(draw_inspector, a_number_past_the_catalogue_draws_only_the_clear) {
  const image_stream rom(make_random_image(9, 4096), stream_kind::file);
  screen_bitmap target;
  clear_to_color(target.bitmap, makecol16(255, 0, 255));
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, rom.view(), 1144, canvas, colours,
                 builtin_catalogue());
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 7)
      ASSERT_EQ(getpixel(target.bitmap, x, y), 0) << x << "," << y;
}

} // namespace

namespace {

// The sprite under each palette of a table of ten, the six built-in ones
// and four more at unaligned offsets: as many as fit beside the swatches,
// each framed, white for the sprite's own palette, under its number.
class inspector_palette_row : public testing::TestWithParam<int> {};

TEST_P(inspector_palette_row, the_sprite_under_each_palette_that_fits) {
  const int number = GetParam();
  const image_stream rom(make_random_image(12, demo_image_size),
                         stream_kind::memory);
  catalogue ten = builtin_catalogue();
  for (long extra : {0x1001L, 0x2345L, 0x30203L, 0x17L})
    ten.palettes.push_back(extra);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, rom.view(), number, canvas, colours, ten);

  sprite_canvas sprite;
  int w = 0, h = 0, own = 0;
  load_sprite(rom.get(), number, sprite, w, h, own, builtin_catalogue());
  w *= 8;
  h *= 8;
  const int lines =
      static_cast<int>(inspector_facts(rom.view().layout, number, ten).size());
  const int shown = inspector_thumbnail_count(w, h, 10, lines);
  const int white = makecol16(255, 255, 255), grey = makecol16(128, 128, 128);
  // Every lit pixel of the panel below the swatches lies in a cell shown.
  const auto in_a_cell = [&](int x, int y) {
    for (int k = 0; k < shown; ++k) {
      int x0 = 0, y0 = 0;
      inspector_thumbnail_at(k, w, h, lines, x0, y0);
      if (x >= x0 - 1 && x <= x0 + std::max(w, 8) &&
          y >= y0 - inspector_thumbnail_label && y <= y0 + h)
        return true;
    }
    return false;
  };
  int stray = 0;
  for (int y = 246; y < 440; ++y)
    for (int x = inspector_panel_x - 1; x < 640; ++x)
      stray += getpixel(target.bitmap, x, y) != 0 && !in_a_cell(x, y);
  EXPECT_EQ(stray, 0);
  for (int k = 0; k < shown; ++k) {
    int x0 = 0, y0 = 0;
    inspector_thumbnail_at(k, w, h, lines, x0, y0);
    // Inside the panel, below the swatches, above the key help.
    EXPECT_GE(x0, inspector_panel_x) << k;
    EXPECT_LE(x0 + w, 640 - inspector_margin) << k;
    EXPECT_GT(y0 - inspector_thumbnail_label, 245) << k;
    EXPECT_LE(y0 + h, 440) << k;
    sprite_palette p;
    load_palette_at(rom.get(), ten.palettes[static_cast<std::size_t>(k)], p.red,
                    p.green, p.blue);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = sprite.pixels[y * 64 + x];
        wrong += getpixel(target.bitmap, x0 + x, y0 + y) !=
                 makecol16(p.red[i], p.green[i], p.blue[i]);
      }
    EXPECT_EQ(wrong, 0) << "palette " << k;
    EXPECT_EQ(getpixel(target.bitmap, x0 - 1, y0 - 1), k == own ? white : grey)
        << k;
    EXPECT_TRUE(shows_text(target.bitmap, x0, y0 - inspector_thumbnail_label,
                           std::to_string(k)))
        << k;
  }
}

// 18: 8x10 tiles, six fit; 1133: 2x2 tiles, all ten; 0: 4x6 tiles.
INSTANTIATE_TEST_SUITE_P(sprites, inspector_palette_row,
                         testing::Values(18, 1133, 0));

TEST(inspector_layout, the_built_in_table_fits_for_every_sprite_size) {
  for (int w = 1; w <= 8; ++w)
    for (int h = 1; h <= 10; ++h)
      EXPECT_EQ(inspector_thumbnail_count(w * 8, h * 8, 6, 6), 6)
          << w << "x" << h;
  EXPECT_EQ(inspector_thumbnail_count(64, 80, 10, 6), 6);   // 3 a row, 2 rows
  EXPECT_EQ(inspector_thumbnail_count(16, 16, 256, 6), 42); // 7 a row, 6 rows
  // A seventh line of facts takes 12 pixels from the thumbnails: a row
  // of the tallest sprites, none of small ones.
  EXPECT_EQ(inspector_thumbnail_count(64, 80, 10, 7), 3);
  EXPECT_EQ(inspector_thumbnail_count(16, 16, 256, 7), 42); // 6 rows still
}

// A catalogue of one sprite of `format`, 2x1 tiles in a sheet 16 wide, at
// 0x1000 with its palette at 0x800, over an image whose palette words are
// 0x0400 + i (word i) and whose tiles are random.
struct one_format_sprite {
  explicit one_format_sprite(tile_format format)
      : image(make_random_image(3, 0x10000)) {
    for (int i = 0; i < 256; ++i) {
      image[static_cast<std::size_t>(0x800 + 2 * i)] =
          static_cast<uint8_t>(i & 0x1F);
      image[static_cast<std::size_t>(0x800 + 2 * i + 1)] = 0x04;
    }
    entries.palettes = {0x800};
    entries.sprites.push_back({0x1000, 2, 1, 0, format, 16});
  }
  std::vector<uint8_t> image;
  catalogue entries;
};

TEST(draw_inspector, shows_the_formats_colours_and_its_stride) {
  struct expected {
    tile_format format;
    const char *facts;
    int swatches; // with words beside them; 0: the 16x16 grid
  };
  const expected rows[] = {{tile_format::bpp2, "2bpp, stride 16 tiles", 4},
                           {tile_format::bpp3, "3bpp, stride 16 tiles", 8},
                           {tile_format::bpp8, "8bpp, stride 16 tiles", 0},
                           {tile_format::mode7, "mode7, stride 16 tiles", 0}};
  for (const expected &row : rows) {
    const one_format_sprite made(row.format);
    const image_stream rom(made.image, stream_kind::memory);
    screen_bitmap target;
    sprite_canvas canvas;
    sprite_palette colours;
    draw_inspector(target.bitmap, rom.view(), 0, canvas, colours, made.entries);
    const int x = inspector_panel_x, y = inspector_margin;
    EXPECT_TRUE(
        shows_text(target.bitmap, x, y + 2 * inspector_line_pitch, row.facts))
        << row.facts;
    const int top = inspector_margin + 6 * inspector_line_pitch;
    const int text_x = inspector_panel_x + inspector_swatch_size + 6;
    if (row.swatches > 0) {
      const int last = row.swatches - 1;
      char words[32]; // index and word, as the swatches write them
      std::snprintf(words, sizeof words, "%2d %04X", last, 0x0400 + last);
      EXPECT_TRUE(shows_text(target.bitmap, text_x,
                             top + last * inspector_swatch_pitch_y + 4, words))
          << row.facts;
      // Nothing where the swatch after the format's last would be.
      const int next = row.swatches;
      EXPECT_EQ(
          getpixel(target.bitmap,
                   inspector_panel_x + next / 8 * inspector_swatch_pitch_x + 4,
                   top + next % 8 * inspector_swatch_pitch_y + 4),
          0)
          << row.facts;
      continue;
    }
    // Swatch i of the grid: row i / 16, column i % 16, word 0x0400 + i
    // (red i & 31, green 0, blue 8); index 0 black.
    for (int i : {0, 1, 17, 31, 200, 255}) {
      const int sx = inspector_panel_x + i % 16 * inspector_small_swatch_pitch;
      const int sy = top + i / 16 * inspector_small_swatch_pitch;
      EXPECT_EQ(getpixel(target.bitmap, sx + 4, sy + 4),
                i == 0 ? makecol16(0, 0, 0) : makecol16((i & 31) << 3, 0, 8))
          << row.facts << " swatch " << i;
    }
  }
}

TEST(draw_inspector, a_plain_4bpp_sprite_says_nothing_of_its_format) {
  const one_format_sprite made(tile_format::bpp4);
  catalogue plain = made.entries;
  plain.sprites[0].stride_tiles = 0;
  const image_stream rom(made.image, stream_kind::memory);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, rom.view(), 0, canvas, colours, plain);
  EXPECT_TRUE(shows_text(target.bitmap, inspector_panel_x,
                         inspector_margin + 2 * inspector_line_pitch,
                         "2x1 tiles, 16x8 pixels"));
}

} // namespace

namespace {

// A sprite in a packed block: the block, its compression and place, the
// sprite's offset in its unpacked bytes; past the block's end counted in
// the block; a block that does not unpack said so.
TEST(draw_inspector, a_sprite_in_a_block_names_the_block_and_its_offset) {
  const packed_image made = make_packed_image(true);
  catalogue entries;
  std::string error;
  ASSERT_TRUE(parse_catalogue(made.catalogue, entries, error)) << error;
  const memory_rom rom(made.bytes, copier_header::present);
  rom_view view = rom.view();
  view.layout.mapping.kind = mapping_kind::lorom;
  ASSERT_TRUE(resolve_catalogue_addresses(entries, view.layout, error))
      << error;
  find_blocks(view, entries);
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  const int x = inspector_panel_x, pitch = inspector_line_pitch;
  const int y = inspector_margin;
  draw_inspector(target.bitmap, view, 1, canvas, colours, entries);
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + pitch, "block 1: lz5 at 0x002000"));
  EXPECT_TRUE(shows_text(target.bitmap, x, y + 2 * pitch,
                         "at 0x0040 in it, 128 bytes"));
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + 3 * pitch, "2x2 tiles, 16x16 pixels"));
  draw_inspector(target.bitmap, view, 4, canvas, colours, entries);
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + 5 * pitch, "32 bytes past its end"));
  draw_inspector(target.bitmap, view, 3, canvas, colours, entries);
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + pitch, "block 2: lz2 at 0x003000"));
  EXPECT_TRUE(
      shows_text(target.bitmap, x, y + 5 * pitch, "the block does not unpack"));
}

} // namespace

namespace {

// The most facts a sprite has, seven lines: one outside blocks with an
// SNES address, a format and bytes past the image's end, or one in a block
// with a format and bytes past the block's end. The last line stands
// whole, the swatches start below it and the thumbnails below them.
struct longest_case {
  const char *name;
  tile_format format;
  bool in_block;
  const char *last_line;
};

class inspector_longest_facts : public testing::TestWithParam<longest_case> {};

TEST_P(inspector_longest_facts, push_the_swatches_below_the_last_line) {
  const longest_case &c = GetParam();
  one_format_sprite plain(c.format);
  plain.entries.sprites[0].rom_offset = 0xFFF0; // 16 bytes of it, then the end
  const packed_image made = make_packed_image(true);
  catalogue packed;
  std::string error;
  ASSERT_TRUE(parse_catalogue(made.catalogue, packed, error)) << error;
  const memory_rom rom(c.in_block ? made.bytes : plain.image,
                       copier_header::present);
  rom_view view = rom.view();
  view.layout.mapping.kind = mapping_kind::lorom;
  ASSERT_TRUE(resolve_catalogue_addresses(packed, view.layout, error)) << error;
  find_blocks(view, packed);
  packed.sprites[4].format = c.format; // block 0 from 0x20, 16 bytes past
  const catalogue &entries = c.in_block ? packed : plain.entries;
  const int number = c.in_block ? 4 : 0;
  screen_bitmap target;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_inspector(target.bitmap, view, number, canvas, colours, entries);

  const int last = inspector_margin + 6 * inspector_line_pitch;
  EXPECT_TRUE(shows_text(target.bitmap, inspector_panel_x, last, c.last_line));
  const int end = inspector_panel_x + text_length(font, c.last_line);
  const int top = inspector_swatches_top(7);
  int lit = 0; // beside the last line and between it and the swatches
  for (int y = last; y < top - 1; ++y)
    for (int x = y < last + 8 ? end : inspector_panel_x - 1; x < 640; ++x)
      lit += getpixel(target.bitmap, x, y) != 0;
  EXPECT_EQ(lit, 0);
  const int grey = makecol16(128, 128, 128);
  if (facts_of(c.format).colours > palette_colours)
    EXPECT_EQ(getpixel(target.bitmap, inspector_panel_x, top), grey);
  else
    EXPECT_EQ(getpixel(target.bitmap, inspector_panel_x - 1, top - 1), grey);
  const sprite_entry &e = entries.sprites[static_cast<std::size_t>(number)];
  int x0 = 0, y0 = 0;
  inspector_thumbnail_at(0, e.width_tiles * 8, e.height_tiles * 8, 7, x0, y0);
  EXPECT_GE(y0 - inspector_thumbnail_label, top + inspector_swatches_height);
  EXPECT_TRUE(
      shows_text(target.bitmap, x0, y0 - inspector_thumbnail_label, "0"));
}

INSTANTIATE_TEST_SUITE_P(
    sprites, inspector_longest_facts,
    testing::Values(longest_case{"plain_2bpp", tile_format::bpp2, false,
                                 "16 bytes past the end"},
                    longest_case{"plain_8bpp", tile_format::bpp8, false,
                                 "112 bytes past the end"},
                    longest_case{"in_a_block", tile_format::bpp2, true,
                                 "16 bytes past its end"}),
    [](const auto &param) { return param.param.name; });

} // namespace
