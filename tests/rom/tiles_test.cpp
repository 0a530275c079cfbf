/*
 * Checks the path from image bytes to a sprite on the canvas, and back to bytes. Small images
 * built in memory are wrapped in streams; decode_tile is tested on single 4bpp tiles, then
 * load_sprite on whole sprites found by their catalogue number. Tiles of one solid colour make the
 * order of tiles readable as a small picture with one hex digit a tile. Canvases are often left
 * unset or filled with a marker value beforehand, so that pixels wrongly skipped or wrongly
 * touched show up. The last test also sends a loaded sprite through encode_sprite and compares it
 * with the sheet it came from.
 */
#include "rom/tiles.h"

#include <cstring>
#include <gtest/gtest.h>

#include "rom/catalogue.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Copies a rectangle, given in pixels, row by row into a packed vector that can be compared with a
// parsed picture. The rectangle must lie within the canvas, since nothing is clipped here.
std::vector<uint8_t> canvas_block(const sprite_canvas &canvas, int x, int y,
                                  int w, int h) {
  std::vector<uint8_t> block;
  for (int r = y; r < y + h; ++r)
    for (int c = x; c < x + w; ++c)
      block.push_back(canvas.pixels[r * canvas_width + c]);
  return block;
}

struct tile_case {
  const char *name;
  std::vector<std::pair<int, uint8_t>> bytes; // (byte number, value); rest 0
  std::vector<std::string> picture;
};

// Row r keeps planes 0 and 1 in bytes 2r and 2r+1, and planes 2 and 3 in bytes 16+2r and 17+2r.
// For row 2 of the last case, byte 20 = 0xAA sets the even columns with weight 4 and byte 21 =
// 0x55 the odd ones with weight 8, giving "48484848".
const tile_case tile_cases[] = {
    {"plane0_bit7_is_column0",
     {{0, 0x80}},
     {"10000000", "00000000", "00000000", "00000000", "00000000", "00000000",
      "00000000", "00000000"}},
    {"upper_planes_live_in_the_second_half",
     {{0, 0x80}, {16, 0x01}, {17, 0x01}},
     {"1000000C", "00000000", "00000000", "00000000", "00000000", "00000000",
      "00000000", "00000000"}},
    {"each_plane_its_own_weight",
     {{0, 0x80},
      {1, 0x40},
      {16, 0x20},
      {17, 0x10}, // row 0: one bit a plane
      {2, 0xF0},
      {3, 0x0F}, // row 1: planes 0 and 1
      {20, 0xAA},
      {21, 0x55}, // row 2: planes 2 and 3
      {6, 0x01},
      {23, 0x01}, // row 3: planes 0 and 3
      {14, 0x03},
      {15, 0x03},
      {30, 0x03},
      {31, 0x03}}, // row 7: all four
     {"12480000", "11112222", "48484848", "00000009", "00000000", "00000000",
      "00000000", "000000FF"}},
};

void PrintTo(const tile_case &c, std::ostream *os) { *os << c.name; }

class decode_tile_fixture : public testing::TestWithParam<tile_case> {};

TEST_P(decode_tile_fixture, decodes_the_planar_format) {
  // The tile sits at offset 16 with zeros around it, so a decoder that ignored its offset would
  // read the wrong bytes.
  std::vector<uint8_t> image(64, 0);
  for (auto [at, value] : GetParam().bytes)
    image[16 + static_cast<std::size_t>(at)] = value; // tile at offset 16
  const image_stream rom(image, stream_kind::memory);
  sprite_canvas canvas{};
  decode_tile(rom.get(), 16, 0, 0, canvas);
  EXPECT_EQ(canvas_block(canvas, 0, 0, 8, 8),
            parse_picture(GetParam().picture));
}

INSTANTIATE_TEST_SUITE_P(tiles, decode_tile_fixture,
                         testing::ValuesIn(tile_cases),
                         [](const auto &param_info) {
                           // The case name becomes part of the test's name, so it must be unique
                           // and hold only letters, digits and underscores.
                           return param_info.param.name;
                         });

