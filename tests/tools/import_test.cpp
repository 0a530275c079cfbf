// tilepeek-import, run as a user runs it: export, edit (by hand and with
// ImageMagick, a real editor), import, then look at the result through
// the decoder, the viewer's page renderer and patch appliers written from
// the formats alone.
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "draw/sprite_pictures.h"
#include "edit/demo_image.h"
#include "files/png_input.h"
#include "files/png_output.h"
#include "patch/bps.h"
#include "rom/catalogue.h"
#include "rom/checksum.h"
#include "rom/palette.h"
#include "rom/tiles.h"
#include "tests/support/allegro_env.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/reference_patch.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Runs the import program as a child process on random cartridge images and judges its exit
// status, its messages and the files it leaves. Helpers either export every picture and palette
// with the export program or write a few edited PNGs straight from the image bytes. After an
// import, the input and output bytes are both decoded again and compared pixel by pixel and byte
// by byte, so that neither a wrong pixel nor a stray write goes unseen. Inputs that must be
// refused are rows of a table, each with a function that sets up the files and returns the
// remaining arguments for one shared loop.
const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// Debian's ImageMagick; /usr/local/bin may hold something else by that name.
const std::string image_magick = "/usr/bin/convert";

// The program's path becomes argv[0] here, so callers pass only what follows it. The result comes
// back unchecked: a caller that needs success must test exit_status itself.
process_result run_tool(const std::string &tool,
                        const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {"", {"DISPLAY"}, {}}, 120);
}

process_result run_import(const std::vector<std::string> &args) {
  return run_tool(TILEPEEK_IMPORT, args);
}

// Neither output directory has to exist beforehand. A failed ASSERT leaves only this helper, not
// the test that called it, which is also why the return type must stay void.
void export_all(const std::string &rom, const std::string &sprites,
                const std::string &palettes, int scale = 1) {
  ASSERT_EQ(run_tool(TILEPEEK_EXPORT, {"sprites", rom, sprites, "--scale",
                                       std::to_string(scale), "-q"})
                .exit_status,
            0);
  ASSERT_EQ(
      run_tool(TILEPEEK_EXPORT, {"palettes", rom, palettes, "-q"}).exit_status,
      0);
}

// Pads to four digits, so 18 gives "0018.png", the one form of name the import takes for a sprite.
// Sixteen bytes hold even the longest int: 11 characters, ".png" and the closing zero.
std::string sprite_name(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", n);
  return name;
}

// Sprite `n` and its palette as the viewer decodes them from `bytes`,
// which have the copier header.
struct decoded_sprite {
  // Rows follow each other without padding, so pixel (x, y) is at y * width + x.
  std::vector<uint8_t> indices; // width * height
  // Width and height are in pixels, not in tiles.
  int width = 0, height = 0, palette = 0;
};
// Reads the sprite by the built-in catalogue, whose offsets count the copier header; bytes without
// one would be decoded 512 bytes off.
decoded_sprite decode(const std::vector<uint8_t> &bytes, int n) {
  image_stream stream(bytes, stream_kind::memory);
  sprite_canvas canvas;
  int w = 0, h = 0;
  decoded_sprite d;
  load_sprite(stream.get(), n, canvas, w, h, d.palette, builtin_catalogue());
  // load_sprite reports the size in tiles of 8 pixels a side, so 3 tiles become 24 pixels.
  d.width = w * 8;
  d.height = h * 8;
  // The canvas keeps its rows 64 pixels apart however narrow the sprite is, so the rows are packed
  // here. In a sprite 24 pixels wide, pixel (2, 7) moves from canvas place 7 * 64 + 2 = 450 to 7 *
  // 24 + 2 = 170.
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      d.indices.push_back(canvas.pixels[y * 64 + x]);
  return d;
}

// Writes sprite `n` of `bytes` as an indexed PNG, the way the export
// writes it, with `edits` (x, y, index) applied.
struct pixel_edit {
  int x, y;
  uint8_t index;
};
// The bytes in memory stay as they are; the edits go only into the cropped picture. Coordinates
// are not checked, so each must lie inside the sprite.
void write_edited_png(const std::vector<uint8_t> &bytes, int n,
                      const std::vector<pixel_edit> &edits,
                      const std::string &path) {
  image_stream stream(bytes, stream_kind::memory);
  // Scale 1 makes one picture pixel of each sprite pixel, so an edit's x and y need no conversion.
  sprite_image sprite = crop_sprite(stream.get(), n, 1, builtin_catalogue());
  for (const pixel_edit &e : edits)
    sprite.indices[static_cast<std::size_t>(e.y * sprite.width + e.x)] =
        e.index;
  rgb_palette colours;
  load_full_palette(stream.get(), sprite.palette, colours);
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(append_to(png), sprite.width, sprite.height,
                                 sprite.indices, colours, true, error))
      << error;
  write_file(path, png);
}

// Three sprites, two sharing a palette, and the pixels changed in each.
struct sprite_edit {
  int number;
  std::vector<pixel_edit> pixels;
};
// The numbers depend on the built-in catalogue alone, while the new indices depend on the image,
// so the edits must be made from the same bytes they are later applied to.
std::vector<sprite_edit> three_edits(const std::vector<uint8_t> &bytes) {
  const int first = 18, palette = find_sprite_entry(first)->palette;
  int same = -1, other = -1;
  // Takes the first later sprite of each kind and stops once it has both. The catalogue must hold
  // both kinds after sprite 18, since a number left at -1 would go on to decode.
  for (int n = first + 1; n < catalogue_size && (same < 0 || other < 0); ++n) {
    if (same < 0 && find_sprite_entry(n)->palette == palette)
      same = n;
    if (other < 0 && find_sprite_entry(n)->palette != palette)
      other = n;
  }
  std::vector<sprite_edit> edits;
  for (int n : {first, same, other}) {
    const decoded_sprite d = decode(bytes, n);
    // Asymmetric spots, each given an index it does not hold now.
    sprite_edit e{n, {}};
    // All three spots lie within the top left 8x8 tile, so even a sprite of a single tile can take
    // them.
    for (const auto &[x, y] : {std::pair{1, 0}, {5, 3}, {2, 7}}) {
      const uint8_t now = d.indices[static_cast<std::size_t>(y * d.width + x)];
      // Gives an index from 1 to 15 that always differs from the present one: 0 becomes 1, 14
      // becomes 15 and 15 wraps round to 1. Index 0 never comes out, so an edited pixel is never
      // transparent.
      e.pixels.push_back({x, y, static_cast<uint8_t>(now % 15 + 1)});
    }
    edits.push_back(e);
  }
  return edits;
}

