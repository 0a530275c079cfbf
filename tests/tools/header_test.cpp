// How the tools tell a copier header, run as a user runs them: a hack
// whose checksum pair is off is read as before but warned of once, by
// every command; one grown by an odd number of bytes is told by its valid
// pair; two images read with different layouts are warned of once.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "rom/checksum.h"
#include "rom/layout.h"
#include "rom/random_image.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

std::size_t count_of(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// Random cartridge data of `size` bytes with a valid, true checksum pair
// at 0x7FDC, behind a copier header of zeros when `headered`.
std::vector<uint8_t> image_with_pair(uint64_t seed, std::size_t size,
                                     bool headered) {
  std::vector<uint8_t> data = make_random_image(seed, size);
  write_checksum_pair(data.data(), data.size(), checksum_pair_low);
  if (headered)
    data.insert(data.begin(), copier_header_bytes, 0);
  return data;
}

// No valid pair at any place either layout keeps one.
bool no_pair_anywhere(const std::vector<uint8_t> &bytes) {
  for (const long at : {0x7FDCL, 0xFFDCL, 0x81DCL, 0x101DCL})
    if (checksum_pair_valid(bytes.data() + at))
      return false;
  return true;
}

// Two sprites and a palette below 0x200, one sprite and palette inside.
const char catalogue_text[] = R"({
  "format": "tilepeek-catalogue", "version": 1,
  "palettes": ["0x1000", "0x0"],
  "sprites": [
    {"rom_offset": "0x100", "width_tiles": 1, "height_tiles": 1, "palette": 0},
    {"rom_offset": "0x1F0", "width_tiles": 1, "height_tiles": 1, "palette": 0},
    {"rom_offset": "0x4000", "width_tiles": 1, "height_tiles": 1, "palette": 1}
  ]})";

class header_told : public testing::Test {
protected:
  void SetUp() override {
    // A 1 MiB hack of a headerless cartridge whose checksum pair no
    // longer adds up: its size fits no header, but nothing says so.
    std::vector<uint8_t> off = image_with_pair(41, 0x100000, false);
    off[checksum_pair_low + 2] ^= 0x01;
    ASSERT_TRUE(no_pair_anywhere(off));
    write_file(dir_.file("off.smc"), off);
    // A headerless cartridge, and the same grown by 3 bytes.
    std::vector<uint8_t> flat = image_with_pair(42, 0x180000, false);
    write_file(dir_.file("flat.smc"), flat);
    flat.insert(flat.end(), {1, 2, 3});
    write_file(dir_.file("grown.smc"), flat);
    // A headered one, and the same grown by 3 bytes.
    std::vector<uint8_t> headered = image_with_pair(43, 0x180000, true);
    write_file(dir_.file("headered.smc"), headered);
    headered.insert(headered.end(), {1, 2, 3});
    write_file(dir_.file("grown_headered.smc"), headered);
    ASSERT_EQ(mkdir(dir_.file("none").c_str(), 0777), 0);
  }

  process_result run(const std::string &tool,
                     const std::vector<std::string> &args) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    const process_result r =
        run_process(argv, {dir_.path(), {"DISPLAY"}, {}}, 120);
    EXPECT_FALSE(r.timed_out) << args[0];
    return r;
  }

  temp_dir dir_;
};

// Every command that reads an image says once why the hack is read with a
// header; --header, either way, and -q silence it.
TEST_F(header_told, a_hack_whose_pair_is_off_is_warned_of_by_every_command) {
  const std::string warning =
      "warning: off.smc: its size fits an image without a copier header, but "
      "no valid cartridge header says so; read as having one (--header no if "
      "not)\n";
  // clang-format off
  const std::vector<std::vector<std::string>> commands = {
      {TILEPEEK_EXPORT, "sprites",   "off.smc", "s", "--range", "0-3"},
      {TILEPEEK_EXPORT, "sheet",     "off.smc", "sheet.png", "--range", "0"},
      {TILEPEEK_EXPORT, "page",      "off.smc", "0", "p.png"},
      {TILEPEEK_EXPORT, "inspect",   "off.smc", "0", "i.png"},
      {TILEPEEK_EXPORT, "raw",       "off.smc", "0x200", "r.png"},
      {TILEPEEK_EXPORT, "palettes",  "off.smc", "pal"},
      {TILEPEEK_EXPORT, "info",      "off.smc"},
      {TILEPEEK_EXPORT, "catalogue", "off.smc", "-"},
      {TILEPEEK_EXPORT, "check",     "off.smc"},
      {TILEPEEK_EXPORT, "diff",      "off.smc", "off.smc", "d.png"},
      {TILEPEEK_EXPORT, "relocate",  "off.smc", "off.smc", "-"},
      {TILEPEEK_IMPORT, "off.smc",   "none"},
  };
  // clang-format on
  for (const std::vector<std::string> &command : commands) {
    const std::string tool = command[0];
    const std::vector<std::string> args(command.begin() + 1, command.end());
    process_result r = run(tool, args);
    EXPECT_EQ(count_of(r.err, warning), 1u) << args[0] << ":\n" << r.err;
    for (const std::vector<std::string> &silent :
         {std::vector<std::string>{"--header", "no", "--force"},
          {"--header", "yes", "--force"},
          {"-q", "--force"}}) {
      std::vector<std::string> quiet = args;
      quiet.insert(quiet.end(), silent.begin(), silent.end());
      if (args[0] == "info" || args[0] == "check" || tool == TILEPEEK_IMPORT)
        quiet.pop_back(); // no --force to take
      r = run(tool, quiet);
      EXPECT_EQ(r.err.find("off.smc:"), std::string::npos)
          << args[0] << " " << silent[0] << ":\n"
          << r.err;
    }
  }
}

