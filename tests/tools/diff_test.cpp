// tilepeek-export diff, run as a user runs it: two images, or an image
// and a patch, and what the report and the picture say changed.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "draw/sprite_pictures.h"
#include "edit/demo_image.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// The tool's path goes in as argv[0] and args follow in order. The result carries exit status,
// stdout and stderr, which the tests check separately.
process_result run_tool(const std::string &tool,
                        const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {"", {"DISPLAY"}, {}}, 120);
}

process_result run_diff(const std::vector<std::string> &args) {
  std::vector<std::string> all{"diff"};
  all.insert(all.end(), args.begin(), args.end());
  return run_tool(TILEPEEK_EXPORT, all);
}

// Collects the matching lines in the order they appear, without their newlines. Empty text gives
// an empty list, and a last line that lacks a newline still counts.
std::vector<std::string> lines_starting(const std::string &text,
                                        const std::string &prefix) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // On a last line without a newline, end is npos; the length is then huge and substr stops at
    // the end of the text.
    const std::string line = text.substr(at, end - at);
    // Searching backwards from position 0 can only match at position 0, so this tests for a prefix
    // without scanning the line.
    if (line.rfind(prefix, 0) == 0)
      found.push_back(line);
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return found;
}

// Three sprites changed, two sharing a palette, and two entries of a
// third sprite's palette: what every diff test compares.
class edited_copy : public testing::Test {
protected:
  // Builds the pair of images afresh for each test. The edits must all be made before the files
  // are written, because the tests compare the tool's output with the copies kept in memory.
  void SetUp() override {
    old_ = make_random_image(31, demo_image_size);
    edited_ = old_;
    const int first_palette = find_sprite_entry(0)->palette;
    // The order matters: changed_[0] and changed_[1] share a palette and changed_[2] uses another.
    // The first loop stops at two numbers and the second at three, so the catalogue has to contain
    // a sprite of each kind.
    changed_ = {0};
    for (int n = 1; n < catalogue_size && changed_.size() < 2; ++n)
      if (find_sprite_entry(n)->palette == first_palette)
        changed_.push_back(n);
    for (int n = 1; n < catalogue_size && changed_.size() < 3; ++n)
      if (find_sprite_entry(n)->palette != first_palette)
        changed_.push_back(n);
    for (int n : changed_) {
      // Row 2's plane 1 of the first tile: all eight of its pixels change.
      edited_[find_sprite_entry(n)->rom_offset + 5] ^= 0xFF;
    }
    palette_ = find_sprite_entry(changed_[2])->palette;
    const long slot = palette_slot_offset(palette_);
    // Colours are two bytes each, low byte first, so entry 3 lies at slot + 6 and entry 11 at slot
    // + 22. Inverting the five red bits turns red r into 31 - r, which can never equal r, so both
    // entries are sure to differ.
    for (int entry : {3, 11}) {
      const std::size_t at = static_cast<std::size_t>(slot + 2 * entry);
      edited_[at] ^= 0x1F; // red, bits 0-4
    }
    write_file(dir_.file("old.smc"), old_);
    write_file(dir_.file("new.smc"), edited_);
  }

  temp_dir dir_;
  std::vector<uint8_t> old_, edited_;
  // Sprite numbers in the order the report and the picture's rows are expected to list them.
  std::vector<int> changed_;
  int palette_ = 0;
};

