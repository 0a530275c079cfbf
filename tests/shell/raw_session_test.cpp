#include "shell/raw_session.h"

#include <algorithm>
#include <allegro.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "edit/blocks.h"
#include "pack/pack.h"

#include "tests/support/allegro_env.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Registered during static initialisation, so that it is in place before the tests run; googletest
// then owns the object and deletes it.
const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

const image_layout demo_layout{false, 0x180200};
const catalogue &entries = builtin_catalogue();

TEST(raw_session, r_opens_at_the_pages_first_sprite_and_closes_unchanged) {
  raw_session raw;
  browser_state page;
  page.page_start = 40; // sprite 40: 4x4 tiles at 0x118400, palette 4
  raw_key_outcome o = raw.take_key(page, KEY_R, false, demo_layout, entries);
  EXPECT_TRUE(o.taken);
  ASSERT_TRUE(raw.open());
  EXPECT_EQ(raw.title("demo.smc", page, title_note::none),
            "tilepeek: demo.smc, raw tiles at 0x118400");
  // Every key is the raw view's while it is open, Escape too.
  o = raw.take_key(page, KEY_RIGHT, false, demo_layout, entries);
  EXPECT_TRUE(o.taken);
  // One step right moves the view by 0x20 bytes: 0x118400 + 0x20 = 0x118420.
  EXPECT_EQ(raw.title("demo.smc", page, title_note::reloaded),
            "tilepeek: demo.smc, raw tiles at 0x118420 (reloaded)");
  EXPECT_EQ(raw.title("demo.smc", page, title_note::gone),
            "tilepeek: demo.smc, raw tiles at 0x118420 (gone: showing the "
            "last image)");
  raw.take_key(page, KEY_7, false, demo_layout, entries);
  EXPECT_EQ(raw.title("demo.smc", page, title_note::none),
            "tilepeek: demo.smc, raw tiles at 0x118420, go to 0x7");
  o = raw.take_key(page, KEY_S, false, demo_layout, entries);
  EXPECT_TRUE(o.taken && o.screenshot && !o.redraw_browser);
  // A single Escape is enough here although a digit was typed two keys earlier. The page comes
  // back into view, hence redraw_browser.
  o = raw.take_key(page, KEY_ESC, false, demo_layout, entries);
  EXPECT_TRUE(o.taken && o.redraw_browser);
  EXPECT_FALSE(raw.open());
  // page_start is still 40, since the right arrow moved only the raw view; a page of 40 sprites
  // ends at 40 + 40 - 1 = 79.
  EXPECT_EQ(raw.title("demo.smc", page, title_note::none),
            "tilepeek: demo.smc, sprites 40-79");
  // Closed, the browser's keys are its own.
  EXPECT_FALSE(
      raw.take_key(page, KEY_RIGHT, false, demo_layout, entries).taken);
  EXPECT_FALSE(raw.take_key(page, KEY_ESC, false, demo_layout, entries).taken);
}

TEST(raw_session, r_in_the_inspector_opens_at_the_sprite_inspected) {
  raw_session raw;
  browser_state inspecting;
  inspecting.inspected = 18; // 8x10 tiles at 0x114A00, palette 2
  raw.take_key(inspecting, KEY_R, false, demo_layout, entries);
  ASSERT_TRUE(raw.open());
  EXPECT_EQ(raw.title("x", inspecting, title_note::none),
            "tilepeek: x, raw tiles at 0x114A00");
  // The same key closes the view again, and the title goes back to the sprite because the browser
  // state still has it selected.
  raw.take_key(inspecting, KEY_R, false, demo_layout, entries);
  EXPECT_FALSE(raw.open());
  EXPECT_EQ(raw.title("x", inspecting, title_note::none),
            "tilepeek: x, sprite 18");
  // p belongs to the page: the inspector's keys are left alone.
  EXPECT_FALSE(
      raw.take_key(inspecting, KEY_P, false, demo_layout, entries).taken);
}