// Checks `after` against `before`: exactly the edited pixels changed in
// the edited sprites, and no byte outside their tiles and the palette
// area (with the checksum pair) differs.
void expect_only_these_edits(const std::vector<uint8_t> &before,
                             const std::vector<uint8_t> &after,
                             const std::vector<sprite_edit> &edits) {
  // Sizes come first because the byte loop below indexes both images by the length of `before`.
  ASSERT_EQ(after.size(), before.size());
  for (const sprite_edit &e : edits) {
    const decoded_sprite was = decode(before, e.number);
    const decoded_sprite is = decode(after, e.number);
    // The wanted picture is the old one with the edits laid over it, so comparing it whole also
    // catches a pixel that changed without being asked to.
    std::vector<uint8_t> want = was.indices;
    for (const pixel_edit &p : e.pixels)
      want[static_cast<std::size_t>(p.y * was.width + p.x)] = p.index;
    EXPECT_EQ(is.indices, want) << "sprite " << e.number;
  }
  // Only the tiles of edited sprites are let through here: a changed palette byte or checksum pair
  // fails as well. The image passed in must therefore have no valid pair, as the import would
  // recompute one.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i])
      continue;
    bool inside = false;
    for (const sprite_edit &e : edits) {
      const sprite_entry &s = *find_sprite_entry(e.number);
      // A tile of 8x8 pixels with 4 bits each takes 32 bytes, so a sprite of 3 by 4 tiles owns 384
      // bytes from its offset. The index `i` counts from the file's start, copier header included,
      // just as rom_offset does.
      inside |= i >= s.rom_offset &&
                i < s.rom_offset + 32u * s.width_tiles * s.height_tiles;
    }
    EXPECT_TRUE(inside) << "byte " << i << " changed";
  }
}

// Each test gets its own directory holding rom.smc, and the same bytes in image_ as the reference
// for what the import must leave alone. Tests edit exported files or copies, not image_.
class import_on_random_image : public testing::Test {
protected:
  void SetUp() override {
    image_ = make_random_image(41, demo_image_size);
    write_file(rom(), image_);
  }
  std::string rom() const { return dir_.file("rom.smc"); }
  temp_dir dir_;
  std::vector<uint8_t> image_;
};

// Unchanged exports import as "no changes", at any scale, with or without
// the copier header, and on an image shorter than the catalogue.
TEST(import_round_trip, unchanged_exports_change_nothing) {
  struct round_trip {
    const char *name;
    std::vector<uint8_t> bytes;
    int scale;
  };
  std::vector<uint8_t> headered = make_random_image(42, demo_image_size);
  // The same cartridge data with only the 512 header bytes dropped, so the two layouts are tried
  // on the same pictures.
  std::vector<uint8_t> headerless(headered.begin() + 512, headered.end());
  // A valid pair at this place tells the tools that the file has no copier header. Without it the
  // file could be taken for a headered one, and every offset would be read 512 bytes out.
  write_checksum_pair(headerless.data(), headerless.size(), 0x7FDC);
  const std::vector<round_trip> cases = {
      {"headered", headered, 1},
      {"headered at scale 3", headered, 3},
      {"headerless", headerless, 1},
      {"headerless at scale 3", headerless, 3},
      {"shorter than the catalogue", make_random_image(43, 0x130000), 1},
  };
  // A fresh directory for each case keeps one case's outputs from being met by the next, which
  // would need --force.
  for (const round_trip &c : cases) {
    const temp_dir dir;
    const std::string rom = dir.file("rom.smc");
    write_file(rom, c.bytes);
    // The scale is given to the export alone. The import gets no such option and has to work it
    // out from each picture: at scale 3 an 8-pixel tile is 24 pixels wide.
    export_all(rom, dir.file("sp"), dir.file("pal"), c.scale);
    const process_result r =
        run_import({rom, dir.file("sp"), "--palettes", dir.file("pal"), "-o",
                    dir.file("out.smc"), "--ips", dir.file("p.ips"), "--bps",
                    dir.file("p.bps")});
    ASSERT_EQ(r.exit_status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "no changes\n") << c.name;
    // The output is written even when nothing changed, as a plain copy of the input.
    EXPECT_EQ(read_file(dir.file("out.smc")), c.bytes) << c.name;
    // An IPS patch is its opening mark, its records and its end mark, so one with nothing to
    // change is just the two marks.
    const std::vector<uint8_t> ips = read_file(dir.file("p.ips"));
    EXPECT_EQ(std::string(ips.begin(), ips.end()), "PATCHEOF") << c.name;
    std::vector<uint8_t> applied;
    // A BPS patch holds sizes and checksums of its images even when they are equal, so there is no
    // fixed text to compare with; applying it shows that it changes nothing.
    ASSERT_TRUE(
        reference_apply_bps(c.bytes, read_file(dir.file("p.bps")), applied))
        << c.name;
    EXPECT_EQ(applied, c.bytes) << c.name;
  }
}