TEST_F(edited_copy, the_report_names_exactly_the_changes) {
  const process_result r = run_diff(
      {dir_.file("old.smc"), dir_.file("new.smc"), dir_.file("d.png")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> expected;
  for (int n : changed_)
    expected.push_back("sprite " + std::to_string(n) + " (palette " +
                       std::to_string(find_sprite_entry(n)->palette) +
                       "): 8 pixels in 1 tile");
  // Comparing whole lists catches a missing, extra or reordered line. Other sprites that merely
  // use the changed palette must not get a line here, since their pixels are the same.
  EXPECT_EQ(lines_starting(r.out, "sprite "), expected) << r.out;
  const std::vector<std::string> palettes = lines_starting(r.out, "palette ");
  ASSERT_EQ(palettes.size(), 1u) << r.out;
  // Only the start is compared, because the colour values after the # depend on the random image.
  EXPECT_EQ(palettes[0].rfind(
                "palette " + std::to_string(palette_) + ": entry 3 #", 0),
            0u)
      << palettes[0];
  EXPECT_NE(palettes[0].find(", entry 11 #"), std::string::npos);
  int users = 0;
  // Each comparison adds 0 or 1. The count covers the whole catalogue, not just the changed
  // sprites.
  for (int n = 0; n < catalogue_size; ++n)
    users += find_sprite_entry(n)->palette == palette_;
  EXPECT_NE(palettes[0].find("; used by " + std::to_string(users) + " sprites"),
            std::string::npos);
  EXPECT_EQ(lines_starting(r.out, "total: "),
            std::vector<std::string>{"total: 3 sprites and 1 palette changed"});
}

// Each changed sprite's first two panels are the two images' decoded
// sprites. The panels lie where the contact sheet's layout puts cells of
// that size: three a row, 8x8 swatches for the palette row.
TEST_F(edited_copy, the_picture_shows_each_sprite_before_and_after) {
  const int scale = 2;
  ASSERT_EQ(run_diff({dir_.file("old.smc"), dir_.file("new.smc"),
                      dir_.file("d.png"), "--scale", std::to_string(scale)})
                .exit_status,
            0);
  const png_picture png = read_png(dir_.file("d.png"));
  ASSERT_TRUE(png.valid);
  // The starting size is that of the palette row, sixteen swatches of 8x8 at this scale: 256 by 16
  // pixels. A larger changed sprite widens or heightens every cell.
  int widest = 16 * 8 * scale, tallest = 8 * scale;
  for (int n : changed_) {
    widest = std::max(widest, find_sprite_entry(n)->width_tiles * 8 * scale);
    tallest = std::max(tallest, find_sprite_entry(n)->height_tiles * 8 * scale);
  }
  // Twelve cells in rows of three: one row for each of the three sprites and one for the palette.
  const grid_layout layout = lay_out_grid(4 * 3, 3, widest, tallest, 7);
  ASSERT_EQ(png.width, layout.width);
  ASSERT_EQ(png.height, layout.height);

  image_stream old_stream(old_, stream_kind::memory);
  image_stream new_stream(edited_, stream_kind::memory);
  for (std::size_t row = 0; row < changed_.size(); ++row) {
    const int n = changed_[row];
    // Panel 0 is drawn from the old image and panel 1 from the edited one. The third panel of the
    // row is not compared.
    for (int panel = 0; panel < 2; ++panel) {
      FILE *file = (panel == 0 ? old_stream : new_stream).get();
      const sprite_image sprite = crop_sprite(file, n, scale);
      rgb_palette colours;
      load_full_palette(file, sprite.palette, colours);
      // A one-pixel line precedes each cell, so column 0 starts at 1 and column 1 at cell_width +
      // 2. Rows follow the same rule.
      const int cx = 1 + panel * (layout.cell_width + 1);
      const int cy = 1 + static_cast<int>(row) * (layout.cell_height + 1);
      // A sprite smaller than its cell is centred across and stands on the bottom of the picture
      // area. In a cell 256 wide, a sprite 64 wide starts 96 pixels in.
      const int sx = cx + (layout.cell_width - sprite.width) / 2;
      const int sy = cy + layout.picture_height - sprite.height;
      int wrong = 0;
      for (int y = 0; y < sprite.height; ++y)
        for (int x = 0; x < sprite.width; ++x) {
          const uint8_t i =
              sprite.indices[static_cast<std::size_t>(y * sprite.width + x)];
          // The PNG's pixels are four bytes each, row after row, hence the factor of 4 on the
          // pixel's position.
          const uint8_t *got = &png.pixels[static_cast<std::size_t>(
                                               (sy + y) * png.width + sx + x) *
                                           4];
          const uint8_t want[4] = {colours[i].r, colours[i].g, colours[i].b,
                                   static_cast<uint8_t>(i == 0 ? 0 : 255)};
          // Index 0 is transparent, so only its alpha has to be 0 and its colour may be anything.
          // Every other index must match in all four bytes. Mismatches are counted so that a
          // broken panel gives one failure, not one per pixel.
          wrong += i == 0 ? got[3] != 0 : !std::equal(want, want + 4, got);
        }
      EXPECT_EQ(wrong, 0) << "sprite " << n << " panel " << panel;
    }
  }
}

// The edit as the importer writes it, as IPS and as BPS: the same report
// and the same picture as the edited image gives.
TEST_F(edited_copy, patches_give_the_same_report_and_picture) {
  // The edited image's own sprites and palettes, imported into the old one.
  const std::string sprites = dir_.file("sprites");
  // One export per sprite, all into the same directory, so the later runs meet what the earlier
  // ones left there.
  for (int n : changed_) {
    const process_result e =
        run_tool(TILEPEEK_EXPORT, {"sprites", dir_.file("new.smc"), sprites,
                                   "--range", std::to_string(n), "--force"});
    ASSERT_EQ(e.exit_status, 0) << e.err;
  }
  // This also fails if the export wrote no catalogue.json, since unlink then returns -1.
  ASSERT_EQ(unlink((sprites + "/catalogue.json").c_str()), 0);
  ASSERT_EQ(run_tool(TILEPEEK_EXPORT,
                     {"palettes", dir_.file("new.smc"), dir_.file("pal")})
                .exit_status,
            0);
  // One import writes both patches, so they describe the same edit. The upper-case suffix of
  // edit.IPS requires the diff to recognise a patch's name whatever its case.
  const process_result imported = run_tool(
      TILEPEEK_IMPORT,
      {dir_.file("old.smc"), sprites, "--palettes", dir_.file("pal"), "--ips",
       dir_.file("edit.IPS"), "--bps", dir_.file("edit.bps")});
  ASSERT_EQ(imported.exit_status, 0) << imported.err;

  const process_result by_image = run_diff(
      {dir_.file("old.smc"), dir_.file("new.smc"), dir_.file("image.png")});
  const process_result by_ips = run_diff(
      {dir_.file("old.smc"), dir_.file("edit.IPS"), dir_.file("ips.png")});
  const process_result by_bps = run_diff(
      {dir_.file("old.smc"), dir_.file("edit.bps"), dir_.file("bps.png")});
  ASSERT_EQ(by_ips.exit_status, 0) << by_ips.err;
  ASSERT_EQ(by_bps.exit_status, 0) << by_bps.err;
  // The runs were given different file names, so equal output also means that the report names
  // none of them.
  EXPECT_EQ(by_ips.out, by_image.out);
  EXPECT_EQ(by_bps.out, by_image.out);
  // The PNG files are compared byte for byte, not just by their pixels.
  EXPECT_EQ(read_file(dir_.file("ips.png")), read_file(dir_.file("image.png")));
  EXPECT_EQ(read_file(dir_.file("bps.png")), read_file(dir_.file("image.png")));
}

TEST(diff_equal_images, give_no_changes_and_no_file) {
  const temp_dir dir;
  std::vector<uint8_t> headered = make_random_image(32, demo_image_size);
  // A valid pair at 0x7FDC of the cartridge data marks the copy headerless.
  const uint8_t pair[4] = {0x34, 0x12, 0xCB, 0xED};
  // The pair is little-endian, 0x1234 and 0xEDCB, and adds up to 0xFFFF as a checksum and its
  // complement must. The 512 skips the copier header, so the bytes land at 0x81DC in the file.
  std::copy(pair, pair + 4, headered.begin() + 512 + 0x7FDC);
  write_file(dir.file("a.smc"), headered);
  write_file(dir.file("b.sfc"),
             std::vector<uint8_t>(headered.begin() + 512, headered.end()));
  // The first round compares the file with itself, the second with its headerless copy. The sizes
  // then differ by 512 bytes, yet that must not count as a change.
  for (const char *other : {"a.smc", "b.sfc"}) {
    const process_result r =
        run_diff({dir.file("a.smc"), dir.file(other), dir.file("d.png")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "no changes\n") << other;
    EXPECT_FALSE(file_exists(dir.file("d.png"))) << other;
  }
  // An older picture is refused without --force, and with it removed, so
  // that no picture shows changes that are gone.
  write_file(dir.file("d.png"), {9});
  process_result r =
      run_diff({dir.file("a.smc"), dir.file("b.sfc"), dir.file("d.png")});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  // The refused run must leave the old picture's single byte as it was.
  EXPECT_EQ(read_file(dir.file("d.png")), std::vector<uint8_t>{9});
  r = run_diff(
      {dir.file("a.smc"), dir.file("b.sfc"), dir.file("d.png"), "--force"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The notice of the removal goes to stderr, so stdout stays exactly this.
  EXPECT_EQ(r.out, "no changes\n");
  EXPECT_NE(r.err.find("removed " + dir.file("d.png") + ", an older picture"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(file_exists(dir.file("d.png")));
}

// Patches, built byte by byte, that an applier must refuse.
std::vector<uint8_t> bytes_of(const std::string &text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Writes seven bits at a time, lowest first, and sets 0x80 on the last byte only. 127 becomes FF,
// 128 becomes 00 80, and 300 becomes 2C 81.
void put_number(uint64_t n, std::vector<uint8_t> &out) { // BPS varint
  for (;;) {
    const uint8_t x = n & 0x7F;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    // Each further byte implies one more, which gives every number a single encoding. Without this
    // step 128 would come out as 00 81, which a BPS reader takes for 256.
    --n;
  }
}

// Lowest byte first, as BPS stores its checksums: 0x12345678 becomes 78 56 34 12.
void put_crc(uint32_t crc, std::vector<uint8_t> &out) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

uint32_t crc_of(const std::vector<uint8_t> &bytes) {
  return static_cast<uint32_t>(
      crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// A BPS patch of `actions` between sizes, with the given source and target
// CRCs and a correct patch CRC.
std::vector<uint8_t> bps(uint64_t source_size, uint64_t target_size,
                         const std::vector<uint8_t> &actions,
                         uint32_t source_crc, uint32_t target_crc) {
  std::vector<uint8_t> p = bytes_of("BPS1");
  put_number(source_size, p);
  put_number(target_size, p);
  // A metadata length of 0, so the actions follow at once.
  put_number(0, p);
  p.insert(p.end(), actions.begin(), actions.end());
  put_crc(source_crc, p);
  put_crc(target_crc, p);
  // This has to come last, because the patch's own CRC covers everything before it, including the
  // two CRCs just added.
  put_crc(crc_of(p), p);
  return p;
}

// The command sits in the low two bits and length - 1 above them, so length must be at least 1 or
// the subtraction wraps. action(3, 4) is 3 << 2 | 3 = 15, written as 8F. Command 0 copies the
// source at the same position, 2 copies from elsewhere in the source, and 3 from the target
// written so far; 2 and 3 need an offset after them.
std::vector<uint8_t> action(int command, uint64_t length) {
  std::vector<uint8_t> a;
  put_number((length - 1) << 2 | static_cast<uint64_t>(command), a);
  return a;
}

// Lets the cases below join a header, raw bytes and a trailer in one expression. The left side is
// taken by value, so neither operand changes.
std::vector<uint8_t> operator+(std::vector<uint8_t> a,
                               const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct bad_patch {
  const char *name;
  const char *file; // its name decides IPS or BPS
  std::vector<uint8_t> bytes;
  std::string reason; // the error line must contain it
};

TEST(diff_bad_patches, each_is_refused_with_its_reason_and_nothing_written) {
  const temp_dir dir;
  const std::vector<uint8_t> image = make_random_image(33, 0x140000);
  write_file(dir.file("old.smc"), image);
  const uint64_t size = image.size();
  const uint32_t crc = crc_of(image);
  // A single action that reproduces the whole image. Cases built on it have sound actions, so the
  // fault under test lies elsewhere in the patch.
  const std::vector<uint8_t> identity = action(0, size);
  // Each case breaks one thing and expects the message for it. In the source copy, the offset byte
  // 0x82 holds 2, whose low bit is the sign, so it means +1: a copy of the full size from there
  // runs one byte past the end. The cut IPS record promises 4 bytes and brings 2. The 64 MiB case
  // goes one byte over in its declared target size.
  const std::vector<bad_patch> cases = {
      {"IPS without its magic", "p.ips", bytes_of("PATCX\1\0\0\0\1\0EOF"),
       "not an IPS patch"},
      {"BPS without its magic", "p.bps", bytes_of("BPS2"), "not a BPS patch"},
      {"an image named .ips", "p.ips", image, "not an IPS patch"},
      {"a patch not named .ips", "p.bin", bytes_of("PATCHEOF"),
       "it is an IPS patch, not an image; name it .ips"},
      {"IPS cut inside a record", "p.ips",
       bytes_of("PATCH") +
           std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00, 0x04, 1, 2},
       "cut short"},
      {"IPS without EOF", "p.ips", bytes_of("PATCH"), "cut short"},
      {"IPS run of count 0", "p.ips",
       bytes_of("PATCH") +
           std::vector<uint8_t>{0x00, 0x10, 0x00, 0, 0, 0, 0, 7} +
           bytes_of("EOF"),
       "count of 0"},
      {"IPS with garbage after EOF", "p.ips",
       bytes_of("PATCHEOF") + bytes_of("junk"), "after"},
      {"BPS for another image", "p.bps",
       bps(size + 1, size + 1, action(0, size + 1), crc, crc),
       "not for this image"},
      {"BPS with another source CRC", "p.bps",
       bps(size, size, identity, crc ^ 1, crc), "not for this image"},
      {"BPS whose target CRC fails", "p.bps",
       bps(size, size, identity, crc, crc ^ 1), "result's CRC-32"},
      {"BPS whose own CRC fails", "p.bps",
       [&] {
         std::vector<uint8_t> p = bps(size, size, identity, crc, crc);
         // The last byte belongs to the patch's own CRC, so the contents stay intact and only that
         // check can fail.
         p.back() ^= 0x55;
         return p;
       }(),
       "patch"},
      {"BPS cut short", "p.bps",
       [&] {
         std::vector<uint8_t> p = bps(size, size, identity, crc, crc);
         // Six bytes keep the magic and two of the three bytes of the source size, 00 7F CE, so
         // the cut falls inside a number.
         p.resize(6);
         return p;
       }(),
       "cut short"},
      {"BPS copy from outside the source", "p.bps",
       bps(size, size, action(2, size) + std::vector<uint8_t>{0x80 | 0x02}, crc,
           crc),
       "source"},
      {"BPS target copy before anything is written", "p.bps",
       bps(size, size, action(3, 4) + std::vector<uint8_t>{0x80}, crc, crc),
       "outside what is written so far"},
      {"BPS action past the end of the target", "p.bps",
       bps(size, size, action(0, size + 1), crc, crc), "past"},
      {"BPS of more than 64 MiB", "p.bps",
       bps(size, (64u << 20) + 1, identity, crc, crc), "64 MiB"},
  };
  for (const bad_patch &c : cases) {
    write_file(dir.file(c.file), c.bytes);
    const process_result r =
        run_diff({dir.file("old.smc"), dir.file(c.file), dir.file("d.png")});
    EXPECT_EQ(r.exit_status, 1) << c.name << ": " << r.err;
    // Exactly one newline means one error line, with no second message or usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
        << c.name << ": " << r.err;
    // The line must blame the patch by its path, not old.smc.
    EXPECT_NE(r.err.find("tilepeek-export: " + dir.file(c.file) + ": "),
              std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_FALSE(file_exists(dir.file("d.png"))) << c.name;
    // Cases reuse the same few names, so each file is removed before the next case writes its own.
    unlink(dir.file(c.file).c_str());
  }
  // After all the refusals the source image must still hold its original bytes.
  EXPECT_EQ(read_file(dir.file("old.smc")), image);
}

} // namespace