// A hack grown by an odd number of bytes fits neither size; its valid
// pair tells its layout, so relocate reads it as its clean image and finds
// every sprite where it was.
TEST_F(header_told, a_hack_grown_by_odd_bytes_is_told_by_its_pair) {
  const struct {
    const char *clean, *hack, *info_line;
  } cases[] = {
      {"flat.smc", "grown.smc",
       "copier header: no (a valid cartridge header stands where an image "
       "without one has it; offsets are read 512 bytes earlier)\n"},
      {"headered.smc", "grown_headered.smc",
       "copier header: yes (512 bytes: a valid cartridge header stands 512 "
       "bytes after where an image without one has it)\n"},
  };
  for (const auto &c : cases) {
    process_result r = run(TILEPEEK_EXPORT, {"info", c.hack});
    EXPECT_NE(r.out.find(c.info_line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sprites: 1144 whole, 0 partly, 0 not inside"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    r = run(TILEPEEK_EXPORT,
            {"relocate", c.clean, c.hack, "out.json", "--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The report alone on standard error: no word on the layout.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("sprites: 1144 unchanged, 0 edited in place, 0 "
                          "moved,",
                          0),
              0u)
        << c.hack << ": " << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.hack;
  }
}

// relocate and diff say once that their two images are read with
// different layouts; two of one layout draw no word.
TEST_F(header_told, two_images_read_differently_are_warned_of_once) {
  const std::string warning =
      "tilepeek-export: warning: flat.smc is read without a copier header "
      "and headered.smc with one, so each catalogue offset lies 512 bytes "
      "apart in the two files (if not so, --header yes or no reads both "
      "alike)\n";
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{
           {"relocate", "flat.smc", "headered.smc", "-"},
           {"relocate", "headered.smc", "flat.smc", "-"},
           {"diff", "flat.smc", "headered.smc", "d.png", "--force"},
           {"diff", "headered.smc", "flat.smc", "d.png", "--force"}}) {
    const process_result r = run(TILEPEEK_EXPORT, args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, warning), 1u) << r.err;
  }
  process_result r =
      run(TILEPEEK_EXPORT, {"relocate", "flat.smc", "grown.smc", "-"});
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  r = run(TILEPEEK_EXPORT,
          {"relocate", "flat.smc", "headered.smc", "-", "--header", "no"});
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

// check on a file without the copier header: a sprite or palette whose
// offset lies below 0x200 lies before the file's start, wholly or partly.
TEST_F(header_told, check_says_what_lies_before_a_headerless_file) {
  write_file(dir_.file("c.json"),
             std::vector<uint8_t>(catalogue_text,
                                  catalogue_text + sizeof catalogue_text - 1));
  const process_result r =
      run(TILEPEEK_EXPORT, {"check", "flat.smc", "--catalogue", "c.json"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.out,
            "sprite 0 at 0x000100 lies wholly before the start of the image "
            "(without a copier header, it starts at offset 0x200)\n"
            "sprite 1 at 0x0001F0 lies partly before the start of the image "
            "(without a copier header, it starts at offset 0x200)\n"
            "palette 1 at 0x000000 lies wholly before the start of the image "
            "(without a copier header, it starts at offset 0x200)\n"
            "3 problems in 3 sprites and 2 palettes\n");
}

} // namespace
