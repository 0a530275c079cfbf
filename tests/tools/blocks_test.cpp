// Sprites in packed blocks as the tools show them: an image built with a
// hand-made lz2 block and one packed by pack_block, and a catalogue
// naming them; export's pictures, check's lines, the warnings, and diff
// after unpacking.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/packed_image.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

process_result run_export(const std::vector<std::string> &args) {
  std::vector<std::string> argv{TILEPEEK_EXPORT};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {"", {"DISPLAY"}, {}}, 60);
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

} // namespace
