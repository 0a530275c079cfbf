#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <png.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "edit/demo_image.h"
#include "edit/import_plan.h"
#include "files/palette_file.h"
#include "files/png_output.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const char image_magick[] = "/usr/bin/convert"; // /usr/local/bin's is a fake

// Sprite `number` as export sprites crops it, `scale` times, from the
// decoder alone: the edit floor's tests reach nothing above it.
struct exported_sprite {
  int width = 0, height = 0; // pixels, after scaling
  int palette = -1;
  std::vector<uint8_t> indices; // row-major
};
exported_sprite crop_exported(FILE *image, int number, int scale) {
  sprite_canvas canvas;
  int w = 0, h = 0;
  exported_sprite sprite;
  load_sprite(image, number, canvas, w, h, sprite.palette, builtin_catalogue());
  sprite.width = w * tile_size * scale;
  sprite.height = h * tile_size * scale;
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.width; ++x)
      sprite.indices.push_back(
          canvas.pixels[(y / scale) * canvas_width + x / scale]);
  return sprite;
}

std::string padded(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", n);
  return name;
}

std::vector<uint8_t>
collect(const std::function<bool(const png_sink &, std::string &)> &encode) {
  std::vector<uint8_t> bytes;
  std::string error;
  const bool encoded = encode(append_to(bytes), error);
  EXPECT_TRUE(encoded) << error;
  return bytes;
}

// What export sprites writes for a picture of indices.
std::vector<uint8_t> indexed_png(int width, int height,
                                 const std::vector<uint8_t> &indices,
                                 const rgb_palette &colours) {
  return collect([&](const png_sink &sink, std::string &error) {
    return encode_indexed_png(sink, width, height, indices, colours, true,
                              error);
  });
}

// The same picture as RGB (index 0 black) or RGBA (index 0 clear).
std::vector<uint8_t> truecolour_png(int width, int height,
                                    const std::vector<uint8_t> &indices,
                                    const rgb_palette &colours, int channels) {
  std::vector<uint8_t> pixels;
  for (uint8_t i : indices) {
    const rgb_colour c = i == 0 ? rgb_colour{0, 0, 0} : colours[i];
    pixels.insert(pixels.end(), {c.r, c.g, c.b});
    if (channels == 4)
      pixels.push_back(i == 0 ? 0 : 255);
  }
  return collect([&](const png_sink &sink, std::string &error) {
    return encode_truecolour_png(sink, width, height, channels, pixels, error);
  });
}

// Rewrites the IHDR of `png` to `width` x `height`, CRC and all.
std::vector<uint8_t> with_header_size(std::vector<uint8_t> png, uint32_t width,
                                      uint32_t height) {
  const std::size_t data = 16; // signature, length, "IHDR"
  for (int b = 0; b < 4; ++b) {
    png[data + static_cast<std::size_t>(b)] =
        static_cast<uint8_t>(width >> (24 - 8 * b));
    png[data + 4 + static_cast<std::size_t>(b)] =
        static_cast<uint8_t>(height >> (24 - 8 * b));
  }
  const uLong crc = crc32(0, &png[12], 17);
  for (int b = 0; b < 4; ++b)
    png[data + 13 + static_cast<std::size_t>(b)] =
        static_cast<uint8_t>(crc >> (24 - 8 * b));
  return png;
}

