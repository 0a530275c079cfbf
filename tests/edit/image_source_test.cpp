// The one loader of the image in use: ROM, its patches, --header and the
// catalogue made one value, with one line for each refusal.
#include "edit/image_source.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "files/catalogue_file.h"
#include "patch/bps.h"
#include "patch/ips.h"
#include "rom/random_image.h"
#include "rom/tiles.h"
#include "tests/support/other_game.h"
#include "tests/support/packed_image.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Each test puts an image, and where needed patches and a catalogue, into a temporary folder, runs
// load_image on a request and checks the value or the failure that comes back. On success the
// image_in_use holds an open stream, the detected layout, the resolved catalogue entries and a
// record of the files read. On refusal a load_failure holds one line, plus an errno when the image
// itself could not be opened. Stream positions are catalogue offsets, which count a 512-byte
// header even when the file has none. The later tests add packed blocks, which the load unpacks so
// that their sprites read like plain ones.
constexpr long image_size = 0x10000; // a headerless size: whole banks

class image_source_load : public testing::Test {
protected:
  void SetUp() override {
    image_ = make_random_image(41, image_size);
    write_file(rom(), image_);
  }
  std::string rom() const { return dir_.file("game.smc"); }
  // A patch file `name` that turns the image into `target`.
  std::string patch_to(const std::string &name,
                       const std::vector<uint8_t> &source,
                       const std::vector<uint8_t> &target) {
    // The name decides the format here and again in the loader, so the extension must suit the
    // patch wanted; case does not matter, as "a.IPS" shows. Whatever is not IPS is made as BPS.
    std::vector<uint8_t> patch;
    std::string error;
    const bool made = patch_format_named(name) == patch_format::ips
                          ? make_ips_patch(source, target, patch, error)
                          : make_bps_patch(source, target, patch, error);
    // EXPECT, since ASSERT can only be used in a function returning void.
    EXPECT_TRUE(made) << error;
    write_file(dir_.file(name), patch);
    return dir_.file(name);
  }
  // The load's one line, which must fail with the image itself read.
  std::string refusal(const image_request &request) {
    image_in_use image;
    load_failure failure;
    EXPECT_FALSE(load_image(request, builtin_catalogue(), image, failure));
    // A failed load must leave a fresh image without a stream. The errno stays 0 because the fault
    // lies in a patch or in the request, not in opening the image.
    EXPECT_EQ(image.file, nullptr);
    EXPECT_EQ(failure.image_errno, 0) << failure.line;
    return failure.line;
  }
  temp_dir dir_;
  std::vector<uint8_t> image_;
};

