// --patch on every export command and on the importer, run as a user runs
// them: each command with patches applied in memory against the same
// command on the patched image saved to a file (patched here by the tests'
// own appliers), what an IPS that reaches past the catalogue is reported
// as, and every way a patch is refused.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "edit/demo_image.h"
#include "patch/bps.h"
#include "patch/ips.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "tests/support/process.h"
#include "tests/support/reference_patch.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Debian's ImageMagick; /usr/local/bin may hold something else by that name.
const std::string image_magick = "/usr/bin/convert";

process_result run_in(const std::string &dir, const std::string &tool,
                      const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {dir, {"DISPLAY"}, {}}, 120);
}

std::vector<uint8_t> ips_from(const std::vector<uint8_t> &a,
                              const std::vector<uint8_t> &b) {
  std::vector<uint8_t> patch;
  std::string error;
  EXPECT_TRUE(make_ips_patch(a, b, patch, error)) << error;
  return patch;
}

std::vector<uint8_t> bps_from(const std::vector<uint8_t> &a,
                              const std::vector<uint8_t> &b) {
  std::vector<uint8_t> patch;
  std::string error;
  EXPECT_TRUE(make_bps_patch(a, b, patch, error)) << error;
  return patch;
}

// The bytes of sprite `n`'s first tile and of palette entry `entry` of
// its palette, changed.
void edit_sprite(std::vector<uint8_t> &image, int n, int entry) {
  const sprite_entry &e = *find_sprite_entry(n);
  for (std::size_t k = 0; k < 32; k += 3)
    image[e.rom_offset + k] ^= 0x5A;
  image[static_cast<std::size_t>(palette_slot_offset(e.palette) + 2 * entry)] ^=
      0x1F;
}

// Every file under `dir` (one level of directories), by relative name,
// with its bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>>
files_under(const std::string &dir) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> found;
  for (const std::string &name : list_dir(dir)) {
    const std::string path = dir + "/" + name;
    if (access((path + "/.").c_str(), F_OK) == 0) {
      for (const auto &[inner, bytes] : files_under(path))
        found.emplace_back(name + "/" + inner, bytes);
    } else {
      found.emplace_back(name, read_file(path));
    }
  }
  return found;
}

// info's lines but the ones that name the files.
std::string without_names(const std::string &text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind("image: ", 0) != 0 && line.rfind("patch: ", 0) != 0)
      kept += line;
    at = end;
  }
  return kept;
}

// A random image, and two edits of it in turn, as patches of each kind:
// first.ips and first.bps from rom.smc to the first edit, second.bps and
// second.ips from the first edit to the second.
class patched_image : public testing::Test {
protected:
  void SetUp() override {
    rom_ = make_random_image(41, demo_image_size);
    first_ = rom_;
    edit_sprite(first_, 18, 3);
    edit_sprite(first_, 600, 7);
    second_ = first_;
    edit_sprite(second_, 19, 5);
    edit_sprite(second_, 1143, 15);
    write_file(in("rom.smc"), rom_);
    write_file(in("first.ips"), ips_from(rom_, first_));
    write_file(in("first.bps"), bps_from(rom_, first_));
    write_file(in("second.bps"), bps_from(first_, second_));
    write_file(in("second.ips"), ips_from(first_, second_));
  }

  std::string in(const std::string &name) const { return dir_.file(name); }

  // ROM with the patches `names` applied in turn by the reference appliers.
  std::vector<uint8_t>
  reference_patched(const std::vector<std::string> &names) {
    std::vector<uint8_t> image = rom_;
    for (const std::string &name : names) {
      std::vector<uint8_t> next;
      const std::vector<uint8_t> patch = read_file(in(name));
      const bool done = name.substr(name.size() - 4) == ".ips"
                            ? reference_apply_ips(image, patch, next)
                            : reference_apply_bps(image, patch, next);
      EXPECT_TRUE(done) << name;
      image = next;
    }
    return image;
  }

  temp_dir dir_;
  std::vector<uint8_t> rom_, first_, second_;
};

// The cases of every comparison: an IPS, a BPS, and two stacked.
const std::vector<std::vector<std::string>> patch_sets = {
    {"first.ips"}, {"first.bps"}, {"first.ips", "second.bps"}};