// Edits the importer cannot take are not lost without a word: a PNG whose
// name is not NNNN.png and a palette file whose entry 0 changed each get
// one warning line naming the file; the rest is imported, status 0, and
// -q keeps the warnings off standard error.
TEST_F(import_on_random_image, edits_it_cannot_take_are_named_in_warnings) {
  const std::string sp = dir_.file("sp"), pal = dir_.file("pal");
  export_all(rom(), sp, pal);
  // The picture itself stays intact and only the padding of its name is lost, so the warning can
  // be about nothing but the name.
  ASSERT_EQ(rename((sp + "/0018.png").c_str(), (sp + "/18.png").c_str()), 0);
  std::vector<uint8_t> gpl = read_file(pal + "/palette2.gpl");
  std::string text(gpl.begin(), gpl.end());
  const std::size_t entry_0 = text.find("  0   0   0\tIndex 0");
  ASSERT_NE(entry_0, std::string::npos) << text;
  // A colour is three numbers, each three columns wide, with a blank between them: 3 * 3 + 2 = 11
  // characters. The new text has the same length, so the rest of the line stays in place.
  text.replace(entry_0, 11, "255   0 255");
  write_file(pal + "/palette2.gpl", {text.begin(), text.end()});

  const process_result r = run_import({rom(), sp, "--palettes", pal});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "no changes\n");
  // Standard error is compared whole, so the order is part of the check: the palette warning comes
  // before the sprite's, and no third line may appear.
  EXPECT_EQ(r.err, "tilepeek-import: warning: " + pal +
                       "/palette2.gpl: ignored: entry 0 changed, but entry 0 "
                       "is transparent and never written\n"
                       "tilepeek-import: warning: " +
                       sp +
                       "/18.png: ignored: a sprite's picture is named "
                       "NNNN.png, its number in four digits\n");
  const process_result quiet = run_import({rom(), sp, "--palettes", pal, "-q"});
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(quiet.err, "");
}

