// Sprites in packed blocks as the tools show them: an image built with a
// hand-made lz2 block and one packed by pack_block, and a catalogue
// naming them; export's pictures, check's lines, the warnings, and diff
// after unpacking.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/palette_file.h"
#include "files/png_output.h"
#include "pack/pack.h"
#include "rom/random_image.h"
#include "tests/support/packed_image.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

process_result run_tool(const char *tool,
                        const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {"", {"DISPLAY"}, {}}, 60);
}

process_result run_export(const std::vector<std::string> &args) {
  return run_tool(TILEPEEK_EXPORT, args);
}

// The exported PNG `path` with its pixels replaced by `indices`, in its
// own palette.
void repaint_png(const std::string &path, const std::vector<uint8_t> &indices) {
  const png_picture png = read_png(path);
  ASSERT_TRUE(png.valid) << path;
  const int count = static_cast<int>(png.palette.size() / 3); // its format's
  std::vector<rgb_colour> colours(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    colours[static_cast<std::size_t>(i)] = {
        png.palette[static_cast<std::size_t>(3 * i)],
        png.palette[static_cast<std::size_t>(3 * i + 1)],
        png.palette[static_cast<std::size_t>(3 * i + 2)]};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(append_to(bytes), png.width, png.height,
                                 indices, colours.data(), count, true, error))
      << error;
  write_file(path, bytes);
}

class packed_image_files : public testing::Test {
protected:
  void write(const packed_image &made) {
    write_file(rom(), made.bytes);
    write_file(json(), std::vector<uint8_t>(made.catalogue.begin(),
                                            made.catalogue.end()));
  }
  std::string rom() const { return dir_.file("packed.smc"); }
  std::string json() const { return dir_.file("packed.json"); }
  temp_dir dir_;
};