TEST(raw_session, r_opens_at_the_catalogue_in_use) {
  // Another game's catalogue: its sprite 1 is 3 tiles wide at an odd
  // offset under its second palette, where the built-in table has sprite
  // 1 elsewhere.
  catalogue game;
  game.sprites = {{0x8000, 2, 2, 0}, {0x9011, 3, 1, 1}};
  game.palettes = {0x4000, 0x4020};
  raw_session raw;
  browser_state inspecting;
  inspecting.inspected = 1;
  raw.take_key(inspecting, KEY_R, false, demo_layout, game);
  ASSERT_TRUE(raw.open());
  EXPECT_EQ(raw.title("x", inspecting, title_note::none),
            "tilepeek: x, raw tiles at 0x009011");
  const std::vector<uint8_t> bytes(0x10000, 0);
  FILE *rom = open_rom_memory(bytes.data(), demo_layout);
  screen_bitmap target;
  raw.show(target.bitmap, rom, game.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x009011  width 3  zoom 2  4bpp  palette 1"));
  std::fclose(rom);
}

TEST(raw_session, p_on_the_page_chooses_one_palette_for_all) {
  raw_session raw;
  browser_state page;
  EXPECT_EQ(raw.page_palette(), palette_choice::as_catalogued());
  raw_key_outcome o = raw.take_key(page, KEY_P, false, demo_layout, entries);
  EXPECT_TRUE(o.taken && o.redraw_browser);
  EXPECT_EQ(raw.page_palette(), palette_choice::grey());
  EXPECT_EQ(raw.title("demo.smc", page, title_note::reloaded),
            "tilepeek: demo.smc, sprites 0-39, grey (reloaded)");
  raw.take_key(page, KEY_P, false, demo_layout, entries);
  EXPECT_EQ(raw.title("demo.smc", page, title_note::none),
            "tilepeek: demo.smc, sprites 0-39, palette 0");
  raw.take_key(page, KEY_P, true, demo_layout, entries);
  raw.take_key(page, KEY_P, true, demo_layout, entries);
  EXPECT_EQ(raw.page_palette(), palette_choice::as_catalogued());
  EXPECT_EQ(raw.title("demo.smc", page, title_note::none),
            "tilepeek: demo.smc, sprites 0-39");
}

// A reload whose catalogue has fewer palettes: a number past the new
// table falls back to the first choice of each view's cycle, and the
// title and the status line say so.
TEST(raw_session, a_shorter_table_after_a_reload_falls_back_to_the_first) {
  catalogue two = entries;
  two.palettes.resize(2);
  raw_session raw;
  browser_state page;
  for (int i = 0; i < 7; ++i) // as catalogued, grey, 0..4: palette 5
    raw.take_key(page, KEY_P, false, demo_layout, entries);
  ASSERT_EQ(raw.title("x", page, title_note::none),
            "tilepeek: x, sprites 0-39, palette 5");
  raw.image_changed(demo_layout.catalogue_size(), two.palette_count());
  EXPECT_EQ(raw.page_palette(), palette_choice::as_catalogued());
  EXPECT_EQ(raw.title("x", page, title_note::none),
            "tilepeek: x, sprites 0-39");

  raw.take_key(page, KEY_R, false, demo_layout, entries);
  raw.take_key(page, KEY_P, true, demo_layout, entries); // 0 to grey to 5
  raw.take_key(page, KEY_P, true, demo_layout, entries);
  const std::vector<uint8_t> bytes(0x180200, 0x5A);
  FILE *rom = open_rom_memory(bytes.data(), demo_layout);
  screen_bitmap target;
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  ASSERT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  width 4  zoom 2  4bpp  palette 5"));
  raw.image_changed(demo_layout.catalogue_size(), two.palette_count());
  raw.show(target.bitmap, rom, two.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  width 4  zoom 2  4bpp  grey"));
  // Drawn in grey, not black: bytes 0x5A give the tile's second pixel
  // (screen pixels 2-3 at zoom 2) index 15, grey (240, 240, 240).
  EXPECT_EQ(getpixel(target.bitmap, 2, 0), makecol16(240, 240, 240));
  // A palette the shorter table still has is kept.
  raw.take_key(page, KEY_P, false, demo_layout, two);
  raw.take_key(page, KEY_P, false, demo_layout, two);
  raw.image_changed(demo_layout.catalogue_size(), two.palette_count());
  raw.show(target.bitmap, rom, two.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  width 4  zoom 2  4bpp  palette 1"));
  std::fclose(rom);
}

// An image truncated to nothing: the title and the status line say so,
// and the grid is black.
TEST(raw_session, a_reload_to_an_empty_image_shows_nothing_and_says_so) {
  raw_session raw;
  browser_state page;
  raw.take_key(page, KEY_R, false, demo_layout, entries);
  raw.image_changed(0, entries.palette_count());
  EXPECT_EQ(raw.title("x", page, title_note::reloaded),
            "tilepeek: x, raw tiles of an empty image (reloaded)");
  const std::vector<uint8_t> none;
  FILE *rom = open_rom_memory(none.data(), {false, 0});
  screen_bitmap target;
  raw.show(target.bitmap, rom, entries.palettes, 20, 20); // over the grid
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "empty image  width 4  zoom 2  4bpp  palette 0"));
  EXPECT_EQ(getpixel(target.bitmap, 2, 0), 0);
  std::fclose(rom);
}

TEST(raw_session, the_pointer_redraws_the_status_line_alone) {
  const std::vector<uint8_t> bytes(0x180200, 0x5A);
  FILE *rom = open_rom_memory(bytes.data(), demo_layout);
  raw_session raw;
  browser_state page;
  raw.take_key(page, KEY_R, false, demo_layout, entries);
  screen_bitmap target;
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  const int tile_pixel = getpixel(target.bitmap, 1, 0);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  width 4  zoom 2  4bpp  palette 0"));
  // Only the status line follows the pointer: a mark in the grid stays.
  putpixel(target.bitmap, 1, 0, makecol16(255, 0, 255));
  raw.show(target.bitmap, rom, entries.palettes, 17, 1); // the second tile
  EXPECT_TRUE(
      shows_text(target.bitmap, 0, 468,
                 "offset 0x110200  width 4  zoom 2  4bpp  palette 0  tile "
                 "0x110220"));
  EXPECT_EQ(getpixel(target.bitmap, 1, 0), makecol16(255, 0, 255));
  // A key that moves the view draws it whole; so does a reload.
  raw.take_key(page, KEY_STOP, false, demo_layout, entries);
  raw.show(target.bitmap, rom, entries.palettes, 17, 1);
  EXPECT_EQ(getpixel(target.bitmap, 1, 0), tile_pixel);
  putpixel(target.bitmap, 1, 0, makecol16(255, 0, 255));
  raw.image_changed(0x110000, 6); // shorter: O clamped to its last byte
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x10FFFF  width 4  zoom 2  4bpp  palette 0"));
  std::fclose(rom);
}

// The colour view: the word under the pointer on the status line, read
// from the image; the title says colours; u's palette outlives a reload
// and p's cycle runs on into the palette file's.
TEST(raw_session, the_colour_view_u_and_a_palette_file) {
  std::vector<uint8_t> bytes(0x180200, 0);
  bytes[0x110200 + 2] = 0xFF; // word 1 of the view: 0x7FFF
  bytes[0x110200 + 3] = 0x7F;
  FILE *rom = open_rom_memory(bytes.data(), demo_layout);
  raw_session raw(16); // a CGRAM dump's palettes after the table's 6
  browser_state page;
  raw.take_key(page, KEY_R, false, demo_layout, entries);
  raw.take_key(page, KEY_TAB, false, demo_layout, entries);
  EXPECT_EQ(raw.title("rom.smc", page, title_note::none),
            "tilepeek: rom.smc, raw colours at 0x110200");
  screen_bitmap target;
  raw.show(target.bitmap, rom, entries.palettes, 45, 3); // word 1's swatch
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  colours  4bpp  palette 0  $7FFF "
                         "(31,31,31)"));
  raw.show(target.bitmap, rom, entries.palettes, 35, 3); // between swatches
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  colours  4bpp  palette 0"));
  raw.take_key(page, KEY_U, false, demo_layout, entries);
  raw.image_changed(0x180000, 6);
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  colours  4bpp  palette at "
                         "0x110200"));
  // Shift+p from u's: the last of the cycle, the file's 16th.
  raw.take_key(page, KEY_P, true, demo_layout, entries);
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  colours  4bpp  palette 21"));
  // A reload keeps a file palette: the file is not the catalogue's.
  raw.image_changed(0x180000, 6);
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "offset 0x110200  colours  4bpp  palette 21"));
  std::fclose(rom);
}