// Follows one set of edits through every kind of output: the image, both patches, the printed
// report and the page as the viewer draws it.
TEST_F(import_on_random_image, indexed_edits_change_exactly_those_pixels) {
  const std::vector<sprite_edit> edits = three_edits(image_);
  const std::string sp = dir_.file("sp");
  ASSERT_EQ(mkdir(sp.c_str(), 0777), 0);
  // Only the three edited pictures are in the directory; a sprite without a PNG there has to keep
  // its bytes.
  for (const sprite_edit &e : edits)
    write_edited_png(image_, e.number, e.pixels,
                     sp + "/" + sprite_name(e.number));
  const process_result r =
      run_import({rom(), sp, "-o", dir_.file("out.smc"), "--ips",
                  dir_.file("p.ips"), "--bps", dir_.file("p.bps")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<uint8_t> out = read_file(dir_.file("out.smc"));
  expect_only_these_edits(image_, out, edits);
  // Each sprite has three edits at three places, and every one changes its index, so the count in
  // the report must be exactly 3.
  for (const sprite_edit &e : edits)
    EXPECT_NE(
        r.out.find("sprite " + std::to_string(e.number) + ": 3 pixels in "),
        std::string::npos)
        << r.out;
  EXPECT_EQ(read_file(rom()), image_) << "the input is never written";

  // Both patches turn the input into the output, by appliers written from
  // the formats' descriptions.
  std::vector<uint8_t> by_ips, by_bps;
  // The appliers belong to the tests, not to the tools, so an error made alike by the tools' own
  // writer and reader would still show.
  ASSERT_TRUE(
      reference_apply_ips(image_, read_file(dir_.file("p.ips")), by_ips));
  ASSERT_TRUE(
      reference_apply_bps(image_, read_file(dir_.file("p.bps")), by_bps));
  EXPECT_EQ(by_ips, out);
  EXPECT_EQ(by_bps, out);

  // The viewer's page shows the edit: the page holding the first sprite
  // differs at its pixel, in the new colour.
  const int n = edits[0].number;
  // A page cannot start later than last_page_start, so a sprite beyond that is shown further down
  // the last page instead of in the first cell.
  const int start = std::min(n, last_page_start);
  image_stream before(image_, stream_kind::memory);
  image_stream after(out, stream_kind::memory);
  screen_bitmap page_before, page_after;
  sprite_canvas canvas;
  sprite_palette colours;
  draw_page(page_before.bitmap, before.get(), start, canvas, colours,
            builtin_catalogue());
  draw_page(page_after.bitmap, after.get(), start, canvas, colours,
            builtin_catalogue());
  // Cells are numbered along the rows: k is 0 when the page starts at the sprite itself; otherwise
  // the quotient gives the row and the remainder the column.
  const int k = n - start;
  const cell_position cell =
      locate_cell(start, k / page_columns, k % page_columns);
  const pixel_edit &p = edits[0].pixels[0];
  // `colours` was handed to draw_page for a whole page of sprites, so it is loaded again with this
  // sprite's own palette before the expected colour is taken from it.
  load_palette(after.get(), find_sprite_entry(n)->palette, colours.red,
               colours.green, colours.blue);
  // The expected colour is packed by makecol16 just as a 16-bit bitmap stores it, so the
  // comparison is exact although 8-bit values lose their low bits.
  EXPECT_EQ(
      getpixel(page_after.bitmap, cell.sprite_x + p.x, cell.sprite_y + p.y),
      makecol16(colours.red[p.index], colours.green[p.index],
                colours.blue[p.index]));
  // The pixel check alone would also pass if the old and the new index happened to have the same
  // colour. Counting differences over the page proves that the edit can be seen at all.
  int differing = 0;
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x)
      differing += getpixel(page_before.bitmap, x, y) !=
                   getpixel(page_after.bitmap, x, y);
  EXPECT_GT(differing, 0);
}

// The same edits as ImageMagick writes them, in RGB and RGBA with its own
// palette order: mapped by colour to the same indices.
TEST_F(import_on_random_image, image_magick_rgb_and_rgba_copies_import_alike) {
  // Needs a program outside the project, so a machine without it skips the test instead of failing
  // it.
  if (access(image_magick.c_str(), X_OK) != 0)
    GTEST_SKIP() << "ImageMagick is not installed";
  const std::vector<sprite_edit> edits = three_edits(image_);
  const std::string indexed = dir_.file("indexed");
  ASSERT_EQ(mkdir(indexed.c_str(), 0777), 0);
  for (const sprite_edit &e : edits)
    write_edited_png(image_, e.number, e.pixels,
                     indexed + "/" + sprite_name(e.number));
  // PNG24 and PNG32 make ImageMagick write RGB and RGBA, not its own
  // re-indexed palette (which the third round takes as it comes).
  const struct {
    // `name` serves as directory name, output name and label; `prefix` goes before the output
    // path, where ImageMagick reads it as the format to write.
    const char *name, *prefix;
    // The number PNG itself uses for the pixel type: 2 is RGB and 6 is RGBA. With -1 the type is
    // not checked, as ImageMagick is free to choose it.
    int colour_type;
  } kinds[] = {
      {"rgb", "PNG24:", 2}, {"rgba", "PNG32:", 6}, {"its own", "", -1}};
  for (const auto &kind : kinds) {
    const std::string type = kind.name;
    const std::string sp = dir_.file(kind.name);
    ASSERT_EQ(mkdir(sp.c_str(), 0777), 0);
    for (const sprite_edit &e : edits) {
      const process_result c =
          run_process({image_magick, indexed + "/" + sprite_name(e.number),
                       kind.prefix + sp + "/" + sprite_name(e.number)},
                      {}, 60);
      ASSERT_EQ(c.exit_status, 0) << c.err;
    }
    // Makes sure the conversion really gave the wanted pixel type. Had ImageMagick written an
    // indexed file after all, the import would pass without its mapping by colour ever being
    // tried.
    const png_picture written =
        read_png(sp + "/" + sprite_name(edits[0].number));
    ASSERT_TRUE(written.valid);
    if (kind.colour_type >= 0) {
      EXPECT_EQ(written.colour_type, kind.colour_type) << type;
    }
    const std::string out = dir_.file(std::string(type) + ".smc");
    const process_result r = run_import({rom(), sp, "-o", out});
    ASSERT_EQ(r.exit_status, 0) << type << ": " << r.err;
    // The same check as for the indexed pictures, so each round must end in the very same three
    // edits.
    expect_only_these_edits(image_, read_file(out), edits);
  }
}

TEST_F(import_on_random_image, a_gpl_edit_changes_exactly_those_entries) {
  export_all(rom(), dir_.file("sp"), dir_.file("pal"));
  // The file names below spell this number out, so they have to change with it.
  const int palette = 3;
  const std::string gpl = dir_.file("pal/palette3.gpl");
  const std::vector<uint8_t> text = read_file(gpl);
  std::string edited(text.begin(), text.end());
  // Entries 2 and 9 (lines "R G B\tIndex N") become pure green and white.
  for (const auto &[entry, colour] : {std::pair{2, std::string("  0 255   0")},
                                      {9, std::string("255 255 255")}}) {
    // The newline closes the number: without it a search for entry 1 would also match entry 10.
    const std::string tag = "\tIndex " + std::to_string(entry) + "\n";
    const std::size_t end = edited.find(tag);
    ASSERT_NE(end, std::string::npos);
    // The 11 characters of the colour end right before the tab where the tag begins, so the
    // replacement starts 11 places ahead of it.
    edited.replace(end - 11, 11, colour);
  }
  write_file(gpl, std::vector<uint8_t>(edited.begin(), edited.end()));
  // The exported .pal still holds the old colours; with it gone, the edited .gpl is the only file
  // that speaks for palette 3.
  ASSERT_EQ(unlink(dir_.file("pal/palette3.pal").c_str()), 0);
  const process_result r =
      run_import({rom(), dir_.file("sp"), "--palettes", dir_.file("pal"), "-o",
                  dir_.file("out.smc")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("palette 3: entries 2, 9"), std::string::npos) << r.out;
  const std::vector<uint8_t> out = read_file(dir_.file("out.smc"));
  const long slot = palette_slot_offset(palette);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A colour takes two bytes, so entry n is at slot + 2n: entry 2 at +4 and +5, entry 9 at +18
    // and +19. Every other byte of the image must be unchanged.
    const bool entry_2 = i == static_cast<std::size_t>(slot + 4) ||
                         i == static_cast<std::size_t>(slot + 5);
    const bool entry_9 = i == static_cast<std::size_t>(slot + 18) ||
                         i == static_cast<std::size_t>(slot + 19);
    if (!entry_2 && !entry_9) {
      ASSERT_EQ(out[i], image_[i]) << "byte " << i;
    }
  }
  // Colours are stored low byte first, so the bytes 0xE0 0x03 read as 0x03E0.
  const auto word = [&](long at) {
    return static_cast<uint16_t>(out[static_cast<std::size_t>(at)] |
                                 out[static_cast<std::size_t>(at) + 1] << 8);
  };
  // Bit 15 is the top bit of a colour's second byte, hence at + 1. It is read from the input
  // image, since the output is what is being tested.
  const auto old_bit15 = [&](long at) {
    return image_[static_cast<std::size_t>(at) + 1] & 0x80;
  };
  // The image keeps 5 bits for each colour part, so 255 in the palette file has to arrive as 31.
  // Bit 15 is no part of the colour and is masked off here, then checked by itself below.
  EXPECT_EQ(word(slot + 4) & 0x7FFF, make_colour_word(0, 31, 0));
  EXPECT_EQ(word(slot + 18) & 0x7FFF, make_colour_word(31, 31, 31));
  EXPECT_EQ(out[static_cast<std::size_t>(slot) + 5] & 0x80, old_bit15(slot + 4))
      << "bit 15 is kept";
  EXPECT_EQ(out[static_cast<std::size_t>(slot) + 19] & 0x80,
            old_bit15(slot + 18));
}

// Editors keep whatever colour lies under a fully transparent pixel; in a
// scaled picture such a block is still one colour, colour 0.
TEST_F(import_on_random_image,
       transparent_blocks_are_one_colour_whatever_lies_under) {
  image_stream stream(image_, stream_kind::memory);
  // At scale 1 a block is a single pixel and could not disagree with itself; 2 is the smallest
  // scale that tries this.
  const int scale = 2;
  const sprite_image sprite =
      crop_sprite(stream.get(), 18, scale, builtin_catalogue());
  rgb_palette colours;
  load_full_palette(stream.get(), sprite.palette, colours);
  std::vector<uint8_t> rgba;
  int hidden = 0;
  for (std::size_t p = 0; p < sprite.indices.size(); ++p) {
    const rgb_colour c = colours[sprite.indices[p]];
    const bool clear = sprite.indices[p] == 0;
    // Neighbouring pixels get values 37 apart, modulo 256: 0, 37, 74 and so on, with pixel 7 at
    // 259 - 256 = 3. The pixels of a clear 2x2 block therefore differ in red and green, and a
    // comparison by colour alone would refuse the block.
    const uint8_t junk = static_cast<uint8_t>(p * 37);
    hidden += clear;
    rgba.insert(rgba.end(), {clear ? junk : c.r, clear ? junk : c.g, c.b,
                             static_cast<uint8_t>(clear ? 0 : 255)});
  }
  ASSERT_GT(hidden, 0) << "sprite 18 needs some colour 0 for this test";
  std::vector<uint8_t> png;
  std::string error;
  // Four channels, to match the four bytes put in for each pixel above; the fourth is the alpha
  // that marks the clear ones.
  ASSERT_TRUE(encode_truecolour_png(append_to(png), sprite.width, sprite.height,
                                    4, rgba, error));
  ASSERT_EQ(mkdir(dir_.file("sp").c_str(), 0777), 0);
  write_file(dir_.file("sp/0018.png"), png);
  const process_result r = run_import({rom(), dir_.file("sp")});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // No change at all shows both that the unlike blocks were accepted and that each was read back
  // as index 0.
  EXPECT_EQ(r.out, "no changes\n");
}

// An image with a valid checksum pair gets it recomputed; the sizes are a
// power of two and 1.5 MiB, whose sum counts the last 512 KiB twice.
TEST(import_checksum, a_valid_pair_is_recomputed) {
  for (std::size_t data_size : {std::size_t{0x200000}, std::size_t{0x180000}}) {
    const temp_dir dir;
    std::vector<uint8_t> image = make_random_image(44, data_size + 512);
    // Points past the copier header, because a pair's place and the sum are counted from the start
    // of the cartridge data.
    uint8_t *data = image.data() + 512;
    write_checksum_pair(data, data_size, 0x7FDC);
    // Checks the setup first: if the pair were not found here, the import would have nothing to
    // recompute and the checks below would mean little.
    ASSERT_EQ(find_checksum_pair(data, data_size), 0x7FDC);
    write_file(dir.file("rom.smc"), image);
    ASSERT_EQ(mkdir(dir.file("sp").c_str(), 0777), 0);
    write_edited_png(image, 500, {{3, 2, 7}, {4, 2, 7}},
                     dir.file("sp/0500.png"));
    const process_result r = run_import(
        {dir.file("rom.smc"), dir.file("sp"), "-o", dir.file("out.smc")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<uint8_t> out = read_file(dir.file("out.smc"));
    const uint8_t *new_data = out.data() + 512;
    EXPECT_TRUE(checksum_pair_valid(new_data + 0x7FDC));
    // The sum is the second half of the pair, two bytes after its start, low byte first.
    const unsigned stored =
        static_cast<unsigned>(new_data[0x7FDE] | new_data[0x7FDF] << 8);
    // A valid pair only shows that its two halves agree with each other. Computing the sum afresh
    // shows that it also belongs to the edited data.
    EXPECT_EQ(stored, compute_checksum(new_data, data_size, 0x7FDC));
    EXPECT_NE(stored, static_cast<unsigned>(data[0x7FDE] | data[0x7FDF] << 8))
        << "the sum moved with the edit";
    EXPECT_NE(r.out.find("checksum 0x"), std::string::npos) << r.out;
  }
}

// One row of the table of refused inputs. `arrange` is a plain function pointer, so its lambda can
// capture nothing and works only from the directory and the image bytes passed to it.
struct bad_import {
  const char *name;
  std::string message; // the error line must contain it
  // Sets up the inputs in `dir` (rom.smc and sp/ exist) and returns the
  // arguments after ROM and SPRITES_DIR.
  std::vector<std::string> (*arrange)(const std::string &dir,
                                      const std::vector<uint8_t> &image);
  // 1 stands for an input or output that is refused, 2 for a command line that is wrong in itself;
  // the latter adds a second line to standard error, which the test counts.
  int status = 1;
};

// Asks for an output that does not exist yet, so the test can see that a refused import did not
// create it.
std::vector<std::string> out_only(const std::string &dir) {
  return {"-o", dir + "/out.smc"};
}

// The arrangers run only inside the test, one directory each, so a row may freely change rom.smc's
// neighbours without touching another row.
const std::vector<bad_import> bad_imports = {
    {"a picture of the wrong size", "0018.png",
     [](const std::string &dir, const std::vector<uint8_t> &) {
       write_file(dir + "/sp/0018.png", {});
       rgb_palette colours = {};
       std::vector<uint8_t> png;
       std::string error;
       // A sprite's width is a multiple of 8 pixels at every whole scale, and 63 is not, so this
       // picture fits none.
       encode_indexed_png(append_to(png), 63, 80,
                          std::vector<uint8_t>(63 * 80, 1), colours, true,
                          error);
       write_file(dir + "/sp/0018.png", png);
       return out_only(dir);
     }},
    {"a scaled block that is not one colour", "block",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       image_stream stream(image, stream_kind::memory);
       sprite_image sprite =
           crop_sprite(stream.get(), 18, 2, builtin_catalogue());
       // Flipping the lowest bit always gives another index and keeps it within 0 to 15, so the
       // fault lies in the block and not in the palette.
       sprite.indices[1] ^= 1; // one pixel of the first 2x2 block
       rgb_palette colours;
       load_full_palette(stream.get(), sprite.palette, colours);
       std::vector<uint8_t> png;
       std::string error;
       encode_indexed_png(append_to(png), sprite.width, sprite.height,
                          sprite.indices, colours, true, error);
       write_file(dir + "/sp/0018.png", png);
       return out_only(dir);
     }},
    {"a truncated PNG", "0018.png",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       write_edited_png(image, 18, {}, dir + "/sp/0018.png");
       std::vector<uint8_t> png = read_file(dir + "/sp/0018.png");
       // The first half keeps the signature, so the file still begins as a PNG but ends before its
       // data is complete.
       png.resize(png.size() / 2);
       write_file(dir + "/sp/0018.png", png);
       return out_only(dir);
     }},
    {"a decompression bomb's header", "0018.png",
     [](const std::string &dir, const std::vector<uint8_t> &) {
       // Signature and an IHDR of 100000 x 100000, 8-bit RGBA; no IDAT.
       std::vector<uint8_t> png = {
           0x89, 'P', 'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0,
           0,    13,  'I',  'H',  'D',  'R',  0,    1,    0x86, 0xA0,
           0,    1,   0x86, 0xA0, 8,    6,    0,    0,    0};
       // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes, starting
       // after the 8 of the signature and the 4 of the length. With the CRC right, the size is
       // left as the thing to refuse.
       const uLong crc = crc32(0, png.data() + 12, 17);
       for (int i = 3; i >= 0; --i)
         png.push_back(static_cast<uint8_t>(crc >> (8 * i)));
       write_file(dir + "/sp/0018.png", png);
       return out_only(dir);
     }},
    {"a sprite PNG far larger than its picture needs", "0018.png: the file is ",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       // The exported picture, then a private chunk before IEND that takes
       // the file a byte past the rule for its size.
       write_edited_png(image, 18, {}, dir + "/sp/0018.png");
       std::vector<uint8_t> png = read_file(dir + "/sp/0018.png");
       const sprite_entry &e = *find_sprite_entry(18);
       const std::size_t limit =
           png_file_size_limit(e.width_tiles * 8, e.height_tiles * 8);
       // A chunk adds 12 bytes to its data: length, type and CRC of 4 each. With a limit of 5000
       // and a picture of 600, pad is 4389, and 600 + 12 + 4389 = 5001, one byte over.
       const std::size_t pad = limit + 1 - png.size() - 12;
       std::vector<uint8_t> chunk = {static_cast<uint8_t>(pad >> 24),
                                     static_cast<uint8_t>(pad >> 16),
                                     static_cast<uint8_t>(pad >> 8),
                                     static_cast<uint8_t>(pad),
                                     'p',
                                     'r',
                                     'V',
                                     't'};
       chunk.resize(8 + pad, ' ');
       const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(pad + 4));
       for (int i = 3; i >= 0; --i)
         chunk.push_back(static_cast<uint8_t>(crc >> (8 * i)));
       // IEND has no data and so is exactly 12 bytes long; inserting ahead of it leaves a
       // well-formed PNG whose only fault is its length.
       png.insert(png.end() - 12, chunk.begin(), chunk.end());
       write_file(dir + "/sp/0018.png", png);
       return out_only(dir);
     }},
    {"a palette file with 15 entries", "palette2.gpl",
     [](const std::string &dir, const std::vector<uint8_t> &) {
       mkdir((dir + "/pal").c_str(), 0777);
       std::string gpl = "GIMP Palette\n";
       // A palette has 16 entries, so this file is one short.
       for (int i = 0; i < 15; ++i)
         gpl += "1 2 3\n";
       write_file(dir + "/pal/palette2.gpl",
                  std::vector<uint8_t>(gpl.begin(), gpl.end()));
       return std::vector<std::string>{"--palettes", dir + "/pal", "-o",
                                       dir + "/out.smc"};
     }},
    {"a sprite number past the catalogue", "1144.png",
     [](const std::string &dir, const std::vector<uint8_t> &) {
       // The catalogue numbers its sprites from 0, so with 1144 of them the last is 1143. The name
       // is well formed, and only the number is out of range.
       write_file(dir + "/sp/1144.png", {1});
       return out_only(dir);
     }},
    {"an output that is the input by a hard link", "it is one of the inputs",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       write_edited_png(image, 18, {{0, 0, 1}}, dir + "/sp/0018.png");
       // The two names differ but lead to one file, so comparing paths would not notice it.
       // --force is given so that the refusal cannot be the one for an existing output.
       link((dir + "/rom.smc").c_str(), (dir + "/twin.smc").c_str());
       return std::vector<std::string>{"-o", dir + "/twin.smc", "--force"};
     }},
    {"an existing output without --force", "exists; use --force",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       // The picture holds a real edit and out.smc would be a fine output, yet it must not appear
       // either when only the patch is refused.
       write_edited_png(image, 18, {{0, 0, 1}}, dir + "/sp/0018.png");
       write_file(dir + "/old.ips", {9});
       return std::vector<std::string>{"-o", dir + "/out.smc", "--ips",
                                       dir + "/old.ips"};
     }},
    {"a patch named for the other format", "must end in .ips, not",
     [](const std::string &dir, const std::vector<uint8_t> &) {
       return std::vector<std::string>{"--ips", dir + "/p.bps"};
     },
     2},
    {"an empty -o", "option '-o' needs a non-empty file name",
     [](const std::string &, const std::vector<uint8_t> &) {
       return std::vector<std::string>{"-o", ""};
     },
     2},
    {"an empty --ips", "option '--ips' needs a non-empty file name",
     [](const std::string &, const std::vector<uint8_t> &) {
       return std::vector<std::string>{"--ips", ""};
     },
     2},
    {"an empty --bps=", "option '--bps' needs a non-empty file name",
     [](const std::string &, const std::vector<uint8_t> &) {
       return std::vector<std::string>{"--bps="};
     },
     2},
    {"an empty --palettes", "option '--palettes' needs a non-empty directory",
     [](const std::string &dir, const std::vector<uint8_t> &) {
       return std::vector<std::string>{"--palettes", "", "-o",
                                       dir + "/out.smc"};
     },
     2},
    {"an image named as a patch", "-o writes an image, not an IPS patch: '",
     [](const std::string &dir, const std::vector<uint8_t> &) {
       // The ending is in capitals, so the check has to disregard case.
       return std::vector<std::string>{"-o", dir + "/x.IPS"};
     },
     2},
    {"two outputs of one file by a hard link", "are both",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       write_edited_png(image, 18, {{0, 0, 1}}, dir + "/sp/0018.png");
       write_file(dir + "/x.smc", {9});
       // The names differ in their ending as well as by the extra "./", and only the hard link
       // makes them one file. Writing both would leave the image or the patch overwritten by the
       // other.
       link((dir + "/x.smc").c_str(), (dir + "/x.ips").c_str());
       return std::vector<std::string>{"-o", dir + "/x.smc", "--ips",
                                       dir + "/./x.ips", "--force"};
     },
     2},
    {"an output that is one of the pictures read", "it is one of the inputs",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       write_edited_png(image, 18, {{0, 0, 1}}, dir + "/sp/0018.png");
       // A relative link target is resolved from the link's own directory, so out.smc leads to the
       // picture in sp/ that this import reads.
       symlink("sp/0018.png", (dir + "/out.smc").c_str());
       return std::vector<std::string>{"-o", dir + "/out.smc", "--force"};
     },
     1},
    {"an indexed PNG with an index past its palette", "0018.png",
     [](const std::string &dir, const std::vector<uint8_t> &image) {
       // 8-bit indexed, the sprite's 16 colours, pixel (0, 0) index 200.
       image_stream stream(image, stream_kind::memory);
       sprite_image sprite =
           crop_sprite(stream.get(), 18, 1, builtin_catalogue());
       rgb_palette colours;
       load_full_palette(stream.get(), sprite.palette, colours);
       sprite.indices[0] = 200;
       std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
       // PNG stores its numbers with the highest byte first.
       const auto put32 = [&](uLong v) {
         for (int i = 3; i >= 0; --i)
           png.push_back(static_cast<uint8_t>(v >> (8 * i)));
       };
       // `start` is taken after the length is written, so the CRC covers the type and data only,
       // as PNG requires.
       const auto chunk = [&](const char *type,
                              const std::vector<uint8_t> &data) {
         put32(data.size());
         const std::size_t start = png.size();
         png.insert(png.end(), type, type + 4);
         png.insert(png.end(), data.begin(), data.end());
         put32(crc32(0, png.data() + start,
                     static_cast<uInt>(png.size() - start)));
       };
       // One byte is enough for each side, since the header below leaves the three higher bytes at
       // 0; a side must stay below 256.
       const auto w = static_cast<uint8_t>(sprite.width);
       const auto h = static_cast<uint8_t>(sprite.height);
       chunk("IHDR", {0, 0, 0, w, 0, 0, 0, h, 8, 3, 0, 0, 0});
       std::vector<uint8_t> plte;
       for (const rgb_colour &c : colours)
         plte.insert(plte.end(), {c.r, c.g, c.b});
       chunk("PLTE", plte);
       // One entry makes colour 0 transparent; colours that tRNS does not list are opaque.
       chunk("tRNS", {0});
       std::vector<uint8_t> raw;
       for (int y = 0; y < sprite.height; ++y) {
         raw.push_back(0); // filter: none
         raw.insert(raw.end(), sprite.indices.begin() + y * sprite.width,
                    sprite.indices.begin() + (y + 1) * sprite.width);
       }
       // compressBound gives the room needed at worst, and compress then puts the true length into
       // packed_size. The buffer is cut to that length so that no unused bytes end up in IDAT.
       uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
       std::vector<uint8_t> packed(packed_size);
       compress(packed.data(), &packed_size, raw.data(),
                static_cast<uLong>(raw.size()));
       packed.resize(packed_size);
       chunk("IDAT", packed);
       chunk("IEND", {});
       write_file(dir + "/sp/0018.png", png);
       return out_only(dir);
     }},
};