TEST_F(image_source_load, a_streamed_image_carries_its_catalogue) {
  catalogue seven;
  std::string error;
  ASSERT_TRUE(parse_catalogue(other_game_catalogue, seven, error)) << error;
  image_in_use image;
  load_failure failure;
  ASSERT_TRUE(
      load_image({rom(), {}, copier_header::absent}, seven, image, failure))
      << failure.line;
  ASSERT_NE(image.file, nullptr);
  EXPECT_TRUE(image.bytes.empty()) << "read on disk, not into memory";
  EXPECT_TRUE(image.layout.headerless);
  // 0x10000 bytes in the file plus the 512 of the absent header make 0x10200.
  EXPECT_EQ(image.layout.catalogue_size(), image_size + 512);
  EXPECT_EQ(image.entries.count(), 7);
  EXPECT_EQ(image.entries.palettes, seven.palettes);
  // Only the image's file counts as an input: the catalogue came as a value and there are no
  // patches.
  EXPECT_EQ(image.inputs.size(), 1u);
  // Moved, the stream goes along and stays open.
  FILE *const stream = image.file;
  image_in_use moved = std::move(image);
  EXPECT_EQ(moved.file, stream);
  // Looking at the moved-from value is intended: it must give up its pointer, or two values would
  // hold the same stream.
  EXPECT_EQ(image.file, nullptr);
  ASSERT_EQ(std::fseek(moved.file, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(moved.file), 0) << "the missing header reads 0";
}

TEST_F(image_source_load, patches_apply_in_order_and_are_told) {
  std::vector<uint8_t> once = image_, twice = image_;
  // XOR with 0xFF changes the byte whatever the random image holds there, so the IPS patch has a
  // difference to record.
  once[0x100] ^= 0xFF;
  twice[0x100] ^= 0xFF;
  twice.resize(image_size + 0x8000, 0x5A); // the BPS grows it
  const std::string ips = patch_to("a.IPS", image_, once);
  // Made from `once`, not from the image: a BPS patch carries a checksum of its source, so it fits
  // only after the IPS has been applied.
  const std::string bps = patch_to("b.bps", once, twice);
  image_in_use image;
  load_failure failure;
  ASSERT_TRUE(load_image({rom(), {ips, bps}, copier_header::detect},
                         builtin_catalogue(), image, failure))
      << failure.line;
  EXPECT_EQ(image.bytes, twice);
  // The layout follows the patched size, 0x10000 + 0x8000 = 0x18000, not the size of the file on
  // disk.
  EXPECT_EQ(image.layout.file_size, static_cast<long>(twice.size()));
  ASSERT_EQ(image.applied.size(), 2u);
  EXPECT_EQ(image.applied[0].format, patch_format::ips);
  EXPECT_EQ(image.applied[0].size_before, image_.size());
  EXPECT_EQ(image.applied[1].format, patch_format::bps);
  EXPECT_EQ(image.applied[1].size_after, twice.size());
  EXPECT_EQ(image.inputs.size(), 3u) << "the image's and each patch's";
  // The stream reads the patched bytes, laid out as detected.
  ASSERT_EQ(std::fseek(image.file, image.layout.headerless ? 512 : 0, SEEK_SET),
            0);
  // The first byte of the patched file sits at stream offset 512 when the layout is headerless and
  // at 0 otherwise, hence the choice in the seek.
  EXPECT_EQ(std::fgetc(image.file), twice[0]);
  // Whole without patches: the bytes as they are.
  image_in_use whole;
  // The last field asks for the whole image in memory; the empty one before it leaves the mapping
  // unchosen.
  ASSERT_TRUE(load_image({rom(), {}, copier_header::detect, {}, true},
                         builtin_catalogue(), whole, failure));
  EXPECT_EQ(whole.bytes, image_);
}

TEST_F(image_source_load, each_refusal_is_one_line_naming_the_file) {
  std::vector<uint8_t> changed = image_;
  changed[7] ^= 1;
  const std::string ips = patch_to("ok.ips", image_, changed);
  const std::string bps =
      patch_to("other.bps", image_, changed); // for ROM, not ROM as patched
  write_file(dir_.file("empty.ips"), {});
  // These bytes open as an IPS patch does. The refusal still speaks of BPS, so the name picks the
  // format and the contents are then checked against it.
  write_file(dir_.file("wrong.bps"), {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'});
  write_file(dir_.file("patch.smc"), {'B', 'P', 'S', '1', 0x80});
  EXPECT_EQ(refusal({rom(), {dir_.file("empty.ips")}}),
            dir_.file("empty.ips") + ": the file is empty, not an IPS patch");
  EXPECT_EQ(refusal({rom(), {dir_.file("wrong.bps")}}),
            dir_.file("wrong.bps") +
                ": not a BPS patch (it does not start with \"BPS1\")");
  EXPECT_EQ(refusal({rom(), {dir_.file("none.ips")}}),
            "cannot open " + dir_.file("none.ips") +
                ": No such file or directory");
  // The IPS alters byte 7 first, so the BPS, made for the plain ROM, meets a source it was not
  // made from.
  const std::string wrong_source = refusal({rom(), {ips, bps}});
  // rfind from position 0 tests for a prefix. Only the path in front and the earlier patch are
  // checked, which leaves the wording of the reason free.
  EXPECT_EQ(wrong_source.rfind(bps + ": ", 0), 0u) << wrong_source;
  EXPECT_NE(wrong_source.find(" (applied after " + ips + ")"),
            std::string::npos)
      << wrong_source;
  for (const bool whole : {false, true})
    EXPECT_EQ(
        refusal({dir_.file("patch.smc"), {}, copier_header::detect, {}, whole}),
        dir_.file("patch.smc") +
            ": it is a BPS patch, not an image; give the image as ROM "
            "and this file with --patch");
  // 64 + 1 = 65 copies of a good patch, so that only their number can be refused.
  const std::vector<std::string> many(largest_patch_count + 1, ips);
  EXPECT_EQ(refusal({rom(), many}), "--patch may be given at most 64 times");
}

TEST_F(image_source_load, an_image_that_cannot_be_opened_gives_its_errno) {
  struct row {
    std::string path;
    bool whole;
    int image_errno;
    std::string line;
  };
  const std::string gone = dir_.file("gone.smc");
  // A missing file gives the same errno and line streamed or whole. A directory is refused with
  // EINVAL, as not being a regular file.
  const row rows[] = {
      {gone, false, ENOENT,
       "cannot open " + gone + ": No such file or directory"},
      {gone, true, ENOENT,
       "cannot open " + gone + ": No such file or directory"},
      {dir_.path(), false, EINVAL,
       "cannot open " + dir_.path() + ": not a regular file"},
      {"", false, ENOENT, "cannot open '': No such file or directory"},
  };
  for (const row &r : rows) {
    image_in_use image;
    load_failure failure;
    EXPECT_FALSE(load_image({r.path, {}, copier_header::detect, {}, r.whole},
                            builtin_catalogue(), image, failure));
    EXPECT_EQ(failure.image_errno, r.image_errno) << r.path;
    EXPECT_EQ(failure.line, r.line);
  }
}

TEST_F(image_source_load, the_catalogue_file_is_read_first_and_counted) {
  const std::string json = dir_.file("game.json");
  // The end of the array lies past the closing null of the text; the - 1 keeps that null out of
  // the JSON file.
  write_file(json, std::vector<uint8_t>(std::begin(other_game_catalogue),
                                        std::end(other_game_catalogue) - 1));
  image_in_use image;
  load_failure failure;
  ASSERT_TRUE(load_image({rom(), {}}, json, image, failure)) << failure.line;
  EXPECT_EQ(image.entries.name, "Seven Sprites");
  EXPECT_EQ(image.inputs.size(), 2u) << "the image's and the catalogue's";
  // The image still holds the first load here; a second success must replace its entries, not add
  // to them.
  ASSERT_TRUE(load_image({rom(), {}}, "", image, failure));
  EXPECT_EQ(image.entries.count(), builtin_catalogue().count());
  write_file(json, {'{'});
  // Both files are at fault now, the image missing and the JSON cut short. Had the image been
  // opened first, the line would name it and the errno would be ENOENT.
  EXPECT_FALSE(load_image({dir_.file("gone.smc"), {}}, json, image, failure));
  EXPECT_EQ(failure.line.rfind(json + ": ", 0), 0u) << failure.line;
  EXPECT_EQ(failure.image_errno, 0) << "the catalogue is read before";
}

// The mapping chosen as --mapping, else the catalogue's "mapping", and
// the catalogue's addresses read under it, streamed or read whole alike.
TEST_F(image_source_load, the_catalogues_addresses_are_read_under_the_mapping) {
  const std::string json = dir_.file("addressed.json");
  const std::string text = R"({"format": "tilepeek-catalogue",
    "version": 1, "mapping": "lorom", "palettes": ["$00:8000"], "sprites":
    [{"rom_offset": "$81:9000", "width_tiles": 1, "height_tiles": 1,
      "palette": 0}]})";
  write_file(json, std::vector<uint8_t>(text.begin(), text.end()));
  for (const bool whole : {false, true}) {
    image_in_use image;
    load_failure failure;
    // No mapping is given in the request, so the catalogue's "lorom" decides, and the evidence
    // checked below records that.
    ASSERT_TRUE(load_image({rom(), {}, copier_header::detect, {}, whole}, json,
                           image, failure))
        << failure.line;
    EXPECT_EQ(image.layout.mapping.kind, mapping_kind::lorom);
    EXPECT_EQ(image.layout.mapping.evidence, mapping_evidence::catalogue);
    // Under lorom $81:9000 is bank 1, 0x1000 into its 0x8000 bytes: 0x8000 + 0x1000 = 0x9000, plus
    // 0x200 for the header gives 0x9200. In the same way $00:8000 is the ROM's first byte, at
    // 0x200.
    EXPECT_EQ(image.entries.sprites[0].rom_offset, 0x9200u);
    EXPECT_EQ(image.entries.palettes[0], 0x200);
    EXPECT_TRUE(image.entries.addresses.empty());
    // Under hirom $81:9000 reads 0x19000, past this image's 64 KiB.
    EXPECT_FALSE(load_image(
        {rom(), {}, copier_header::detect, mapping_kind::hirom, whole}, json,
        image, failure));
    // The request's hirom goes before the catalogue's lorom, and the refusal names the catalogue,
    // whose address no longer fits.
    EXPECT_EQ(failure.line, json +
                                ": sprite 0: key \"rom_offset\": $81:9000 "
                                "lies past the end of the image under hirom");
    // A refused load leaves the value it was given alone: the entries are still those resolved
    // under lorom.
    EXPECT_EQ(image.entries.sprites[0].rom_offset, 0x9200u) << "untouched";
  }
}

} // namespace