std::string hex(rgb_colour c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// An image, the sprite and palette directories, and the export's own
// pictures of it.
class import_test : public testing::Test {
public:
  void SetUp() override {
    image_ = make_random_image(21, demo_image_size);
    sprites_ = dir_.file("sprites");
    palettes_ = dir_.file("palettes");
    ASSERT_EQ(mkdir(sprites_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(palettes_.c_str(), 0700), 0);
  }

  // Sprite `n` as export sprites --scale `scale` writes it, from `image`.
  exported_sprite exported(int n, int scale, rgb_palette &colours) const {
    const image_stream stream(image_, stream_kind::memory);
    const exported_sprite sprite = crop_exported(stream.get(), n, scale);
    load_full_palette(stream.get(), sprite.palette, colours);
    return sprite;
  }
  void export_sprite(int n, int scale = 1) const {
    rgb_palette colours;
    const exported_sprite s = exported(n, scale, colours);
    write_sprite(n, indexed_png(s.width, s.height, s.indices, colours));
  }
  void write_sprite(int n, const std::vector<uint8_t> &png) const {
    write_file(sprites_ + "/" + padded(n), png);
  }
  // Palette `p` as export palettes writes it, .gpl and .pal.
  void export_palette(int p, bool gpl = true, bool pal = true) const {
    rgb_palette colours;
    full_palette(p, colours);
    const std::string stem = palettes_ + "/palette" + std::to_string(p);
    const std::string g = format_gpl_palette(p, palette_slot_table[p], colours);
    const std::string j = format_pal_palette(colours);
    if (gpl)
      write_file(stem + ".gpl", {g.begin(), g.end()});
    if (pal)
      write_file(stem + ".pal", {j.begin(), j.end()});
  }
  void full_palette(int p, rgb_palette &colours) const {
    const image_stream stream(image_, stream_kind::memory);
    load_full_palette(stream.get(), p, colours);
  }
  // Sprite `n` as the viewer decodes it from `bytes`.
  static sprite_canvas decoded(const std::vector<uint8_t> &bytes, int n) {
    const image_stream stream(bytes, stream_kind::memory);
    sprite_canvas canvas;
    int w, h, palette;
    load_sprite(stream.get(), n, canvas, w, h, palette, builtin_catalogue());
    return canvas;
  }

  // On three threads, so that every case also runs the pictures side by
  // side and takes the first problem in number order.
  bool run_plan(import_plan &out, std::string &error,
                bool with_palettes = false) {
    return plan_import(
        image_, image_layout{false, static_cast<long>(image_.size())},
        {sprites_, with_palettes ? palettes_ : "", builtin_catalogue()}, 3, out,
        error);
  }
  import_plan planned(bool with_palettes = false) {
    import_plan out;
    std::string error;
    EXPECT_TRUE(run_plan(out, error, with_palettes)) << error;
    return out;
  }

  temp_dir dir_;
  std::vector<uint8_t> image_;
  std::string sprites_, palettes_;
};

TEST_F(import_test, exported_sprites_and_palettes_change_nothing) {
  for (int scale : {1, 3}) {
    for (int n = 0; n < catalogue_size; ++n)
      export_sprite(n, scale);
    for (int p = 0; p < builtin_palette_count; ++p)
      export_palette(p);
    const import_plan plan = planned(true);
    EXPECT_TRUE(plan.sprites.empty()) << scale;
    EXPECT_TRUE(plan.palettes.empty()) << scale;
    EXPECT_TRUE(plan.changed_offsets.empty()) << scale;
    EXPECT_EQ(plan.edited, image_) << scale;
  }
}

// One pixel to repaint: catalogue number, position at scale 1, new index.
struct pixel_edit {
  int sprite, x, y, index;
};

// Pixels of three sprites, 0 and 52 sharing palette 0, 11 on palette 1:
// each new index differs from the old, and one of each goes to index 0.
std::vector<pixel_edit> three_sprite_edits(const sprite_canvas (&now)[3]) {
  const int sprites[3] = {0, 11, 52};
  const int places[][2] = {{0, 0}, {31, 47}, {9, 3}, {17, 30}, {8, 8}};
  std::vector<pixel_edit> edits;
  for (int s = 0; s < 3; ++s)
    for (const auto &[x, y] : places) {
      const sprite_entry &e = *find_sprite_entry(sprites[s]);
      if (x >= e.width_tiles * 8 || y >= e.height_tiles * 8)
        continue;
      const int old = now[s].pixels[y * canvas_width + x];
      const bool to_zero = x == 9 && old != 0;
      edits.push_back({sprites[s], x, y, to_zero ? 0 : (old + 7) % 16});
    }
  return edits;
}

enum class picture_kind { indexed, rgb, rgba, magick_palette };

struct kind_case {
  const char *name;
  picture_kind kind;
  const char *magick_output; // what convert writes, by its prefix
  int colour_type;           // that it must have
};

class import_edits : public import_test,
                     public testing::WithParamInterface<kind_case> {};

// ImageMagick 6 writes what -type asks for only with PNG24: or PNG32:;
// without, it packs the picture back into a palette of its own order.
const kind_case kind_cases[] = {
    {"indexed", picture_kind::indexed, "", PNG_COLOR_TYPE_PALETTE},
    {"magick_rgb", picture_kind::rgb, "PNG24:", PNG_COLOR_TYPE_RGB},
    {"magick_rgba", picture_kind::rgba, "PNG32:", PNG_COLOR_TYPE_RGB_ALPHA},
    {"magick_palette", picture_kind::magick_palette, "",
     PNG_COLOR_TYPE_PALETTE},
};

TEST_P(import_edits, change_exactly_the_pixels_edited) {
  const kind_case &c = GetParam();
  if (c.kind != picture_kind::indexed && access(image_magick, X_OK) != 0)
    GTEST_SKIP() << image_magick << " is not installed";
  // Distinct colours, none black: each pixel has one index to go back to.
  for (int p : {0, 1}) {
    rgb_palette colours;
    full_palette(p, colours);
    std::set<uint32_t> seen;
    for (int i = 1; i < 16; ++i)
      seen.insert(uint32_t{colours[i].r} << 16 | uint32_t{colours[i].g} << 8 |
                  colours[i].b);
    ASSERT_EQ(seen.size(), 15u);
    ASSERT_EQ(seen.count(0), 0u);
  }
  const int sprites[3] = {0, 11, 52};
  sprite_canvas before[3];
  for (int s = 0; s < 3; ++s)
    before[s] = decoded(image_, sprites[s]);
  const std::vector<pixel_edit> edits = three_sprite_edits(before);
  for (int s = 0; s < 3; ++s) {
    rgb_palette colours;
    exported_sprite sprite = exported(sprites[s], 1, colours);
    for (const pixel_edit &e : edits)
      if (e.sprite == sprites[s])
        sprite.indices[static_cast<std::size_t>(e.y * sprite.width + e.x)] =
            static_cast<uint8_t>(e.index);
    write_sprite(sprites[s], indexed_png(sprite.width, sprite.height,
                                         sprite.indices, colours));
    if (c.kind == picture_kind::indexed)
      continue;
    const std::string path = sprites_ + "/" + padded(sprites[s]);
    const std::string copy = dir_.file("copy.png");
    const process_result r = run_process(
        {image_magick, path, "-type",
         c.kind == picture_kind::rgba ? "TrueColorAlpha" : "TrueColor",
         std::string(c.magick_output) + copy},
        {}, 60);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const png_picture written = read_png(copy);
    ASSERT_EQ(written.colour_type, c.colour_type);
    ASSERT_EQ(rename(copy.c_str(), path.c_str()), 0);
  }
  // Another sprite, as exported, changes nothing.
  export_sprite(53);

  const import_plan plan = planned();
  ASSERT_EQ(plan.sprites.size(), 3u);
  for (int s = 0; s < 3; ++s) {
    sprite_canvas want = before[s];
    int pixels = 0;
    std::set<int> tiles;
    for (const pixel_edit &e : edits)
      if (e.sprite == sprites[s]) {
        want.pixels[e.y * canvas_width + e.x] = static_cast<uint8_t>(e.index);
        ++pixels;
        tiles.insert((e.y / 8) * 8 + e.x / 8);
      }
    const sprite_canvas got = decoded(plan.edited, sprites[s]);
    EXPECT_EQ(std::memcmp(got.pixels, want.pixels, sizeof want.pixels), 0)
        << sprites[s];
    EXPECT_EQ(plan.sprites[static_cast<std::size_t>(s)].number, sprites[s]);
    EXPECT_EQ(plan.sprites[static_cast<std::size_t>(s)].pixels, pixels);
    EXPECT_EQ(plan.sprites[static_cast<std::size_t>(s)].tiles,
              static_cast<int>(tiles.size()));
  }
  // Nothing else moved, and the offsets say exactly what did.
  std::vector<long> differ;
  for (std::size_t i = 0; i < image_.size(); ++i)
    if (plan.edited[i] != image_[i])
      differ.push_back(static_cast<long>(i));
  EXPECT_EQ(plan.changed_offsets, differ);
  for (long at : differ) {
    bool inside = false;
    for (int n : sprites) {
      const sprite_entry &e = *find_sprite_entry(n);
      inside |= at >= e.rom_offset &&
                at < e.rom_offset + e.width_tiles * e.height_tiles * 32;
    }
    EXPECT_TRUE(inside) << at;
  }
}

INSTANTIATE_TEST_SUITE_P(kinds, import_edits, testing::ValuesIn(kind_cases),
                         [](const auto &param) { return param.param.name; });

TEST_F(import_test, palette_file_sets_two_entries_and_sprites_follow_it) {
  rgb_palette colours;
  full_palette(2, colours);
  const long slot = palette_slot_offset(2);
  // New colours for entries 3 and 7, away from every old one.
  rgb_palette edited = colours;
  edited[3].r = static_cast<uint8_t>(colours[3].r ^ 0x80);
  edited[7].g = static_cast<uint8_t>(colours[7].g ^ 0x40);
  edited[7].b = static_cast<uint8_t>(colours[7].b ^ 0x88);
  std::set<uint16_t> distinct;
  for (int i = 1; i < 16; ++i)
    distinct.insert(round_colour(colours[i])),
        distinct.insert(round_colour(edited[i]));
  ASSERT_EQ(distinct.size(), 17u) << "15 old colours and two new ones";
  const std::string gpl = format_gpl_palette(2, 3, edited);
  write_file(palettes_ + "/palette2.gpl", {gpl.begin(), gpl.end()});
  // Sprite 18 uses palette 2: one picture exported before the edit, as is
  // and as RGB, and one painted with the new entry 3.
  ASSERT_EQ(find_sprite_entry(18)->palette, 2);
  ASSERT_EQ(find_sprite_entry(24)->palette, 2);
  ASSERT_EQ(find_sprite_entry(44)->palette, 2);
  export_sprite(18);
  rgb_palette old_colours;
  const exported_sprite s24 = exported(24, 1, old_colours);
  write_sprite(
      24, truecolour_png(s24.width, s24.height, s24.indices, old_colours, 3));
  // Sprite 44 exported after the edit, with (6, 5) painted in entry 3's
  // new colour, which only the set palette has.
  exported_sprite s44 = exported(44, 1, old_colours);
  const std::size_t painted = 5 * static_cast<std::size_t>(s44.width) + 6;
  const bool was_3 = s44.indices[painted] == 3;
  s44.indices[painted] = 3;
  write_sprite(44,
               truecolour_png(s44.width, s44.height, s44.indices, edited, 3));

  const import_plan plan = planned(true);
  ASSERT_EQ(plan.palettes.size(), 1u);
  EXPECT_EQ(plan.palettes[0].number, 2);
  EXPECT_EQ(plan.palettes[0].entries, (std::vector<int>{3, 7}));
  for (int i : {3, 7}) {
    const long at = slot + 2 * i;
    const auto word = [at](const std::vector<uint8_t> &bytes) {
      return unsigned{bytes[static_cast<std::size_t>(at)]} |
             unsigned{bytes[static_cast<std::size_t>(at) + 1]} << 8;
    };
    const unsigned old = word(image_);
    const unsigned now = word(plan.edited);
    EXPECT_EQ(now, make_colour_word(five_bit_component(edited[i].r),
                                    five_bit_component(edited[i].g),
                                    five_bit_component(edited[i].b),
                                    (old & 0x8000u) != 0))
        << i;
  }
  // Only sprite 44 changed, at the one pixel, unless it was 3 already.
  if (was_3) {
    EXPECT_TRUE(plan.sprites.empty());
  } else {
    ASSERT_EQ(plan.sprites.size(), 1u);
    EXPECT_EQ(plan.sprites[0].number, 44);
    EXPECT_EQ(plan.sprites[0].pixels, 1);
    EXPECT_EQ(decoded(plan.edited, 44).pixels[5 * canvas_width + 6], 3);
  }
  for (long at : plan.changed_offsets)
    EXPECT_TRUE((at >= slot && at < slot + 32) ||
                at >= static_cast<long>(find_sprite_entry(44)->rom_offset))
        << at;
}

TEST_F(import_test, entry_0_of_a_palette_file_is_checked_but_never_written) {
  rgb_palette colours;
  full_palette(4, colours);
  colours[0] = {255, 255, 255}; // the image's word 0 is never used
  const std::string pal = format_pal_palette(colours);
  write_file(palettes_ + "/palette4.pal", {pal.begin(), pal.end()});
  export_palette(4, true, false); // .gpl with entry 0 black: no quarrel
  const import_plan plan = planned(true);
  EXPECT_TRUE(plan.palettes.empty());
  EXPECT_EQ(plan.edited, image_);
  // The edit is not taken, and said so, naming the file; the .gpl as
  // exported draws no warning.
  EXPECT_EQ(plan.warnings,
            std::vector<std::string>{palettes_ +
                                     "/palette4.pal: ignored: entry 0 "
                                     "changed, but entry 0 is transparent and "
                                     "never written"});
}

// A PNG in the sprites folder whose name is not NNNN.png is an edit that
// would be lost: each is named in a warning, and the rest is imported.
// Files that are not PNGs are left alone silently.
TEST_F(import_test, pngs_not_named_as_sprites_are_named_in_warnings) {
  export_sprite(18);
  rgb_palette colours;
  const exported_sprite s = exported(19, 1, colours);
  const std::vector<uint8_t> png =
      indexed_png(s.width, s.height, s.indices, colours);
  for (const char *name : {"18.png", "sprite_0019.png", "00190.PNG"})
    write_file(sprites_ + "/" + name, png);
  write_file(sprites_ + "/notes.txt", {'h', 'i'});
  write_file(sprites_ + "/catalogue.json", {'{', '}'});
  const import_plan plan = planned();
  EXPECT_TRUE(plan.sprites.empty());
  const std::string why =
      ": ignored: a sprite's picture is named NNNN.png, its number in four "
      "digits";
  EXPECT_EQ(plan.warnings,
            (std::vector<std::string>{sprites_ + "/00190.PNG" + why,
                                      sprites_ + "/18.png" + why,
                                      sprites_ + "/sprite_0019.png" + why}));
}

// Export writes both files of a palette; an editor changes one of them,
// and that one is read, whichever it is. Both changed alike agree.
TEST_F(import_test, a_palette_edited_in_one_of_its_two_files_wins) {
  for (const char *edited : {"gpl", "pal", "both"}) {
    export_palette(3);
    rgb_palette colours;
    full_palette(3, colours);
    colours[4].b = static_cast<uint8_t>(colours[4].b ^ 0x20);
    const std::string stem = palettes_ + "/palette3";
    const std::string gpl =
        format_gpl_palette(3, palette_slot_table[3], colours);
    const std::string pal = format_pal_palette(colours);
    const std::string what = edited;
    if (what != "pal")
      write_file(stem + ".gpl", {gpl.begin(), gpl.end()});
    if (what != "gpl")
      write_file(stem + ".pal", {pal.begin(), pal.end()});
    const import_plan plan = planned(true);
    ASSERT_EQ(plan.palettes.size(), 1u) << what;
    EXPECT_EQ(plan.palettes[0].entries, std::vector<int>{4}) << what;
    EXPECT_EQ(plan.palettes[0].read_from,
              what == "both" ? stem + ".gpl and " + stem + ".pal"
                             : stem + "." + what);
  }
}

// Extensions are matched in any case, as editors and other systems
// write them: 0000.PNG and palette2.GPL are read like their lower-case
// names.
TEST_F(import_test, upper_case_extensions_are_read) {
  rgb_palette colours;
  exported_sprite s = exported(0, 1, colours);
  ASSERT_NE(find_sprite_entry(0)->palette, 2);
  s.indices[0] = static_cast<uint8_t>((s.indices[0] + 1) % 16);
  write_file(sprites_ + "/0000.PNG",
             indexed_png(s.width, s.height, s.indices, colours));
  full_palette(2, colours);
  colours[3].r = static_cast<uint8_t>(colours[3].r ^ 0x80);
  const std::string gpl = format_gpl_palette(2, palette_slot_table[2], colours);
  write_file(palettes_ + "/palette2.GPL", {gpl.begin(), gpl.end()});
  const import_plan plan = planned(true);
  ASSERT_EQ(plan.sprites.size(), 1u);
  EXPECT_EQ(plan.sprites[0].number, 0);
  EXPECT_EQ(plan.sprites[0].pixels, 1);
  ASSERT_EQ(plan.palettes.size(), 1u);
  EXPECT_EQ(plan.palettes[0].number, 2);
  EXPECT_EQ(plan.palettes[0].entries, std::vector<int>{3});
  EXPECT_EQ(plan.palettes[0].read_from, palettes_ + "/palette2.GPL");
  EXPECT_EQ(list_import_inputs({sprites_, palettes_, builtin_catalogue()}),
            (std::vector<std::string>{sprites_ + "/0000.PNG",
                                      palettes_ + "/palette2.GPL"}));
}

// A palette of chosen words in the image, entries 1..15.
void set_palette_words(std::vector<uint8_t> &image, int palette,
                       const std::vector<uint16_t> &words) {
  const long slot = palette_slot_offset(palette);
  for (std::size_t i = 0; i < words.size(); ++i) {
    image[static_cast<std::size_t>(slot) + 2 * (i + 1)] =
        static_cast<uint8_t>(words[i]);
    image[static_cast<std::size_t>(slot) + 2 * (i + 1) + 1] =
        static_cast<uint8_t>(words[i] >> 8);
  }
}

// Sprite `n`'s tiles in `image` from a picture of its own size.
void set_sprite(std::vector<uint8_t> &image, int n,
                const std::vector<uint8_t> &indices) {
  const sprite_entry &e = *find_sprite_entry(n);
  const int w = e.width_tiles * 8;
  std::size_t at = e.rom_offset;
  for (int ty = 0; ty < e.height_tiles; ++ty)
    for (int tx = 0; tx < e.width_tiles; ++tx, at += 32) {
      uint8_t tile_indices[64], tile[32];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          tile_indices[y * 8 + x] =
              indices[static_cast<std::size_t>((ty * 8 + y) * w + tx * 8 + x)];
      encode_tile(tile_indices, tile);
      std::memcpy(&image[at], tile, 32);
    }
}

// Palette 0 with entries 3 and 9 alike and entry 12 black (bit 15 set,
// which colours ignore); sprite 0 (4 x 6 tiles, palette 0) holds a known
// picture.
TEST_F(import_test, shared_colours_keep_the_old_index_else_the_lowest) {
  const uint16_t shared = make_colour_word(20, 5, 9);
  set_palette_words(
      image_, 0,
      {make_colour_word(1, 2, 3), make_colour_word(4, 5, 6), shared,
       make_colour_word(7, 8, 9), make_colour_word(10, 11, 12),
       make_colour_word(13, 14, 15), make_colour_word(16, 17, 18),
       make_colour_word(19, 20, 21), shared, make_colour_word(22, 23, 24),
       make_colour_word(25, 26, 27), 0x8000, make_colour_word(28, 29, 30),
       make_colour_word(31, 0, 1), make_colour_word(2, 31, 3)});
  // Rows of sprite 0, each 32 wide: the first eight rows say what is
  // tested, the rest is index 1.
  std::vector<std::string> rows = {
      "0123456789abcdef0123456789abcdef",
      "9999333355557777cccc000055551111",
      "59c03fed59c03fed59c03fed59c03fed",
      "fedcba9876543210fedcba9876543210",
  };
  while (rows.size() < 48)
    rows.push_back(std::string(32, '1'));
  const std::vector<uint8_t> old = parse_picture(rows);
  set_sprite(image_, 0, old);

  rgb_palette colours;
  full_palette(0, colours);
  ASSERT_EQ(hex(colours[3]), hex(colours[9]));
  ASSERT_EQ(hex(colours[12]), "#000000");
  // Row 1 repainted: 9s and 3s in the shared colour (unchanged), 5s in
  // the shared colour, 7s black; c and 0 black (unchanged); the last 5s
  // in entry 9's colour, 1s in entry 3's.
  std::vector<uint8_t> painted = old;
  for (int x = 8; x < 12; ++x)
    painted[32 + static_cast<std::size_t>(x)] = 3; // 5 -> shared colour
  for (int x = 12; x < 16; ++x)
    painted[32 + static_cast<std::size_t>(x)] = 12; // 7 -> black
  for (int x = 24; x < 28; ++x)
    painted[32 + static_cast<std::size_t>(x)] = 9; // 5 -> shared colour
  for (int x = 28; x < 32; ++x)
    painted[32 + static_cast<std::size_t>(x)] = 3; // 1 -> shared colour
  for (int channels : {3, 4}) {
    write_sprite(0, truecolour_png(32, 48, painted, colours, channels));
    const import_plan plan = planned();
    const sprite_canvas got = decoded(plan.edited, 0);
    std::string row1;
    for (int x = 0; x < 32; ++x)
      row1 += "0123456789abcdef"[got.pixels[canvas_width + x]];
    // Shared colour: 9 and 3 stay, 5 and 1 take the lowest, 3. Black: c
    // stays, 7 takes c rather than 0 (another index has black), 0 stays
    // 0 (opaque black in RGB, clear in RGBA).
    EXPECT_EQ(row1, "99993333"
                    "3333cccc"
                    "cccc0000"
                    "33333333")
        << channels;
    // The other rows come back as they were: each pixel's own index.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 32; ++x)
        if (y != 1) {
          EXPECT_EQ(got.pixels[y * canvas_width + x],
                    old[static_cast<std::size_t>(y * 32 + x)])
              << channels << " at " << x << ", " << y;
        }
  }

  // An indexed picture in the image's own palette says which of the alike
  // entries it means: its indices are taken as they are, 9s made 3s and
  // 3s made 9s included.
  std::vector<uint8_t> swapped = old;
  for (int x = 0; x < 8; ++x)
    swapped[32 + static_cast<std::size_t>(x)] = x < 4 ? 3 : 9;
  write_sprite(0, indexed_png(32, 48, swapped, colours));
  const import_plan plan = planned();
  ASSERT_EQ(plan.sprites.size(), 1u);
  EXPECT_EQ(plan.sprites[0].pixels, 8);
  EXPECT_EQ(plan.sprites[0].tiles, 1);
  const sprite_canvas got = decoded(plan.edited, 0);
  EXPECT_EQ(std::memcmp(&got.pixels[canvas_width], &swapped[32], 32), 0);
}

TEST_F(import_test, opaque_black_is_index_0_where_no_entry_is_black) {
  rgb_palette colours;
  full_palette(1, colours);
  for (int i = 1; i < 16; ++i)
    ASSERT_NE(hex(colours[i]), "#000000") << i;
  ASSERT_EQ(find_sprite_entry(11)->palette, 1);
  const exported_sprite s = exported(11, 1, colours);
  std::vector<uint8_t> painted = s.indices;
  const std::size_t at = 7 * static_cast<std::size_t>(s.width) + 2;
  const bool was_0 = painted[at] == 0;
  painted[at] = 0; // RGB: black; no alpha to say it is clear
  write_sprite(11, truecolour_png(s.width, s.height, painted, colours, 3));
  const import_plan plan = planned();
  EXPECT_EQ(decoded(plan.edited, 11).pixels[7 * canvas_width + 2], 0);
  EXPECT_EQ(plan.sprites.size(), was_0 ? 0u : 1u);
}

// A picture in an indexed PNG whose palette is in another order: mapped by
// colour, so it still means the same pixels.
TEST_F(import_test, reordered_palette_is_mapped_by_colour) {
  rgb_palette colours;
  const exported_sprite s = exported(148, 1, colours);
  rgb_palette reversed;
  std::vector<uint8_t> indices = s.indices;
  for (int i = 0; i < 16; ++i)
    reversed[i] = colours[i == 0 ? 0 : 16 - i];
  for (uint8_t &i : indices)
    i = static_cast<uint8_t>(i == 0 ? 0 : 16 - i);
  write_sprite(148, indexed_png(s.width, s.height, indices, reversed));
  const import_plan plan = planned();
  EXPECT_TRUE(plan.sprites.empty());
  EXPECT_EQ(plan.edited, image_);
}

struct bad_case {
  const char *name;
  // Writes the files; returns the error expected.
  std::function<std::string(import_test &, const std::string &sprites,
                            const std::string &palettes)>
      set_up;
};

class import_refusal : public import_test,
                       public testing::WithParamInterface<bad_case> {};

// A colour none of palette 0's entries rounds to.
rgb_colour colour_not_in(const rgb_palette &colours) {
  for (int v = 0;; v += 8) {
    const rgb_colour c{static_cast<uint8_t>(v), 123, 45};
    bool found = false;
    for (int i = 0; i < 16; ++i)
      found |= five_bit_component(colours[i].r) == five_bit_component(c.r) &&
               five_bit_component(colours[i].g) == five_bit_component(c.g) &&
               five_bit_component(colours[i].b) == five_bit_component(c.b);
    if (!found)
      return c;
  }
}

std::vector<bad_case> bad_cases() {
  using fixture = import_test;
  return {
      {"wrong_size",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         f.full_palette(0, c);
         f.write_sprite(0,
                        indexed_png(33, 48, std::vector<uint8_t>(33 * 48), c));
         return s + "/0000.png: the picture is 33x48 pixels; sprite 0 is "
                    "32x48 (or that times 2 to 8, as export --scale writes)";
       }},
      {"scale_2_across_3_down",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         f.full_palette(0, c);
         f.write_sprite(
             0, indexed_png(64, 144, std::vector<uint8_t>(64 * 144), c));
         return s + "/0000.png: the picture is 64x144 pixels; sprite 0 is "
                    "32x48 (or that times 2 to 8, as export --scale writes)";
       }},
      {"scale_9",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         f.full_palette(0, c);
         f.write_sprite(
             0, indexed_png(288, 432, std::vector<uint8_t>(288 * 432), c));
         return s + "/0000.png: the picture is 288x432 pixels; sprite 0 is "
                    "32x48 (or that times 2 to 8, as export --scale writes)";
       }},
      {"block_not_one_colour",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         exported_sprite sprite = f.exported(0, 2, c);
         uint8_t &p = sprite.indices[4 * 64 + 5];
         p = static_cast<uint8_t>((p + 1) % 16);
         f.write_sprite(0, indexed_png(64, 96, sprite.indices, c));
         return s + "/0000.png: the 2x2 block at (4, 4) is not one colour: "
                    "pixel (5, 4) differs";
       }},
      {"colour_not_in_the_palette",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         const exported_sprite sprite = f.exported(0, 3, c);
         std::vector<uint8_t> rgba;
         for (uint8_t i : sprite.indices)
           rgba.insert(rgba.end(), {c[i].r, c[i].g, c[i].b,
                                    static_cast<uint8_t>(i ? 255 : 0)});
         const rgb_colour odd = colour_not_in(c);
         const uint8_t odd_pixel[4] = {odd.r, odd.g, odd.b, 255};
         for (int y = 6; y < 9; ++y) // sprite pixel (3, 2), at scale 3
           for (int x = 9; x < 12; ++x)
             std::memcpy(&rgba[static_cast<std::size_t>(y * 96 + x) * 4],
                         odd_pixel, 4);
         f.write_sprite(0, collect([&](const png_sink &sink, std::string &e) {
                          return encode_truecolour_png(sink, 96, 144, 4, rgba,
                                                       e);
                        }));
         return s + "/0000.png: pixel (9, 6) is " + hex(odd) +
                ", alpha 255: not a colour of palette 0";
       }},
      {"half_alpha",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         const exported_sprite sprite = f.exported(0, 1, c);
         std::vector<uint8_t> rgba;
         for (uint8_t i : sprite.indices)
           rgba.insert(rgba.end(), {c[i].r, c[i].g, c[i].b,
                                    static_cast<uint8_t>(i ? 255 : 0)});
         const std::size_t at = (1 * 32 + 6) * 4;
         rgba[at + 3] = 128;
         const rgb_colour shown{rgba[at], rgba[at + 1], rgba[at + 2]};
         f.write_sprite(0, collect([&](const png_sink &sink, std::string &e) {
                          return encode_truecolour_png(sink, 32, 48, 4, rgba,
                                                       e);
                        }));
         return s + "/0000.png: pixel (6, 1) is " + hex(shown) +
                ", alpha 128: only alpha 0 (colour 0) or 255 can be imported";
       }},
      {"bomb_header",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         const exported_sprite sprite = f.exported(0, 1, c);
         f.write_sprite(0,
                        with_header_size(indexed_png(32, 48, sprite.indices, c),
                                         100000, 100000));
         return s + "/0000.png: the picture is 100000x100000 pixels; sprite "
                    "0 is 32x48 (or that times 2 to 8, as export --scale "
                    "writes)";
       }},
      {"truncated_png",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         const exported_sprite sprite = f.exported(7, 1, c);
         std::vector<uint8_t> png = indexed_png(32, 48, sprite.indices, c);
         png.resize(png.size() * 2 / 3);
         f.write_sprite(7, png);
         return s + "/0007.png: the file ends early";
       }},
      {"not_a_regular_file",
       [](fixture &, const std::string &s, const std::string &) {
         mkdir((s + "/0009.png").c_str(), 0700);
         return s + "/0009.png: not a regular file";
       }},
      {"number_past_the_catalogue",
       [](fixture &f, const std::string &s, const std::string &) {
         f.export_sprite(1143);
         const std::vector<uint8_t> png = read_file(s + "/1143.png");
         write_file(s + "/1144.png", png);
         write_file(s + "/123.png", png);   // not four digits: ignored
         write_file(s + "/01143.png", png); // nor five
         return s + "/1144.png: no sprite 1144; the catalogue's numbers are "
                    "0 to 1143";
       }},
      {"first_in_number_order",
       [](fixture &f, const std::string &s, const std::string &) {
         rgb_palette c;
         f.full_palette(0, c);
         f.export_sprite(2);
         f.write_sprite(5, {1, 2, 3}); // not a PNG, but after 3
         f.write_sprite(3, indexed_png(8, 8, std::vector<uint8_t>(64), c));
         return s + "/0003.png: the picture is 8x8 pixels; sprite 3 is 32x48 "
                    "(or that times 2 to 8, as export --scale writes)";
       }},
      {"bad_palette_file",
       [](fixture &f, const std::string &, const std::string &p) {
         f.write_sprite(0, {1, 2, 3}); // palettes are checked first
         rgb_palette c;
         f.full_palette(1, c);
         std::string gpl = format_gpl_palette(1, 7, c);
         // Line 7 is entry 2.
         std::size_t at = 0;
         for (int line = 1; line < 7; ++line)
           at = gpl.find('\n', at) + 1;
         gpl.replace(at, gpl.find('\n', at) - at, "256 0 0");
         write_file(p + "/palette1.gpl", {gpl.begin(), gpl.end()});
         return p + "/palette1.gpl: line 7: '256' is not 0-255; expected "
                    "three numbers 0-255";
       }},
      {"gpl_and_pal_both_edited_and_disagreeing",
       [](fixture &f, const std::string &, const std::string &p) {
         rgb_palette c;
         f.full_palette(3, c);
         rgb_palette g = c;
         g[4].b = static_cast<uint8_t>(g[4].b ^ 0x20); // the .gpl: entry 4
         c[9].r = static_cast<uint8_t>(c[9].r ^ 0x40); // the .pal: entry 9
         const std::string gpl =
             format_gpl_palette(3, palette_slot_table[3], g);
         const std::string pal = format_pal_palette(c);
         write_file(p + "/palette3.gpl", {gpl.begin(), gpl.end()});
         write_file(p + "/palette3.pal", {pal.begin(), pal.end()});
         return p + "/palette3.gpl and " + p +
                "/palette3.pal both change the palette and disagree at entry "
                "4: " +
                hex(g[4]) + " and " + hex(c[4]) + "; keep one of them";
       }},
      {"sprite_names_differing_in_case",
       [](fixture &f, const std::string &s, const std::string &) {
         f.export_sprite(18);
         write_file(s + "/0018.PNG", read_file(s + "/0018.png"));
         return s + "/0018.PNG and " + s +
                "/0018.png are both sprite 18; keep one of them";
       }},
      {"palette_names_differing_in_case",
       [](fixture &f, const std::string &, const std::string &p) {
         f.export_palette(2, true, false);
         write_file(p + "/palette2.GPL", read_file(p + "/palette2.gpl"));
         return p + "/palette2.GPL and " + p +
                "/palette2.gpl are both palette 2's GIMP file; keep one of "
                "them";
       }},
      {"palette_number_6",
       [](fixture &f, const std::string &, const std::string &p) {
         f.export_palette(5);
         const std::vector<uint8_t> gpl = read_file(p + "/palette5.gpl");
         write_file(p + "/palette6.gpl", gpl);
         return p + "/palette6.gpl: palette files are palette0 to palette5 "
                    "(.gpl or .pal), the palette numbers the catalogue uses";
       }},
  };
}