TEST(decode_tile, all_ff_is_index_15_everywhere) {
  const image_stream rom(std::vector<uint8_t>(32, 0xFF), stream_kind::memory);
  sprite_canvas canvas{};
  decode_tile(rom.get(), 0, 0, 0, canvas);
  EXPECT_EQ(canvas_block(canvas, 0, 0, 8, 8), std::vector<uint8_t>(64, 15));
}

TEST(decode_tile, writes_only_its_own_block) {
  std::vector<uint8_t> image(32, 0);
  image[0] = 0x80;
  const image_stream rom(image, stream_kind::memory);
  sprite_canvas canvas;
  // The tile can only produce 0 and 1, so a 7 marks a pixel that was not written.
  std::memset(canvas.pixels, 7, sizeof canvas.pixels);
  // The position is in pixels: the block covers columns 56 to 63 and rows 72 to 79, ending exactly
  // at the canvas's edges, where a wrong row step would spill over.
  decode_tile(rom.get(), 0, 56, 72, canvas); // the bottom-right tile
  for (int y = 0; y < canvas_height; ++y)
    for (int x = 0; x < canvas_width; ++x) {
      const bool inside = x >= 56 && y >= 72;
      const int expected = !inside ? 7 : (x == 56 && y == 72 ? 1 : 0);
      ASSERT_EQ(canvas.pixels[y * canvas_width + x], expected) << x << "," << y;
    }
}

// Each tile filled with one colour, so that tile order shows as a picture.
std::vector<uint8_t> solid_tile(int colour) {
  std::vector<uint8_t> tile(32);
  // Plane p of row r gets 0xFF if bit p of the colour is set. Colour 5 is binary 0101, so planes 0
  // and 2 are filled; for row 3, plane 2 that is byte 16 + 6 + 0 = 22.
  for (int r = 0; r < 8; ++r)
    for (int p = 0; p < 4; ++p)
      tile[static_cast<std::size_t>((p < 2 ? 0 : 16) + 2 * r + (p & 1))] =
          (colour >> p & 1) ? 0xFF : 0;
  return tile;
}

TEST(load_sprite, lays_tiles_out_row_by_row) {
  const sprite_entry entry = *find_sprite_entry(0); // 4x6 tiles
  std::vector<uint8_t> image(entry.rom_offset, 0);
  for (int k = 0; k < 24; ++k) {
    // Colours run from 1 to 15 and then start again, so tile 15 has colour 1. Colour 0 is left out
    // because it stands for the cleared canvas below.
    const std::vector<uint8_t> tile = solid_tile(k % 15 + 1);
    image.insert(image.end(), tile.begin(), tile.end());
  }
  const image_stream rom(image, stream_kind::file);
  // The canvas is left unset on purpose: load_sprite itself has to clear what the sprite does not
  // cover.
  sprite_canvas canvas;
  int w = 0, h = 0, palette = -1;
  load_sprite(rom.get(), 0, canvas, w, h, palette, builtin_catalogue());
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(palette, 0);
  // One hex digit per tile: each 8x8 block must be solid in its tile's colour.
  const std::vector<uint8_t> expected_tiles =
      parse_picture({"1234", "5678", "9ABC", "DEF1", "2345", "6789"});
  // The loop goes over all 8x10 tiles of the canvas, not just the sprite's 4x6, so the rest is
  // checked to be 0.
  for (int ty = 0; ty < 10; ++ty)
    for (int tx = 0; tx < 8; ++tx) {
      const int colour =
          tx < 4 && ty < 6
              ? expected_tiles[static_cast<std::size_t>(ty * 4 + tx)]
              : 0;
      EXPECT_EQ(canvas_block(canvas, tx * 8, ty * 8, 8, 8),
                std::vector<uint8_t>(64, static_cast<uint8_t>(colour)))
          << "tile " << tx << "," << ty;
    }
}