// Every bad input is one line with its status, and writes nothing: not
// the output it is about, nor any other.
TEST(import_errors, each_bad_input_gives_its_line_and_writes_nothing) {
  const std::vector<uint8_t> image = make_random_image(45, demo_image_size);
  for (const bad_import &c : bad_imports) {
    const temp_dir dir;
    write_file(dir.file("rom.smc"), image);
    ASSERT_EQ(mkdir(dir.file("sp").c_str(), 0777), 0);
    std::vector<std::string> args{dir.file("rom.smc"), dir.file("sp")};
    // Comes after rom.smc and sp/ are made, since the arrangers write into sp/ and link to the
    // image.
    const std::vector<std::string> more = c.arrange(dir.path(), image);
    args.insert(args.end(), more.begin(), more.end());
    // Listed only after the arranger has run, so its own files are not taken for leftovers of the
    // import.
    const std::vector<std::string> before = list_dir(dir.path());
    const process_result r = run_import(args);
    EXPECT_EQ(r.exit_status, c.status) << c.name << ": " << r.err;
    // A wrong command line gives its error line and one more; any other refusal gives its error
    // line alone.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              c.status == 2 ? 2 : 1)
        << c.name << ": " << r.err;
    EXPECT_EQ(r.err.rfind("tilepeek-import: ", 0), 0u)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos)
        << c.name << ": " << r.err;
    // Catches leftovers under any name in the directory, temporary files included, and not only
    // the outputs asked for.
    EXPECT_EQ(list_dir(dir.path()), before) << c.name;
    EXPECT_EQ(read_file(dir.file("rom.smc")), image) << c.name;
  }
}