// Each command, with ROM where the image goes: run on rom.smc with
// --patch for each patch of a set, and on the image those patches make,
// saved to a file, in two fresh directories. Outputs, standard output and
// standard error must be the same bytes (info's lines naming the files
// aside).
TEST_F(patched_image,
       every_command_writes_what_it_writes_for_the_patched_file) {
  const std::vector<std::vector<std::string>> commands = {
      {"sprites", "ROM", "out"},
      {"sprites", "ROM", "out", "--range", "18-19", "--scale", "3"},
      {"sheet", "ROM", "sheet.png", "--range", "0-59", "--background",
       "checker"},
      {"page", "ROM", "0", "page.bmp"},
      {"page", "ROM", "1104", "page.png"},
      {"inspect", "ROM", "19", "inspect.png"},
      {"page", "ROM", "0", "page.bmp", "--palette", "grey"},
      {"raw", "ROM", "0x114A03", "raw.bmp", "--width", "8", "--palette", "2"},
      {"raw", "ROM", "1130000", "raw.png", "--zoom", "1", "--width", "80"},
      {"palettes", "ROM", "pal"},
      {"info", "ROM"},
      {"diff", "ROM", in("rom.smc"), "diff.png", "--scale", "2"},
  };
  for (const std::vector<std::string> &patches : patch_sets) {
    const std::string set = patches.size() == 1 ? patches[0] : "stacked";
    write_file(in("patched.smc"), reference_patched(patches));
    for (const std::vector<std::string> &command : commands) {
      const temp_dir via_patch, via_file;
      std::vector<std::string> with_patches, on_file;
      for (const std::string &a : command) {
        with_patches.push_back(a == "ROM" ? in("rom.smc") : a);
        on_file.push_back(a == "ROM" ? in("patched.smc") : a);
      }
      for (const std::string &p : patches) {
        with_patches.push_back("--patch");
        with_patches.push_back(in(p));
      }
      const std::string what = set + ": " + command[0] + " " + command.back();
      const process_result a =
          run_in(via_patch.path(), TILEPEEK_EXPORT, with_patches);
      const process_result b =
          run_in(via_file.path(), TILEPEEK_EXPORT, on_file);
      ASSERT_EQ(a.exit_status, 0) << what << ": " << a.err;
      ASSERT_EQ(b.exit_status, 0) << what << ": " << b.err;
      EXPECT_EQ(without_names(a.out), without_names(b.out)) << what;
      EXPECT_EQ(a.err, b.err) << what;
      const auto written = files_under(via_patch.path());
      EXPECT_FALSE(written.empty() && command[0] != "info") << what;
      EXPECT_TRUE(written == files_under(via_file.path())) << what;
    }
  }
}

TEST_F(patched_image, info_names_each_patch_and_the_bps_source_it_matched) {
  const process_result r = run_in(
      dir_.path(), TILEPEEK_EXPORT,
      {"info", "rom.smc", "--patch", "first.ips", "--patch", "second.bps"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32(0, first_.data(), static_cast<uInt>(first_.size())));
  EXPECT_EQ(r.out.substr(0, r.out.find("size: ")),
            "image: rom.smc\n"
            "patch: first.ips (IPS)\n"
            "patch: second.bps (BPS; its source CRC-32 " +
                std::string(crc) + " matched)\n");
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32(0, second_.data(), static_cast<uInt>(second_.size())));
  EXPECT_NE(r.out.find("\ncrc32: " + std::string(crc) + "\n"),
            std::string::npos)
      << r.out;
}

// A diff with patches on OLD compares the patched OLD, and a patch as NEW
// applies after them: as the diff of the two images those make.
TEST_F(patched_image, diff_applies_new_after_olds_patches) {
  write_file(in("first.smc"), first_);
  write_file(in("second.smc"), second_);
  const process_result a = run_in(
      dir_.path(), TILEPEEK_EXPORT,
      {"diff", "rom.smc", "second.ips", "a.png", "--patch", "first.bps"});
  const process_result b = run_in(dir_.path(), TILEPEEK_EXPORT,
                                  {"diff", "first.smc", "second.smc", "b.png"});
  ASSERT_EQ(a.exit_status, 0) << a.err;
  ASSERT_EQ(b.exit_status, 0) << b.err;
  EXPECT_NE(a.out.find("sprite 1143 "), std::string::npos) << a.out;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(read_file(in("a.png")), read_file(in("b.png")));
}