TEST_F(packed_image_files, export_sprites_draws_the_sprites_in_blocks) {
  write(make_packed_image());
  const std::string out = dir_.file("out");
  const process_result r =
      run_export({"sprites", rom(), out, "--catalogue", json()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const png_picture triangle = read_png(out + "/0000.png");
  ASSERT_TRUE(triangle.valid);
  EXPECT_EQ(triangle.width, 8);
  EXPECT_EQ(triangle.pixels, picture_indices(packed_triangle));
  const png_picture arrow = read_png(out + "/0001.png");
  ASSERT_TRUE(arrow.valid);
  EXPECT_EQ(arrow.width, 16);
  EXPECT_EQ(arrow.pixels, picture_indices(packed_arrow));
  // The atlas names each sprite's block.
  const std::vector<uint8_t> atlas = read_file(out + "/catalogue.json");
  const std::string text(atlas.begin(), atlas.end());
  EXPECT_NE(text.find(R"("block": 1, "block_offset": 64)"), std::string::npos)
      << text;
}

TEST_F(packed_image_files, check_names_the_broken_block_and_export_warns) {
  write(make_packed_image(true));
  const process_result check =
      run_export({"check", rom(), "--catalogue", json()});
  EXPECT_EQ(check.exit_status, 1) << check.err;
  EXPECT_EQ(check.out,
            "block 1: pointer 2 points to 0x002100 ($00:9F00), not to "
            "0x002000 ($00:9E00) as pointer 0 does\n"
            "block 2 (lz2 at 0x003000) does not unpack: at packed byte 0x0000: "
            "copy from 0x0010, beyond the 0x0000 bytes written\n"
            "sprite 4 at 0x000020 in block 0 lies wholly past the block's end "
            "(0x000020 bytes unpacked)\n"
            "3 problems in 5 sprites and 1 palette\n");
  const process_result sheet = run_export(
      {"sheet", rom(), dir_.file("sheet.png"), "--catalogue", json()});
  EXPECT_EQ(sheet.exit_status, 0) << sheet.err;
  EXPECT_NE(sheet.err.find("warning: block 2 (lz2 at 0x003000) does not "
                           "unpack: at packed byte 0x0000: copy from 0x0010, "
                           "beyond the 0x0000 bytes written; its sprites read "
                           "as colour 15\n"),
            std::string::npos)
      << sheet.err;
  EXPECT_NE(sheet.err.find("warning: 1 of the sprites lie partly or wholly "
                           "past the end of their block; the missing bytes "
                           "read as colour 15\n"),
            std::string::npos)
      << sheet.err;
}

TEST_F(packed_image_files, diff_compares_sprites_after_unpacking) {
  const packed_image made = make_packed_image();
  write(made);
  const auto diff_with = [&](const std::vector<uint8_t> &block) {
    std::vector<uint8_t> bytes = made.bytes;
    std::copy(block.begin(), block.end(), bytes.begin() + packed_block_1_at);
    write_file(dir_.file("new.smc"), bytes);
    return run_export({"diff", rom(), dir_.file("new.smc"),
                       dir_.file("diff.png"), "--catalogue", json(),
                       "--force"});
  };
  // The arrow's block as one long literal of its 0xE0 bytes (lz5: header
  // 111 000 00, then 0xDF: 224 bytes), and the end: packed otherwise, the
  // same bytes unpacked.
  ASSERT_EQ(made.arrow_block.size(), 0xE0u);
  std::vector<uint8_t> literal = {0xE0, 0xDF};
  literal.insert(literal.end(), made.arrow_block.begin(),
                 made.arrow_block.end());
  literal.push_back(0xFF);
  const process_result repacked = diff_with(literal);
  EXPECT_EQ(repacked.exit_status, 0) << repacked.err;
  EXPECT_EQ(repacked.out, "block 1: repacked, no sprite changed\n"
                          "total: 0 sprites and 0 palettes changed\n");
  // One pixel of the arrow changed (its top-left, 0 to 1: plane 0's bit 7
  // of the first row of its first tile, 0x40 into the block).
  literal[2 + 0x40] ^= 0x80;
  const process_result edited = diff_with(literal);
  EXPECT_EQ(edited.exit_status, 0) << edited.err;
  EXPECT_EQ(edited.out, "sprite 1 (palette 0): 1 pixel in 1 tile\n"
                        "total: 1 sprite and 0 palettes changed\n");
}

// An edit to a sprite in a block that still fits is packed again and
// written in place; one that grows moves to the first --free place with
// room in one bank, its pointers rewritten, and the image read again shows
// the edit there.
TEST_F(packed_image_files, import_puts_edits_to_blocks_back) {
  packed_image made = make_packed_image();
  write(made);
  const std::string sprites = dir_.file("sprites");
  ASSERT_EQ(run_export({"sprites", rom(), sprites, "--catalogue", json()})
                .exit_status,
            0);
  const auto imported_arrow = [&](const std::string &image) {
    const std::string again = dir_.file("again");
    const process_result r =
        run_export({"sprites", image, again, "--catalogue", json(), "--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return read_png(again + "/0001.png").pixels;
  };
  // One pixel: the block fits its room of 512 bytes.
  std::vector<uint8_t> arrow = picture_indices(packed_arrow);
  arrow[0] = 1;
  repaint_png(sprites + "/0001.png", arrow);
  const std::string out = dir_.file("out.smc");
  const process_result in_place = run_tool(
      TILEPEEK_IMPORT, {rom(), sprites, "--catalogue", json(), "-o", out});
  ASSERT_EQ(in_place.exit_status, 0) << in_place.err;
  EXPECT_NE(in_place.out.find("sprite 1: 1 pixel in 1 tile\n"),
            std::string::npos)
      << in_place.out;
  EXPECT_NE(in_place.out.find("block 1: 1 sprite, packed " +
                              std::to_string(made.arrow_packed_length) +
                              " -> "),
            std::string::npos)
      << in_place.out;
  EXPECT_NE(in_place.out.find(" bytes, in place\n"), std::string::npos)
      << in_place.out;
  EXPECT_EQ(imported_arrow(out), arrow);

  // Noise all over it, with no room beyond its packed length: it must
  // move, and without --free nothing is written.
  made.catalogue.replace(made.catalogue.find(R"(, "room": 512)"), 13, "");
  write(made);
  const std::vector<uint8_t> noise = make_random_image(3, 256);
  std::vector<uint8_t> noisy(256);
  for (std::size_t k = 0; k < noisy.size(); ++k)
    noisy[k] = noise[k] & 15;
  repaint_png(sprites + "/0001.png", noisy);
  const std::string moved = dir_.file("moved.smc");
  const process_result refused = run_tool(
      TILEPEEK_IMPORT, {rom(), sprites, "--catalogue", json(), "-o", moved});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err.rfind("tilepeek-import: block 1 packs to ", 0), 0u)
      << refused.err;
  EXPECT_NE(refused.err.find("; it has " +
                             std::to_string(made.arrow_packed_length) +
                             " (give --free to move it)\n"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(file_exists(moved));
  // The first range has no room once the bank boundary at 0x8200 is
  // skipped; the second has.
  const process_result placed =
      run_tool(TILEPEEK_IMPORT,
               {rom(), sprites, "--catalogue", json(), "-o", moved, "--free",
                "0x81F0-0x8280", "--free", "0xA000-$01:B000"});
  ASSERT_EQ(placed.exit_status, 0) << placed.err;
  EXPECT_NE(placed.out.find(
                " bytes, moved to 0x00A000 ($01:9E00), 2 pointers rewritten\n"),
            std::string::npos)
      << placed.out;
  const std::vector<uint8_t> bytes = read_file(moved);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + packed_pointer_long,
                                 bytes.begin() + packed_pointer_long + 3),
            (std::vector<uint8_t>{0x00, 0x9E, 0x01}));
  EXPECT_EQ(bytes[packed_pointer_low], 0x00);
  EXPECT_EQ(bytes[packed_pointer_high], 0x9E);
  EXPECT_EQ(bytes[packed_pointer_bank], 0x01);
  EXPECT_EQ(imported_arrow(moved), noisy);
}

// scan lists each block of the image at its own offset, among the finds
// its random bytes give, with its SNES address and sizes.
TEST_F(packed_image_files, scan_lists_each_block_at_its_offset) {
  const packed_image made = make_packed_image();
  write(made);
  struct row {
    const char *format, *least;
    long at;
    std::size_t packed, unpacked;
  };
  for (const row &b :
       {row{"lz2", "32", packed_block_0_at, packed_triangle_vector.size(), 32},
        row{"lz5", "64", packed_block_1_at, made.arrow_packed_length,
            made.arrow_block.size()}}) {
    const process_result r =
        run_export({"scan", rom(), "--compression", b.format, "--min", b.least,
                    "--mapping", "lorom"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    char line[64];
    std::snprintf(line, sizeof line, "0x%06lX $%02X:%04X %zu %zu\n", b.at,
                  lorom_address(b.at) >> 16, lorom_address(b.at) & 0xFFFF,
                  b.packed, b.unpacked);
    EXPECT_NE(r.out.find(line), std::string::npos)
        << b.format << ": " << line << r.out;
  }
}

// Two edits landing in one block are one repack; two sprites sharing
// bytes of it must agree about them.
TEST_F(packed_image_files, edits_to_sprites_sharing_a_block_agree) {
  packed_image made = make_packed_image();
  // Sprite 3: the arrow's first tile again.
  made.catalogue.replace(made.catalogue.rfind('}') - 4, 0,
                         R"(,
    {"block": 1, "block_offset": "0x40", "width_tiles": 1, "height_tiles": 1, "palette": 0})");
  write(made);
  const std::string sprites = dir_.file("sprites");
  ASSERT_EQ(run_export({"sprites", rom(), sprites, "--catalogue", json()})
                .exit_status,
            0);
  std::vector<uint8_t> arrow = picture_indices(packed_arrow);
  arrow[0] = 1;
  repaint_png(sprites + "/0001.png", arrow);
  std::vector<uint8_t> tile = read_png(sprites + "/0003.png").pixels;
  tile[0] = 2;
  repaint_png(sprites + "/0003.png", tile);
  const process_result refused =
      run_tool(TILEPEEK_IMPORT, {rom(), sprites, "--catalogue", json(), "-o",
                                 dir_.file("out.smc")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err,
            "tilepeek-import: " + sprites + "/0001.png and " + sprites +
                "/0003.png disagree about the bytes sprites 1 and 3 share "
                "(the first at block 1's offset 0x40); edit one of them\n");
  tile[0] = 1;
  repaint_png(sprites + "/0003.png", tile);
  const process_result agreed =
      run_tool(TILEPEEK_IMPORT, {rom(), sprites, "--catalogue", json(), "-o",
                                 dir_.file("out.smc")});
  EXPECT_EQ(agreed.exit_status, 0) << agreed.err;
  EXPECT_NE(agreed.out.find("block 1: 2 sprites, packed "), std::string::npos)
      << agreed.out;
}

// A palette the catalogue puts in block 0's packed bytes, edited: the
// import is refused naming both, and nothing is written.
TEST_F(packed_image_files, an_edit_over_a_blocks_packed_bytes_is_refused) {
  packed_image made = make_packed_image();
  made.catalogue.replace(made.catalogue.find(R"(["0x8200"])"), 10,
                         R"(["0x8200", "0x1004"])");
  write(made);
  const std::string sprites = dir_.file("sprites"), pal = dir_.file("pal");
  ASSERT_EQ(run_export({"sprites", rom(), sprites, "--catalogue", json()})
                .exit_status,
            0);
  ASSERT_EQ(
      run_export({"palettes", rom(), pal, "--catalogue", json()}).exit_status,
      0);
  const std::vector<uint8_t> text = read_file(pal + "/palette1.gpl");
  rgb_palette colours;
  std::string error;
  ASSERT_TRUE(parse_gpl_palette({text.begin(), text.end()}, colours, error))
      << error;
  colours[1].r ^= 0x80;
  const std::string edited = format_gpl_palette(1, -1, colours);
  write_file(pal + "/palette1.gpl", {edited.begin(), edited.end()});
  unlink((pal + "/palette1.pal").c_str());
  const std::string out = dir_.file("out.smc");
  const process_result r =
      run_tool(TILEPEEK_IMPORT, {rom(), sprites, "--catalogue", json(),
                                 "--palettes", pal, "-o", out});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "tilepeek-import: " + pal +
                       "/palette1.gpl: palette 1 overlaps the packed bytes of "
                       "block 0 (lz2 at 0x001000) from 0x001006; writing "
                       "there would corrupt the block\n");
  EXPECT_FALSE(file_exists(out));
}

// A sprite in a block has a format and a stride as any other: a 2bpp
// sprite of block 1 from 0x20 with its rows 4 tiles apart, so its second
// tile is the first 16 bytes of the arrow's top-right tile. Its tiles are
// read at their strided places in the unpacked bytes, and an edit is
// written back there, the bytes between its rows untouched.
TEST_F(packed_image_files, a_block_sprite_has_a_format_and_a_stride) {
  packed_image made = make_packed_image();
  made.catalogue.replace(made.catalogue.rfind('}') - 4, 0,
                         R"(,
    {"block": 1, "block_offset": "0x20", "width_tiles": 1, "height_tiles": 2,
     "format": "2bpp", "stride_tiles": 4, "palette": 0})");
  write(made);
  const std::string sprites = dir_.file("sprites");
  ASSERT_EQ(run_export({"sprites", rom(), sprites, "--catalogue", json()})
                .exit_status,
            0);
  // Rows 0-7: the block's 0x11 bytes (planes 0 and 1 both 0x11); rows
  // 8-15: the arrow's top-right tile, its indices' two low bits.
  const std::vector<uint8_t> strided = picture_indices(
      {"00030003", "00030003", "00030003", "00030003", "00030003", "00030003",
       "00030003", "00030003", "30000000", "13000000", "31300000", "13130000",
       "31313000", "13131300", "31313130", "33000000"});
  const png_picture png = read_png(sprites + "/0003.png");
  EXPECT_EQ(png.bit_depth, 2);
  EXPECT_EQ(png.pixels, strided);
  std::vector<uint8_t> edited = strided;
  edited[0] = 1; // plane 0's bit 7 of the first row: byte 0x20 of the block
  repaint_png(sprites + "/0003.png", edited);
  const std::string out = dir_.file("out.smc");
  const process_result r = run_tool(
      TILEPEEK_IMPORT, {rom(), sprites, "--catalogue", json(), "-o", out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("sprite 3: 1 pixel in 1 tile\n"), std::string::npos)
      << r.out;
  const std::vector<uint8_t> bytes = read_file(out);
  unpacked_block block;
  unpack_error why;
  ASSERT_TRUE(unpack_block(compression::lz5, bytes.data() + packed_block_1_at,
                           bytes.size() - packed_block_1_at, block, why))
      << why.reason;
  std::vector<uint8_t> expected = made.arrow_block;
  expected[0x20] = 0x91;
  EXPECT_EQ(block.bytes, expected);
}

} // namespace