// A full disk for the second output leaves neither.
TEST(import_errors, a_full_disk_leaves_no_output) {
  const temp_dir dir;
  const std::vector<uint8_t> image = make_random_image(46, demo_image_size);
  write_file(dir.file("rom.smc"), image);
  ASSERT_EQ(mkdir(dir.file("sp").c_str(), 0777), 0);
  write_edited_png(image, 18, {{0, 0, 1}}, dir.file("sp/0018.png"));
  // The shell sets the file size limit and then becomes the import through exec, so the limit
  // holds for it alone; "$0" is the program and "$@" its arguments. The small patch fits under the
  // limit while the image does not. Passing the limit also raises SIGXFSZ, which ends a process by
  // default, so the message can appear only if that signal is not left at its default.
  const process_result r =
      run_process({"/bin/sh", "-c", "ulimit -f 1024 && exec \"$0\" \"$@\"",
                   TILEPEEK_IMPORT, dir.file("rom.smc"), dir.file("sp"),
                   "--ips", dir.file("p.ips"), "-o", dir.file("out.smc")},
                  {}, 60);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(
      r.err.find("cannot write " + dir.file("out.smc") + ": File too large"),
      std::string::npos)
      << r.err;
  // The patch would have fitted by itself, so its absence shows that the outputs are kept or
  // dropped together.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"rom.smc", "sp"}));
}