TEST_P(import_refusal, names_the_file_and_plans_nothing) {
  const std::string expected = GetParam().set_up(*this, sprites_, palettes_);
  import_plan out;
  out.sprites.push_back({1, 2, 3}); // a plan left from before goes
  std::string error;
  EXPECT_FALSE(run_plan(out, error, true));
  EXPECT_EQ(error, expected);
  EXPECT_TRUE(out.edited.empty() && out.sprites.empty() &&
              out.palettes.empty() && out.changed_offsets.empty());
}

INSTANTIATE_TEST_SUITE_P(table, import_refusal, testing::ValuesIn(bad_cases()),
                         [](const auto &param) { return param.param.name; });

// An image that ends inside sprite 20's fourth tile (4 x 4 tiles from
// 0x115C00: 100 bytes are three tiles and the first 4 bytes of the
// fourth), and inside palette 0's slot.
TEST_F(import_test, only_bytes_the_file_holds_can_change) {
  const sprite_entry &e = *find_sprite_entry(20);
  ASSERT_EQ(e.width_tiles, 4);
  image_.resize(e.rom_offset + 100);
  rgb_palette colours;
  // Exported from the short image, unchanged: fine, the missing bytes are
  // index 15 in both.
  exported_sprite s = exported(20, 1, colours);
  write_sprite(20, indexed_png(32, 32, s.indices, colours));
  export_sprite(21); // wholly past the end
  EXPECT_TRUE(planned().sprites.empty());

  // Pixel (24, 0) lies in tile 3, whose row 0 planes 0 and 1 (bytes 96
  // and 97) the file holds and planes 2 and 3 (bytes 112, 113) it does
  // not: they read 0xFF. Changing only planes 0 and 1 is fine.
  const uint8_t old = s.indices[24];
  ASSERT_EQ(old >> 2, 3);
  s.indices[24] = static_cast<uint8_t>(old ^ 1);
  write_sprite(20, indexed_png(32, 32, s.indices, colours));
  import_plan plan = planned();
  ASSERT_EQ(plan.sprites.size(), 1u);
  EXPECT_EQ(plan.sprites[0].pixels, 1);
  EXPECT_EQ(plan.changed_offsets,
            std::vector<long>{static_cast<long>(e.rom_offset) + 96});
  EXPECT_EQ(decoded(plan.edited, 20).pixels[24], old ^ 1);

  // Pixel (9, 9) in tile 5, wholly past the end.
  s.indices[9 * 32 + 9] = static_cast<uint8_t>(s.indices[9 * 32 + 9] ^ 4);
  write_sprite(20, indexed_png(32, 32, s.indices, colours));
  std::string error;
  EXPECT_FALSE(run_plan(plan, error));
  EXPECT_EQ(error, sprites_ +
                       "/0020.png: sprite 20 would change bytes past the end "
                       "of the image");
  EXPECT_TRUE(plan.edited.empty());
}