// The edits go over ROM with its patches; -o is that, and each patch
// written turns ROM as named into it.
TEST_F(patched_image, import_lays_edits_over_the_patched_image) {
  write_file(in("patched.smc"), reference_patched({"first.ips", "second.bps"}));
  ASSERT_EQ(
      run_in(dir_.path(), TILEPEEK_EXPORT,
             {"sprites", "patched.smc", "sprites", "--range", "600", "-q"})
          .exit_status,
      0);
  mkdir(in("edits").c_str(), 0777);
  ASSERT_EQ(run_process({image_magick, in("sprites/0600.png"), "-flop",
                         "PNG32:" + in("edits/0600.png")},
                        {}, 60)
                .exit_status,
            0);
  const process_result on_file =
      run_in(dir_.path(), TILEPEEK_IMPORT,
             {"patched.smc", "edits", "-o", "expected.smc"});
  ASSERT_EQ(on_file.exit_status, 0) << on_file.err;
  const process_result r = run_in(dir_.path(), TILEPEEK_IMPORT,
                                  {"rom.smc", "edits", "--patch", "first.ips",
                                   "--patch", "second.bps", "-o", "new.smc",
                                   "--ips", "new.ips", "--bps", "new.bps"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("sprite 600: ")),
            "patch: first.ips (IPS)\npatch: second.bps (BPS; its source "
            "CRC-32 " +
                r.out.substr(r.out.find("CRC-32 ") + 7, 8) + " matched)\n");
  EXPECT_EQ(r.out.substr(r.out.find("sprite 600: ")),
            on_file.out.substr(on_file.out.find("sprite 600: ")));
  const std::vector<uint8_t> result = read_file(in("new.smc"));
  EXPECT_EQ(result, read_file(in("expected.smc")));
  EXPECT_NE(result, read_file(in("patched.smc")));
  std::vector<uint8_t> through;
  ASSERT_TRUE(reference_apply_ips(rom_, read_file(in("new.ips")), through));
  EXPECT_EQ(through, result);
  ASSERT_TRUE(reference_apply_bps(rom_, read_file(in("new.bps")), through));
  EXPECT_EQ(through, result);
  EXPECT_EQ(read_file(in("rom.smc")), rom_);
}

// Making the patched image to open it in the viewer: an empty folder of
// sprites, so no edits.
TEST_F(patched_image, import_of_an_empty_folder_writes_the_patched_image) {
  mkdir(in("empty").c_str(), 0777);
  const process_result r =
      run_in(dir_.path(), TILEPEEK_IMPORT,
             {"rom.smc", "empty", "--patch", "first.bps", "--patch",
              "second.ips", "-o", "hack.smc", "--bps", "all.bps"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1),
            "no changes over the patched image\n");
  EXPECT_EQ(read_file(in("hack.smc")), second_);
  std::vector<uint8_t> through;
  ASSERT_TRUE(reference_apply_bps(rom_, read_file(in("all.bps")), through));
  EXPECT_EQ(through, second_);
}

// IPS carries no checksum: a patch that grows the image, or changes bytes
// past the catalogue, is named with both sizes in every report.
TEST(patch_reach, an_ips_past_the_catalogue_is_named_in_every_report) {
  const temp_dir dir;
  const std::size_t size = 0x180000; // 1.5 MiB
  const std::vector<uint8_t> rom = make_random_image(5, size);
  write_file(dir.file("rom.smc"), rom);
  write_file(dir.file("empty.smc"), {});
  // One record of 3 bytes ending at 0xFFFFF0.
  write_file(dir.file("far.ips"), {'P', 'A', 'T', 'C', 'H', 0xFF, 0xFF, 0xED, 0,
                                   3, 1, 2, 3, 'E', 'O', 'F'});
  // Two bytes changed 16 bytes before the end, past every sprite.
  const std::size_t at = size - 16;
  write_file(dir.file("tail.ips"),
             {'P', 'A', 'T', 'C', 'H', static_cast<uint8_t>(at >> 16),
              static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at), 0, 2,
              static_cast<uint8_t>(~rom[at]),
              static_cast<uint8_t>(~rom[at + 1]), 'E', 'O', 'F'});
  const std::string grows =
      "far.ips grows the image from 1572864 bytes to 16777200 bytes";
  const std::string tail =
      "tail.ips (IPS; it changes bytes up to 1572850 bytes into the image, "
      "past the end of the catalogue at ";
  const auto run = [&](const std::string &tool,
                       const std::vector<std::string> &args) {
    const process_result r = run_in(dir.path(), tool, args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r;
  };

  process_result r =
      run(TILEPEEK_EXPORT, {"diff", "rom.smc", "far.ips", "d.png"});
  EXPECT_EQ(r.out, grows + "\nno changes to the sprites or palettes\n");
  r = run(TILEPEEK_EXPORT, {"diff", "empty.smc", "far.ips", "e.png"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "far.ips grows the image from 0 bytes to 16777200 bytes");
  EXPECT_NE(r.out.find("\nsprite 0 "), std::string::npos);
  r = run(TILEPEEK_EXPORT,
          {"diff", "rom.smc", "rom.smc", "f.png", "--patch", "far.ips"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), grows);
  r = run(TILEPEEK_EXPORT,
          {"sprites", "rom.smc", "s", "--range", "0", "--patch", "far.ips"});
  EXPECT_NE(r.err.find("warning: " + grows + "; "), std::string::npos) << r.err;
  // Every other command that takes --patch warns of it the same way,
  // once, whatever its report and status.
  const std::string warned = "warning: " + grows +
                             "; an IPS patch carries no checksum to show "
                             "which image it is for\n";
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"check", "rom.smc"},
           {"catalogue", "rom.smc", "c.json"},
           {"catalogue", "rom.smc", "-"},
           {"relocate", "rom.smc", "rom.smc", "r.json"}}) {
    args.insert(args.end(), {"--patch", "far.ips"});
    r = run_in(dir.path(), TILEPEEK_EXPORT, args);
    EXPECT_FALSE(r.timed_out) << args[0];
    const std::size_t first = r.err.find(warned);
    EXPECT_NE(first, std::string::npos) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find(warned, first + 1), std::string::npos) << r.err;
  }
  r = run(TILEPEEK_EXPORT,
          {"info", "rom.smc", "--patch", "tail.ips", "--patch", "far.ips"});
  EXPECT_NE(r.out.find("\npatch: " + tail), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\npatch: far.ips (IPS; it grows the image from "
                       "1572864 bytes to 16777200 bytes)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nsize: 16777200 bytes\n"), std::string::npos);
  mkdir(dir.file("none").c_str(), 0777);
  r = run(TILEPEEK_IMPORT, {"rom.smc", "none", "--patch", "tail.ips"});
  EXPECT_EQ(r.out.rfind("patch: " + tail, 0), 0u) << r.out;
}