// A 64 MiB image under a small BPS that shifts every byte one place: the
// BPS from the image to the result rewrites nearly every byte, and would
// be larger than the tools read whole. The import refuses it with its
// size before anything is written, the image included.
TEST(import_outputs, a_patch_too_large_to_read_back_is_refused_first) {
  const temp_dir dir;
  const std::vector<uint8_t> rom = make_random_image(77, std::size_t{64} << 20);
  write_file(dir.file("rom.smc"), rom);
  // The image turned by one place: each byte moves one to the front and the first goes to the end,
  // so the size stays the same.
  std::vector<uint8_t> shifted(rom.begin() + 1, rom.end());
  shifted.push_back(rom[0]);
  // A SourceCopy of all but one byte from offset 1, then the byte itself.
  std::vector<uint8_t> shift = {'B', 'P', 'S', '1'};
  // The header gives the source size, the target size and the length of the metadata, here none.
  write_bps_number(rom.size(), shift);
  write_bps_number(rom.size(), shift);
  write_bps_number(0, shift);
  // An action holds its length less one above two bits that name its kind, and 2 is SourceCopy.
  // The copy is size - 1 bytes long, hence size - 2.
  write_bps_number((uint64_t{rom.size()} - 2) << 2 | 2, shift);
  // A copy's offset has its sign in the lowest bit and its amount above it, so 2 means one
  // forward.
  write_bps_number(1 << 1, shift); // +1
  // Kind 1, TargetRead, with length 1 stored as 0; the byte it puts out follows in the patch
  // itself.
  write_bps_number(0 << 2 | 1, shift);
  shift.push_back(rom[0]);
  // The checksums are stored low byte first. The sum is complete before the first byte is
  // appended, so the patch can be passed its own bytes.
  const auto put_crc = [&shift](const uint8_t *data, std::size_t size) {
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0, data, size));
    for (int at = 0; at < 32; at += 8)
      shift.push_back(static_cast<uint8_t>(crc >> at));
  };
  // The order is fixed by the format: source, target, then the patch itself, whose checksum covers
  // everything before it, the other two included.
  put_crc(rom.data(), rom.size());
  put_crc(shifted.data(), shifted.size());
  put_crc(shift.data(), shift.size());
  write_file(dir.file("shift.bps"), shift);
  // An empty picture directory, so every change in the result comes from the patch.
  mkdir(dir.file("none").c_str(), 0777);
  const process_result r = run_tool(
      TILEPEEK_IMPORT,
      {dir.file("rom.smc"), dir.file("none"), "--patch", dir.file("shift.bps"),
       "-o", dir.file("out.smc"), "--bps", dir.file("out.bps")});
  EXPECT_EQ(r.exit_status, 1);
  const std::regex line("tilepeek-import: cannot make the BPS patch " +
                        dir.path() +
                        "/out\\.bps: the patch would be ([0-9]+) bytes, over "
                        "the 64 MiB the tools read whole\n");
  std::smatch size;
  // The pattern has to match all of standard error, so a second line would fail here; its one
  // group catches the size for the next check.
  ASSERT_TRUE(std::regex_match(r.err, size, line)) << r.err;
  EXPECT_GT(std::stoull(size[1]), std::size_t{64} << 20);
  // The image would have been within bounds, but it is missing too: the size of the patch is
  // settled before the first output is written.
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"none", "rom.smc", "shift.bps"}));
}

} // namespace
