// export pack, unpack and scan as a user runs them: a file packed, put
// into an image behind a run of end markers, unpacked from there and found
// by the scan; bad values and blocks that do not unpack, one line each.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "rom/random_image.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const std::string export_tool = TILEPEEK_EXPORT;

// args starts with the command, such as pack or scan; the program's path is put in front here.
process_result run_export(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {export_tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {}, 60);
}

// 4 KiB of a picture's 4bpp bytes: rows of a few values, repeated.
std::vector<uint8_t> tile_bytes() {
  // Each round adds 8 bytes and the size is tested only between rounds, so 512 rounds end at
  // exactly 4096. Every fifth round, from the first, flips the bits of 0x18, turning 0x3C into
  // 0x24, so the repeats are not all alike.
  std::vector<uint8_t> out;
  for (int k = 0; out.size() < 4096; ++k)
    for (const int b : {0x00, 0x3C, 0x42, 0x81, 0x81, 0x42, 0x3C, 0x00})
      out.push_back(static_cast<uint8_t>(b ^ (k % 5 == 0 ? 0x18 : 0)));
  return out;
}

// A 256 KiB image with a copier header (offsets are file offsets), random
// bytes, and the block at 0x1000 behind 256 end markers.
struct image_with_block {
  // Holds only the directory and the paths; the tests write the files. dir must stay the first
  // member, because members are initialised in order and the paths are made from it.
  temp_dir dir;
  std::string rom = dir.file("packed.smc"), in = dir.file("tiles.bin"),
              block = dir.file("tiles.lz2");
};

} // namespace

TEST(export_pack, packs_unpacks_and_finds_a_block) {
  image_with_block t;
  write_file(t.in, tile_bytes());
  const process_result packed =
      run_export({"pack", t.in, t.block, "--compression", "lz2"});
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  const std::vector<uint8_t> block = read_file(t.block);
  EXPECT_EQ(packed.err, "tilepeek-export: 4096 bytes packed to " +
                            std::to_string(block.size()) + "\n");
  std::vector<uint8_t> image = make_random_image(5, 0x40000 + 0x200);
  // The run covers 0x0F00 to 0x0FFF and touches the block's first byte, so the scan has to find a
  // block that directly follows a long row of 0xFF.
  std::fill(image.begin() + 0x1000 - 256, image.begin() + 0x1000, 0xFF);
  std::copy(block.begin(), block.end(), image.begin() + 0x1000);
  write_file(t.rom, image);

  const std::string out = t.dir.file("out.bin");
  const process_result unpacked =
      run_export({"unpack", t.rom, "0x1000", out, "--compression", "lz2"});
  ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
  EXPECT_EQ(unpacked.err, "tilepeek-export: lz2 block at 0x001000: " +
                              std::to_string(block.size()) +
                              " bytes packed, 4096 unpacked\n");
  EXPECT_EQ(read_file(out), tile_bytes());

  const process_result scanned =
      run_export({"scan", t.rom, "--compression", "lz2"});
  ASSERT_EQ(scanned.exit_status, 0) << scanned.err;
  // A result line is the offset in six hex digits, the packed size and the unpacked size.
  const std::string line =
      "0x001000 " + std::to_string(block.size()) + " 4096\n";
  // Random bytes may also unpack cleanly by chance, so the block's line is looked for among others
  // rather than expected alone.
  EXPECT_NE(scanned.out.find(line), std::string::npos) << scanned.out;
  const std::size_t count = static_cast<std::size_t>(
      std::count(scanned.out.begin(), scanned.out.end(), '\n'));
  // Results go to stdout and the summary to stderr, so the number of lines in one must agree with
  // the count told in the other.
  EXPECT_EQ(
      scanned.err,
      "tilepeek-export: " + std::to_string(count) +
          " places where a lz2 block unpacks cleanly to 512 bytes or more\n");
  // Four times as large a --min leaves the block out.
  const process_result fewer = run_export(
      {"scan", t.rom, "--compression", "lz2", "--min", "4097", "--jobs", "3"});
  ASSERT_EQ(fewer.exit_status, 0) << fewer.err;
  // 4097 is one more than the block unpacks to, the lowest --min that drops it.
  EXPECT_EQ(fewer.out.find(line), std::string::npos);
}

TEST(export_pack, bad_values_and_bad_blocks_are_one_line) {
  image_with_block t;
  std::vector<uint8_t> image = make_random_image(6, 0x8000 + 0x200);
  // 0x00 0x41 writes one byte, which leaves offset 0 as the only one to copy from. The 0x80 at
  // 0x302 then asks for offset 1, and the message expected below names both places.
  const std::vector<uint8_t> bad = {0x00, 0x41, 0x80,
                                    0x00, 0x01, 0xFF}; // copy from 1 of 1
  std::copy(bad.begin(), bad.end(), image.begin() + 0x300);
  write_file(t.rom, image);
  // One byte over the 65536 that a block may unpack to.
  write_file(t.in, std::vector<uint8_t>(65537, 0));
  const std::string out = t.dir.file("out.bin");
  // In these rows status 2 goes with a bad or absent value on the command line, and status 1 with
  // a block or an input file that cannot be handled.
  struct row {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  };
  // 0x8200 is 33280, the image's own size, so it is the lowest offset out of range; the last byte
  // is at 0x81FF.
  const row rows[] = {
      {{"unpack", t.rom, "0x300", out, "--compression", "lz4"},
       2,
       "tilepeek-export: --compression must be one of lz1, lz2, lz5, hal, not "
       "'lz4'"},
      {{"unpack", t.rom, "0x300", out},
       2,
       "tilepeek-export: unpack needs --compression F (one of lz1, lz2, lz5, "
       "hal)"},
      {{"unpack", t.rom, "0x8200", out, "--compression", "lz2"},
       2,
       "tilepeek-export: OFFSET 0x8200 is past the image's end (33280 bytes, "
       "0x008200)"},
      {{"unpack", t.rom, "0x300", out, "--compression", "lz2"},
       1,
       "tilepeek-export: lz2 block at 0x000300 does not unpack: copy from "
       "0x0001, beyond "
       "the 0x0001 bytes written, at 0x000302"},
      {{"scan", t.rom, "--compression", "hal", "--min", "65537"},
       2,
       "tilepeek-export: --min must be a whole number from 1 to 65536, not "
       "'65537'"},
      {{"pack", t.in, out, "--compression", "hal"},
       1,
       "tilepeek-export: " + t.in +
           " is 65537 bytes; a block unpacks to at most 65536"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.args[0] + " " + r.args.back());
    const process_result got = run_export(r.args);
    EXPECT_EQ(got.exit_status, r.status);
    // Only the text before the first newline is compared; with no newline, substr takes all of it.
    EXPECT_EQ(got.err.substr(0, got.err.find('\n')), r.first_line);
    EXPECT_EQ(got.out, "");
    // The rows share this path, so a file left by one would fail the rows after it as well.
    EXPECT_FALSE(file_exists(out));
  }
}