namespace {

// The loader unpacks every block the catalogue lists, streamed or read
// whole alike, and a sprite in one reads from its unpacked bytes.
TEST(image_source_blocks, sprites_in_blocks_read_from_the_unpacked_bytes) {
  // With true the image also gets a block 2 that cannot be unpacked, used by sprite 3.
  const packed_image made = make_packed_image(true);
  temp_dir dir;
  write_file(dir.file("packed.smc"), made.bytes);
  write_file(
      dir.file("packed.json"),
      std::vector<uint8_t>(made.catalogue.begin(), made.catalogue.end()));
  for (const bool whole : {false, true}) {
    image_request request;
    request.path = dir.file("packed.smc");
    request.whole = whole;
    image_in_use image;
    load_failure failure;
    ASSERT_TRUE(load_image(request, dir.file("packed.json"), image, failure))
        << failure.line;
    // ASSERT, because the checks below index all three blocks.
    ASSERT_EQ(image.entries.found.size(), 3u);
    const block_found &triangle = image.entries.found[0];
    EXPECT_TRUE(triangle.unpacks()) << triangle.failure;
    EXPECT_EQ(triangle.packed_offset, packed_block_0_at);
    EXPECT_EQ(triangle.packed_length, packed_triangle_vector.size());
    EXPECT_EQ(image.entries.found[1].packed_length, made.arrow_packed_length);
    EXPECT_EQ(read_sprite_indices(image.file, 0, image.entries),
              picture_indices(packed_triangle));
    EXPECT_EQ(read_sprite_indices(image.file, 1, image.entries),
              picture_indices(packed_arrow));
    // A sprite of the image itself still reads there.
    std::vector<uint8_t> plain(64);
    for (std::size_t y = 0; y < 8; ++y)
      for (std::size_t x = 0; x < 8; ++x) {
        // The tile is decoded by hand so that the expected pixels do not come from the reader
        // under test. Planes 0 and 1 alternate in the first 16 bytes, planes 2 and 3 in the next
        // 16: row 3 is bytes 0x4006, 0x4007, 0x4016 and 0x4017.
        const uint8_t plane[4] = {
            made.bytes[0x4000 + 2 * y], made.bytes[0x4001 + 2 * y],
            made.bytes[0x4010 + 2 * y], made.bytes[0x4011 + 2 * y]};
        // Bit 7 is the leftmost pixel, and plane p gives bit p of the index: plane bits 1, 0, 1, 0
        // make 1 + 4 = 5.
        for (int p = 0; p < 4; ++p)
          plain[y * 8 + x] |=
              static_cast<uint8_t>((plane[p] >> (7 - x) & 1) << p);
      }
    EXPECT_EQ(read_sprite_indices(image.file, 2, image.entries), plain);
    // The block that does not unpack says why and where; its sprite, and
    // one past its block's end, read as bytes past an image's end do.
    const block_found &broken = image.entries.found[2];
    // One bad block does not refuse the load, which succeeded above; the failure stays with the
    // block.
    EXPECT_FALSE(broken.unpacks());
    EXPECT_EQ(broken.packed_offset, packed_block_2_at);
    EXPECT_EQ(broken.failure, "at packed byte 0x0000: copy from 0x0010, "
                              "beyond the 0x0000 bytes written");
    // Missing bytes read as 0xFF, which sets all four planes: index 15 in each of the tile's 64
    // pixels.
    const std::vector<uint8_t> missing(64, 15);
    EXPECT_EQ(read_sprite_indices(image.file, 3, image.entries), missing);
    EXPECT_EQ(read_sprite_indices(image.file, 4, image.entries), missing);
  }
}

// A block with pointers is found where its first pointer points, though
// its rom_offset says otherwise: as after a hack moved it.
TEST(image_source_blocks, a_block_is_found_through_its_first_pointer) {
  packed_image made = make_packed_image();
  constexpr long moved_to = 0x6000;
  // The copy must come before the fill below, which wipes the bytes it reads.
  std::copy_n(made.bytes.begin() + packed_block_1_at, made.arrow_packed_length,
              made.bytes.begin() + moved_to);
  // With the old place wiped, a loader that trusted the catalogue's rom_offset could not unpack
  // the arrow there.
  std::fill_n(made.bytes.begin() + packed_block_1_at, made.arrow_packed_length,
              0xFF);
  // Only the pointer in the image learns of the move; the catalogue written below still gives the
  // old offset.
  put_long_pointer(made.bytes, packed_pointer_long, moved_to);
  temp_dir dir;
  write_file(dir.file("moved.smc"), made.bytes);
  write_file(
      dir.file("moved.json"),
      std::vector<uint8_t>(made.catalogue.begin(), made.catalogue.end()));
  image_request request;
  request.path = dir.file("moved.smc");
  image_in_use image;
  load_failure failure;
  ASSERT_TRUE(load_image(request, dir.file("moved.json"), image, failure))
      << failure.line;
  EXPECT_EQ(image.entries.found[1].packed_offset, moved_to);
  EXPECT_EQ(read_sprite_indices(image.file, 1, image.entries),
            picture_indices(packed_arrow));
  // A pointer into no ROM: the block is not found, and says why.
  made.bytes[packed_pointer_long + 1] = 0x00; // $00:0000, not ROM in lorom
  write_file(dir.file("moved.smc"), made.bytes);
  // The load still succeeds, as with a block that does not unpack, and the same image value takes
  // the new result.
  ASSERT_TRUE(load_image(request, dir.file("moved.json"), image, failure))
      << failure.line;
  EXPECT_EQ(image.entries.found[1].failure,
            "pointer 0: $00:0000 lies in no ROM under lorom");
  // 256 pixels are the arrow's four tiles, each pixel read as missing.
  EXPECT_EQ(read_sprite_indices(image.file, 1, image.entries),
            std::vector<uint8_t>(256, 15));
}

} // namespace