// A sprite whose catalogue offset lies before a file without the copier
// header (below 0x200) lacks its first bytes before the file's start, not
// past its end, and the refusal says so.
TEST_F(import_test, bytes_before_a_headerless_file_cannot_change) {
  catalogue entries = builtin_catalogue();
  entries.sprites[20].rom_offset = 0x100; // 4 x 4 tiles: 8 tiles before
  const image_layout layout{true, static_cast<long>(image_.size())};
  const std::unique_ptr<FILE, int (*)(FILE *)> stream(
      open_rom_memory(image_.data(), layout), std::fclose);
  ASSERT_NE(stream, nullptr);
  sprite_canvas canvas;
  int w = 0, h = 0, palette = 0;
  load_sprite(stream.get(), 20, canvas, w, h, palette, entries);
  rgb_palette colours;
  load_full_palette(stream.get(), palette, colours);
  std::vector<uint8_t> indices;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      indices.push_back(canvas.pixels[y * canvas_width + x]);
  ASSERT_EQ(indices[0], 0); // read as zeros, before the file
  indices[0] = 1;
  write_sprite(20, indexed_png(32, 32, indices, colours));
  import_plan plan;
  std::string error;
  EXPECT_FALSE(
      plan_import(image_, layout, {sprites_, "", entries}, 1, plan, error));
  EXPECT_EQ(error, sprites_ + "/0020.png: sprite 20 would change bytes before "
                              "the start of the image");
}