TEST(load_sprite, clears_what_a_larger_sprite_left) {
  std::vector<uint8_t> image(0x160000, 0xFF); // index 15 everywhere
  const image_stream rom(image, stream_kind::file);
  sprite_canvas canvas;
  int w, h, palette;
  load_sprite(rom.get(), 18, canvas, w, h, palette,
              builtin_catalogue()); // 8x10: the whole canvas
  // No zero anywhere means the big sprite filled the canvas, so each zero found after the next
  // load was put there by that load.
  EXPECT_EQ(std::count(canvas.pixels, canvas.pixels + sizeof canvas.pixels, 0),
            0);
  load_sprite(rom.get(), 1143, canvas, w, h, palette,
              builtin_catalogue()); // 2x2
  for (int y = 0; y < canvas_height; ++y)
    for (int x = 0; x < canvas_width; ++x)
      ASSERT_EQ(canvas.pixels[y * canvas_width + x] != 0, x < 16 && y < 16)
          << x << "," << y;
}

// Runs once for each stream kind, because the end of the data must look the same whichever way the
// bytes are held.
class end_of_image : public testing::TestWithParam<stream_kind> {};

TEST_P(end_of_image, tiles_past_the_end_are_index_15) {
  // Sprite 1143 is 2x2 tiles at 0x154740; the image ends halfway through
  // its third tile, after planes 0 and 1 of all its rows.
  std::vector<uint8_t> image(0x154740 + 2 * 32 + 16, 0);
  // The third tile, at the lower left, still has its 16 zero bytes for planes 0 and 1, while
  // planes 2 and 3 are missing and read as 0xFF: 4 + 8 = 12, the digit C. The fourth tile is
  // missing altogether, so its four planes are set and it shows F.
  const image_stream rom(image, GetParam());
  sprite_canvas canvas;
  int w, h, palette;
  load_sprite(rom.get(), 1143, canvas, w, h, palette, builtin_catalogue());
  const std::vector<uint8_t> expected =
      parse_picture({"0000000000000000", "0000000000000000", "0000000000000000",
                     "0000000000000000", "0000000000000000", "0000000000000000",
                     "0000000000000000", "0000000000000000", "CCCCCCCCFFFFFFFF",
                     "CCCCCCCCFFFFFFFF", "CCCCCCCCFFFFFFFF", "CCCCCCCCFFFFFFFF",
                     "CCCCCCCCFFFFFFFF", "CCCCCCCCFFFFFFFF", "CCCCCCCCFFFFFFFF",
                     "CCCCCCCCFFFFFFFF"});
  EXPECT_EQ(canvas_block(canvas, 0, 0, 16, 16), expected);
}

INSTANTIATE_TEST_SUITE_P(streams, end_of_image, testing::ValuesIn(stream_kinds),
                         [](const auto &param_info) {
                           return stream_kind_name(param_info.param);
                         });

TEST(load_sprite, number_outside_the_catalogue_gives_an_empty_canvas) {
  const image_stream rom(std::vector<uint8_t>(0x160000, 0xFF),
                         stream_kind::file);
  // The numbers just outside both ends of the catalogue, and one far beyond it.
  for (int index : {-1, catalogue_size, 1 << 30}) {
    sprite_canvas canvas;
    std::memset(canvas.pixels, 9, sizeof canvas.pixels);
    // Presets that differ from the expected results show that the outputs are set even when no
    // sprite is found.
    int w = 5, h = 5, palette = 5;
    load_sprite(rom.get(), index, canvas, w, h, palette, builtin_catalogue());
    EXPECT_EQ(
        std::count(canvas.pixels, canvas.pixels + sizeof canvas.pixels, 0),
        canvas_width * canvas_height)
        << index;
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(palette, -1);
  }
}