// `unpacked` packed in lz2 by the packer, at `at` of `bytes`: its packed
// size.
std::size_t put_lz2_block(std::vector<uint8_t> &bytes, long at,
                          const std::vector<uint8_t> &unpacked) {
  std::vector<uint8_t> packed;
  std::string error;
  EXPECT_TRUE(pack_block(compression::lz2, unpacked.data(), unpacked.size(),
                         packed, error))
      << error;
  std::copy(packed.begin(), packed.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return packed.size();
}

// x in the viewer's loop: the block at O unpacked from the image's stream
// and shown, as the title and the status line say; a reload unpacks it
// again from the new bytes, keeping O within it, and a reload whose block
// no longer unpacks returns to the image's bytes, saying why.
TEST(raw_session, x_shows_a_block_and_a_reload_unpacks_it_again) {
  std::vector<uint8_t> bytes(0x180200, 0);
  constexpr long at = 0x118400; // sprite 40's, palette 4
  std::vector<uint8_t> unpacked(0x300, 0x5A);
  const std::size_t packed = put_lz2_block(bytes, at, unpacked);
  raw_session raw;
  browser_state page;
  page.page_start = 40;
  screen_bitmap target;
  const auto keys = [&](std::initializer_list<int> pressed, FILE *rom) {
    for (const int key : pressed)
      raw.take_key(page, key, false, demo_layout, entries, rom);
  };
  FILE *rom = open_rom_memory(bytes.data(), demo_layout);
  keys({KEY_R, KEY_P, KEY_P, KEY_K, KEY_K, KEY_X}, rom); // grey, lz2
  EXPECT_EQ(raw.title("x", page, title_note::none),
            "tilepeek: x, raw tiles at +0x0000 of the lz2 block at 0x118400");
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "lz2 block at 0x118400: " + std::to_string(packed) +
                             " -> 768  +0x0000  width 4  zoom 2  4bpp  grey"));
  EXPECT_EQ(getpixel(target.bitmap, 2, 0), makecol16(240, 240, 240))
      << "the block's 0x5A, not the image's packed bytes";
  keys({KEY_RIGHT}, rom);
  std::fclose(rom);

  // The block grows by a reload: unpacked again, O kept within it.
  unpacked.assign(0x1000, 0x5A);
  const std::size_t grown = put_lz2_block(bytes, at, unpacked);
  rom = open_rom_memory(bytes.data(), demo_layout);
  raw.image_changed(demo_layout.catalogue_size(), 6, rom);
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "lz2 block at 0x118400: " + std::to_string(grown) +
                             " -> 4096  +0x0020  width 4  zoom 2  4bpp  grey"));
  EXPECT_EQ(raw.title("x", page, title_note::none),
            "tilepeek: x, raw tiles at +0x0020 of the lz2 block at 0x118400");
  std::fclose(rom);

  // Now a copy from beyond what is written: back at its start, the reason
  // in the status line until the next key.
  const uint8_t bad[] = {0x80, 0x00, 0x10, 0xFF};
  std::copy(std::begin(bad), std::end(bad), bytes.begin() + at);
  rom = open_rom_memory(bytes.data(), demo_layout);
  raw.image_changed(demo_layout.catalogue_size(), 6, rom);
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_EQ(raw.title("x", page, title_note::none),
            "tilepeek: x, raw tiles at 0x118400");
  EXPECT_TRUE(shows_text(target.bitmap, 0, 464,
                         "lz2 block at 0x118400 does not unpack: copy from "
                         "0x0010, beyond the 0x0000 bytes"));
  EXPECT_TRUE(shows_text(target.bitmap, 0, 472, "written, at 0x118400"));
  keys({KEY_K}, rom); // lz5: the note goes, the choice shows
  raw.show(target.bitmap, rom, entries.palettes, -1, -1);
  EXPECT_TRUE(
      shows_text(target.bitmap, 0, 468,
                 "offset 0x118400  width 4  zoom 2  4bpp  grey  x: lz5"));
  std::fclose(rom);
}