TEST_F(import_test, palette_entries_past_the_end_cannot_change) {
  // Palette 0's slot (5) is 0x302A0..0x302BF; the image keeps entries 0..7.
  const long slot = palette_slot_offset(0);
  image_.resize(static_cast<std::size_t>(slot) + 16);
  rgb_palette colours;
  full_palette(0, colours);
  for (int i = 8; i < 16; ++i) // past the end: white, as the viewer shows
    ASSERT_EQ(hex(colours[i]), "#ffffff");
  colours[2] = {colours[2].r, static_cast<uint8_t>(colours[2].g ^ 0x80),
                colours[2].b};
  std::string gpl = format_gpl_palette(0, 5, colours);
  write_file(palettes_ + "/palette0.gpl", {gpl.begin(), gpl.end()});
  import_plan plan = planned(true);
  ASSERT_EQ(plan.palettes.size(), 1u);
  EXPECT_EQ(plan.palettes[0].entries, std::vector<int>{2});

  colours[9] = {1, 2, 3};
  gpl = format_gpl_palette(0, 5, colours);
  write_file(palettes_ + "/palette0.gpl", {gpl.begin(), gpl.end()});
  std::string error;
  EXPECT_FALSE(run_plan(plan, error, true));
  EXPECT_EQ(error, palettes_ + "/palette0.gpl: palette 0's entry 9 lies past "
                               "the end of the image");
}

} // namespace