// A sheet of 16 solid tiles of `format`, tile k in colour k + 1 (of the
// format's colours, so wrapping in 2bpp and 3bpp), after `before` zero
// bytes.
std::vector<uint8_t> solid_sheet(tile_format format, std::size_t before) {
  std::vector<uint8_t> image(before, 0);
  for (int k = 0; k < 16; ++k) {
    uint8_t pixels[tile_pixel_count];
    // In 2bpp tile 3 gets 4 % 4 = 0, so a sheet there repeats 1, 2, 3, 0.
    std::memset(pixels, (k + 1) % facts_of(format).colours, sizeof pixels);
    uint8_t tile[max_tile_bytes];
    encode_tile_pixels(format, pixels, tile);
    // The buffer has room for the largest format; only the bytes this format uses go into the
    // sheet, or the next tiles would be misplaced.
    image.insert(image.end(), tile, tile + facts_of(format).bytes);
  }
  return image;
}

// A 3x2 sprite of a sheet 5 tiles wide: tiles 1, 2, 3 and 6, 7, 8 of it
// (one hex digit a tile, its colour), in every format.
TEST(load_sprite, reads_each_row_a_stride_further_in_its_format) {
  // Indexed by the format's enum value below, so the order must follow the enum. Tiles 6, 7, 8
  // have colours 7, 8, 9 before wrapping: 3, 0, 1 in 2bpp and 7, 0, 1 in 3bpp.
  const std::vector<std::string> pictures[] = {{"230", "301"},
                                               {"234", "701"},
                                               {"234", "789"},
                                               {"234", "789"},
                                               {"234", "789"}};
  for (const tile_format_facts &row : tile_format_table) {
    const std::vector<uint8_t> image = solid_sheet(row.format, 0x200);
    catalogue entries;
    entries.palettes = {0};
    // The sprite starts one tile into the sheet, and the closing 5 is its stride in tiles, so its
    // second row starts at tile 1 + 5 = 6.
    entries.sprites.push_back(
        {0x200u + static_cast<uint32_t>(row.bytes), 3, 2, 0, row.format, 5});
    const image_stream rom(image, stream_kind::file);
    sprite_canvas canvas;
    int w = 0, h = 0, palette = -1;
    load_sprite(rom.get(), 0, canvas, w, h, palette, entries);
    const std::vector<uint8_t> tiles =
        parse_picture(pictures[static_cast<int>(row.format)]);
    for (int ty = 0; ty < 2; ++ty)
      for (int tx = 0; tx < 3; ++tx)
        EXPECT_EQ(canvas_block(canvas, tx * 8, ty * 8, 8, 8),
                  std::vector<uint8_t>(
                      64, tiles[static_cast<std::size_t>(ty * 3 + tx)]))
            << row.name << " tile " << tx << "," << ty;
    // The count spans from the first tile to the last: a full stride of 5 for the upper row, then
    // 3 tiles of the lower one. The two sheet tiles between the rows are included.
    EXPECT_EQ(sprite_byte_count(entries.sprites[0]), row.bytes * (5 + 3))
        << row.name;
    // Written back, the six tiles' bytes are the sheet's at their places.
    std::vector<uint8_t> indices(24 * 16);
    // encode_sprite takes the indices packed 24 to a row, so the wider canvas rows are cut down to
    // the sprite's width.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x)
        indices[static_cast<std::size_t>(y * 24 + x)] =
            canvas.pixels[y * canvas_width + x];
    const std::vector<uint8_t> bytes =
        encode_sprite(indices, entries.sprites[0]);
    // Only the sprite's own six tiles are encoded, not the eight it spans. A wrong size stops the
    // test before the comparison could read past the end.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(6 * row.bytes));
    std::size_t k = 0;
    for_each_sprite_tile(entries.sprites[0], [&](const sprite_tile &t) {
      // The offset is in bytes from the sprite's first tile, hence the extra row.bytes. In the
      // sheet the tiles keep their gaps, while the encoded bytes hold them back to back in
      // visiting order: in 4bpp the lower left tile lies 5 * 32 = 160 bytes in.
      const auto at = image.begin() + 0x200 + row.bytes + t.offset;
      EXPECT_TRUE(std::equal(at, at + row.bytes,
                             bytes.begin() + static_cast<long>(k) * row.bytes))
          << row.name << " tile " << k;
      ++k;
    });
  }
}

} // namespace