// One run takes 64 patches and no more, in every tool that takes them;
// the 65th is a bad command line, refused before any is read.
TEST_F(patched_image, one_run_takes_at_most_64_patches) {
  std::vector<std::string> patches;
  for (int k = 0; k < 64; ++k)
    patches.insert(patches.end(), {"--patch", "first.ips"});
  std::vector<std::string> args = {"info", "rom.smc"};
  args.insert(args.end(), patches.begin(), patches.end());
  process_result r = run_in(dir_.path(), TILEPEEK_EXPORT, args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::size_t lines = 0;
  for (std::size_t at = 0;
       (at = r.out.find("\npatch: first.ips (IPS)\n", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 64u) << r.out;

  patches.insert(patches.end(), {"--patch", "none.ips"});
  mkdir(in("edits").c_str(), 0777);
  for (const std::string tool : {TILEPEEK_EXPORT, TILEPEEK_IMPORT}) {
    args = tool == TILEPEEK_EXPORT
               ? std::vector<std::string>{"info", "rom.smc"}
               : std::vector<std::string>{"rom.smc", "edits", "-o", "out.smc"};
    args.insert(args.end(), patches.begin(), patches.end());
    r = run_in(dir_.path(), tool, args);
    EXPECT_EQ(r.exit_status, 2) << tool;
    EXPECT_NE(r.err.find(": --patch may be given at most 64 times\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(file_exists(in("out.smc")));
  }
}

struct refusal {
  const char *name;
  std::vector<std::string> args; // tool first: "export" or "import"
  int status;
  const char *message; // in the one line
};

// Every refusal: one line (and the help hint for the command line), its
// status, nothing written, and the image and the patches unchanged.
TEST_F(patched_image, each_refusal_is_one_line_and_writes_nothing) {
  write_file(in("empty.ips"), {});
  write_file(in("cut.ips"), {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0});
  std::vector<uint8_t> broken = read_file(in("first.bps"));
  broken[broken.size() / 2] ^= 1;
  write_file(in("broken.bps"), broken);
  write_file(in("wrong.ips"), read_file(in("first.bps")));
  write_file(in("notes.txt"), read_file(in("first.ips")));
  write_file(in("patch.smc"), read_file(in("first.ips")));
  const std::vector<uint8_t> shorter(rom_.begin(), rom_.end() - 0x8000);
  write_file(in("short.bps"), bps_from(shorter, shorter));
  ASSERT_EQ(link(in("first.ips").c_str(), in("linked.png").c_str()), 0);
  mkdir(in("edits").c_str(), 0777);
  const std::vector<refusal> cases = {
      {"a BPS for another image's CRC",
       {"export", "info", "rom.smc", "--patch", "second.bps"},
       1,
       "second.bps: patch is not for this image: the image's CRC-32 differs"},
      {"a BPS for another size",
       {"export", "sprites", "rom.smc", "out", "--patch", "short.bps"},
       1,
       "short.bps: patch is not for this image: it is for one of 1540608 "
       "bytes"},
      {"stacked in the wrong order",
       {"export", "sheet", "rom.smc", "out.png", "--patch", "second.bps",
        "--patch", "first.ips"},
       1,
       "second.bps: patch is not for this image"},
      {"a BPS checked against the patch before it",
       {"import", "rom.smc", "edits", "-o", "out.smc", "--patch", "first.ips",
        "--patch", "first.bps"},
       1,
       "first.bps: patch is not for this image: the image's CRC-32 differs "
       "(applied after first.ips)"},
      {"a truncated IPS",
       {"export", "page", "rom.smc", "0", "out.png", "--patch", "cut.ips"},
       1,
       "cut.ips: "},
      {"a corrupted BPS",
       {"export", "palettes", "rom.smc", "out", "--patch", "broken.bps"},
       1,
       "broken.bps: "},
      {"an empty file",
       {"export", "inspect", "rom.smc", "0", "out.png", "--patch", "empty.ips"},
       1,
       "empty.ips: the file is empty, not an IPS patch"},
      {"a missing file",
       {"import", "rom.smc", "edits", "--patch", "none.bps", "-o", "out.smc"},
       1,
       "cannot open none.bps: No such file or directory"},
      {"a BPS named .ips",
       {"export", "diff", "rom.smc", "rom.smc", "out.png", "--patch",
        "wrong.ips"},
       1,
       "wrong.ips: not an IPS patch (it does not start with \"PATCH\")"},
      {"a patch not named .ips or .bps",
       {"export", "info", "rom.smc", "--patch", "notes.txt"},
       2,
       "--patch takes an IPS or BPS patch named .ips or .bps, not "
       "'notes.txt'"},
      {"an empty name",
       {"import", "rom.smc", "edits", "--patch="},
       2,
       "--patch takes an IPS or BPS patch named .ips or .bps, not ''"},
      {"the patch as an output",
       {"import", "rom.smc", "edits", "--patch", "first.ips", "--ips",
        "first.ips", "--force"},
       1,
       "cannot write first.ips: it is one of the inputs"},
      {"the patch as an output through a hard link",
       {"export", "page", "rom.smc", "0", "linked.png", "--patch", "first.ips",
        "--force"},
       1,
       "cannot write linked.png: it is one of the inputs"},
      {"a patch as the image",
       {"export", "sprites", "first.ips", "out"},
       1,
       "first.ips: it is an IPS patch, not an image; give the image as ROM "
       "and this file with --patch"},
      {"a patch under an image's name",
       {"export", "info", "patch.smc", "--patch", "first.ips"},
       1,
       "patch.smc: it is an IPS patch, not an image"},
      {"a patch as the image to import into",
       {"import", "first.bps", "edits", "-o", "out.smc"},
       1,
       "first.bps: it is a BPS patch, not an image; give the image as ROM "
       "and this file with --patch"},
      {"a patch as diff's OLD",
       {"export", "diff", "first.ips", "rom.smc", "out.png"},
       1,
       "first.ips: it is an IPS patch, not an image; give it as NEW, or "
       "apply it to OLD with --patch"},
      {"a patch as diff's NEW under an image's name",
       {"export", "diff", "rom.smc", "patch.smc", "out.png"},
       1,
       "patch.smc: it is an IPS patch, not an image; name it .ips to apply "
       "it"},
  };
  const auto inputs = files_under(dir_.path());
  for (const refusal &c : cases) {
    const std::string tool =
        c.args[0] == "export" ? TILEPEEK_EXPORT : TILEPEEK_IMPORT;
    const std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    const process_result r = run_in(dir_.path(), tool, args);
    EXPECT_EQ(r.exit_status, c.status) << c.name << ": " << r.err;
    const std::string name = std::string("tilepeek-") +
                             (c.args[0] == "export" ? "export" : "import");
    EXPECT_EQ(r.err.rfind(name + ": ", 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos)
        << c.name << ": " << r.err;
    const std::size_t lines = c.status == 2 ? 2 : 1;
    EXPECT_EQ(
        static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n')),
        lines)
        << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(files_under(dir_.path()) == inputs) << c.name;
  }
}

} // namespace