namespace {

// A catalogue of the image's bytes whose entries share bytes: sprite 0
// (4 x 4 tiles at 0x1000, palette 0) holds palette 1 at 0x1040; palette 2
// is palette 0 at 0x2000 again, and palette 3 at 0x2010 is its entries 8
// to 15 as its own 0 to 7.
class shared_bytes : public import_test {
public:
  void SetUp() override {
    import_test::SetUp();
    entries_.sprites = {{0x1000, 4, 4, 0}, {0x3000, 2, 2, 0}};
    entries_.palettes = {0x2000, 0x1040, 0x2000, 0x2010};
  }
  // Palette `p`'s words in `bytes` (the image, or a copy), entry `entry`'s
  // red bit 4 flipped unless `entry` is 0, written as its .gpl.
  void write_palette(int p, const std::vector<uint8_t> &bytes,
                     int entry = 0) const {
    colour_words words = words_of(p, bytes);
    if (entry > 0)
      words[static_cast<std::size_t>(entry)] ^= 0x10;
    const std::string gpl = format_gpl_palette(p, 0, widen_palette(words));
    write_file(palettes_ + "/palette" + std::to_string(p) + ".gpl",
               {gpl.begin(), gpl.end()});
  }
  colour_words words_of(int p, const std::vector<uint8_t> &bytes) const {
    const image_stream stream(bytes, stream_kind::memory);
    return read_colour_words_at(stream.get(), entries_.palette_offset(p));
  }
  // `bytes` with palette `p`'s edit as write_palette makes it: the low
  // byte of the entry's word.
  void flip_entry(std::vector<uint8_t> &bytes, int p, int entry) const {
    bytes[static_cast<std::size_t>(entries_.palette_offset(p) + 2 * entry)] ^=
        0x10;
  }
  // Sprite `n`'s picture as `bytes` hold it, pixel (x, y) painted another
  // index when x is not negative; returns its indices.
  std::vector<uint8_t> write_picture(int n, const std::vector<uint8_t> &bytes,
                                     int x = -1, int y = 0) const {
    const image_stream stream(bytes, stream_kind::memory);
    std::vector<uint8_t> indices =
        read_sprite_indices(stream.get(), n, entries_);
    const sprite_entry &e = entries_.sprites[static_cast<std::size_t>(n)];
    const int w = e.width_tiles * tile_size;
    if (x >= 0) {
      uint8_t &pixel = indices[static_cast<std::size_t>(y * w + x)];
      pixel = static_cast<uint8_t>((pixel + 1) % 16);
    }
    write_sprite(n, indexed_png(w, e.height_tiles * tile_size, indices,
                                widen_palette(words_of(e.palette, bytes))));
    return indices;
  }
  bool plan_shared(import_plan &out, std::string &error) {
    return plan_import(image_,
                       image_layout{false, static_cast<long>(image_.size())},
                       {sprites_, palettes_, entries_}, 3, out, error);
  }