// R at a sprite in a packed block opens within the block unpacked, at the
// sprite's offset in it, and x returns to the block's packed bytes.
TEST(raw_session, r_at_a_sprite_in_a_block_opens_within_it_unpacked) {
  const image_layout layout{false, 0x10000};
  std::vector<uint8_t> bytes(0x10000, 0);
  std::vector<uint8_t> unpacked(0x100, 0);
  std::fill(unpacked.begin() + 0x40, unpacked.begin() + 0x60, 0xFF);
  const std::size_t packed = put_lz2_block(bytes, 0x8000, unpacked);
  bytes[0x4000 + 30] = 0xFF; // palette 0's entry 15 $7FFF: 31 << 3 a channel
  bytes[0x4000 + 31] = 0x7F;
  catalogue game;
  game.blocks = {{0x8000L, compression::lz2, {}, {}}};
  sprite_entry sprite{0, 1, 1, 0};
  sprite.block = 0;
  sprite.block_offset = 0x40;
  game.sprites = {sprite};
  game.palettes = {0x4000};
  find_blocks(memory_rom_view(bytes.data(), layout).view(), game);
  raw_session raw;
  browser_state inspecting;
  inspecting.inspected = 0;
  FILE *rom = open_rom_memory(bytes.data(), layout);
  raw.take_key(inspecting, KEY_R, false, layout, game, rom);
  ASSERT_TRUE(raw.open());
  EXPECT_EQ(raw.title("x", inspecting, title_note::none),
            "tilepeek: x, raw tiles at +0x0040 of the lz2 block at 0x008000");
  screen_bitmap target;
  raw.show(target.bitmap, rom, game.palettes, -1, -1);
  EXPECT_TRUE(shows_text(target.bitmap, 0, 468,
                         "lz2 block at 0x008000: " + std::to_string(packed) +
                             " -> 256  +0x0040  width 1  zoom 2  4bpp  "
                             "palette 0"));
  EXPECT_EQ(getpixel(target.bitmap, 0, 0), makecol16(248, 248, 248))
      << "the sprite's tile of index 15, not the packed bytes";
  raw.take_key(inspecting, KEY_X, false, layout, game, rom);
  EXPECT_EQ(raw.title("x", inspecting, title_note::none),
            "tilepeek: x, raw tiles at 0x008000");
  std::fclose(rom);
}

} // namespace