  catalogue entries_;
};

std::string disagree(const std::string &a, const std::string &b,
                     const std::string &what, const char *at) {
  return a + " and " + b + " disagree about the bytes " + what +
         " share (the first at catalogue offset " + at + "); edit one of them";
}

// Two edited things that share bytes and differ about them are refused
// naming both, whatever they are; nothing is planned.
TEST_F(shared_bytes, edits_that_differ_about_shared_bytes_are_refused) {
  const auto gpl = [&](int p) {
    return palettes_ + "/palette" + std::to_string(p) + ".gpl";
  };
  struct refused {
    std::function<void()> edit;
    std::string error;
  };
  const refused cases[] = {
      // Palette 1's entry 3 is bytes 0x46 and 0x47 of sprite 0, whose
      // picture, edited at pixel (1, 0), keeps the old ones.
      {[&] {
         write_palette(1, image_, 3);
         write_picture(0, image_, 1, 0);
       },
       disagree(gpl(1), sprites_ + "/0000.png", "palette 1 and sprite 0",
                "0x1046")},
      {[&] {
         write_palette(0, image_, 2);
         write_palette(2, image_, 5);
       },
       disagree(gpl(0), gpl(2), "palettes 0 and 2", "0x2004")},
      // Palette 3's entry 1 is palette 0's entry 9; its entry 0 is never
      // written, so palette 0's entry 8 is not palette 3's to hold.
      {[&] {
         write_palette(0, image_, 12);
         write_palette(3, image_, 1);
       },
       disagree(gpl(0), gpl(3), "palettes 0 and 3", "0x2012")},
  };
  for (const refused &c : cases) {
    unlink((sprites_ + "/0000.png").c_str());
    for (int p = 0; p < 4; ++p)
      unlink(gpl(p).c_str());
    c.edit();
    import_plan out;
    std::string error;
    EXPECT_FALSE(plan_shared(out, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(out.edited.empty() && out.palettes.empty());
  }
}

// Edits that agree about the bytes they share all go in and are all
// reported; a file that changes nothing holds no bytes.
TEST_F(shared_bytes, edits_that_agree_all_go_in) {
  std::vector<uint8_t> wanted = image_;
  write_palette(0, image_, 12);
  write_palette(2, image_, 12);
  flip_entry(wanted, 0, 12);
  write_palette(3, image_); // as exported: its entry 4 is palette 0's 12
  write_palette(1, image_, 3);
  flip_entry(wanted, 1, 3);
  // Sprite 0 as palette 1's edit leaves it, and one pixel of its last
  // tile repainted.
  const std::vector<uint8_t> painted = write_picture(0, wanted, 31, 31);
  const std::vector<uint8_t> tiles =
      encode_sprite(painted, sprite_entry{0, 4, 4, 0});
  std::copy(tiles.begin(), tiles.end(), wanted.begin() + 0x1000);
  import_plan plan;
  std::string error;
  ASSERT_TRUE(plan_shared(plan, error)) << error;
  EXPECT_EQ(plan.edited, wanted);
  ASSERT_EQ(plan.palettes.size(), 3u);
  const int numbers[] = {0, 1, 2}, entries[] = {12, 3, 12};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(plan.palettes[static_cast<std::size_t>(i)].number, numbers[i]);
    EXPECT_EQ(plan.palettes[static_cast<std::size_t>(i)].entries,
              std::vector<int>{entries[i]});
  }
  ASSERT_EQ(plan.sprites.size(), 1u);
  EXPECT_EQ(plan.sprites[0].number, 0);
  EXPECT_EQ(plan.sprites[0].pixels, 2); // palette 1's bit and the painted one
}

} // namespace

namespace {

// An export atlas of sprites 100 to 102 as a catalogue value: its sprites
// listed from 0, each picture named by its number in the image's own
// catalogue.
catalogue atlas_of_100_to_102() {
  catalogue atlas;
  for (int n = 100; n <= 102; ++n) {
    atlas.sprites.push_back(*find_sprite_entry(n));
    atlas.files.push_back(padded(n));
  }
  atlas.palettes = builtin_catalogue().palettes;
  return atlas;
}

// Each picture goes to the entry whose file it is, and is reported by the
// number its name gives: the plan is the one the image's own catalogue
// makes of the same picture.
TEST_F(import_test, an_atlas_maps_each_picture_to_the_entry_naming_it) {
  rgb_palette colours;
  exported_sprite s = exported(101, 1, colours);
  s.indices[3] = static_cast<uint8_t>((s.indices[3] + 1) % 16);
  write_sprite(101, indexed_png(s.width, s.height, s.indices, colours));
  export_sprite(100);
  const catalogue atlas = atlas_of_100_to_102();
  const image_layout layout{false, static_cast<long>(image_.size())};
  import_plan by_atlas, by_number;
  std::string error;
  ASSERT_TRUE(
      plan_import(image_, layout, {sprites_, "", atlas}, 3, by_atlas, error))
      << error;
  ASSERT_TRUE(plan_import(image_, layout, {sprites_, "", builtin_catalogue()},
                          3, by_number, error))
      << error;
  ASSERT_EQ(by_atlas.sprites.size(), 1u);
  EXPECT_EQ(by_atlas.sprites[0].number, 101);
  EXPECT_EQ(by_atlas.sprites[0].pixels, 1);
  EXPECT_EQ(decoded(by_atlas.edited, 101).pixels[3], s.indices[3]);
  EXPECT_EQ(by_atlas.edited, by_number.edited);
  EXPECT_EQ(by_atlas.changed_offsets, by_number.changed_offsets);
}

// A picture no entry names is refused as a number past the catalogue is,
// and every refusal names the sprite by its picture's number.
TEST_F(import_test, an_atlas_refuses_pictures_it_does_not_name) {
  const catalogue atlas = atlas_of_100_to_102();
  rgb_palette colours;
  full_palette(0, colours);
  const struct {
    int number;
    std::string error;
  } cases[] = {
      {99, "/0099.png: no sprite 99; the catalogue's files are 0100.png to "
           "0102.png"},
      {1, "/0001.png: no sprite 1; the catalogue's files are 0100.png to "
          "0102.png"},
      {102, "/0102.png: the picture is 8x8 pixels; sprite 102 is " +
                std::to_string(find_sprite_entry(102)->width_tiles * 8) + "x" +
                std::to_string(find_sprite_entry(102)->height_tiles * 8) +
                " (or that times 2 to 8, as export --scale writes)"},
  };
  for (const auto &c : cases) {
    write_sprite(c.number,
                 indexed_png(8, 8, std::vector<uint8_t>(64), colours));
    import_plan plan;
    std::string error;
    EXPECT_FALSE(plan_import(
        image_, image_layout{false, static_cast<long>(image_.size())},
        {sprites_, "", atlas}, 3, plan, error));
    EXPECT_EQ(error, sprites_ + c.error);
    unlink((sprites_ + "/" + padded(c.number)).c_str());
  }
  // Two entries naming one picture: neither is taken.
  catalogue twice = atlas;
  twice.files[2] = padded(101);
  export_sprite(101);
  import_plan plan;
  std::string error;
  EXPECT_FALSE(
      plan_import(image_, image_layout{false, static_cast<long>(image_.size())},
                  {sprites_, "", twice}, 3, plan, error));
  EXPECT_EQ(error, sprites_ + "/0101.png: the catalogue names this file for "
                              "more than one sprite");
  // No entry's file named as export names them.
  twice.files = {"a.png", "b.png", "c.png"};
  EXPECT_FALSE(
      plan_import(image_, image_layout{false, static_cast<long>(image_.size())},
                  {sprites_, "", twice}, 3, plan, error));
  EXPECT_EQ(error, sprites_ + "/0101.png: no sprite 101; none of the "
                              "catalogue's files is named NNNN.png");
}

} // namespace
