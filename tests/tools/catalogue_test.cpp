// Catalogue files through the tools: the built-in catalogue written and
// read back, bad catalogues, a hack whose sprites moved, and a made-up
// game of seven sprites.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "draw/sprite_pictures.h"
#include "edit/demo_image.h"
#include "edit/relocate.h"
#include "files/catalogue_file.h"
#include "files/export_names.h"
#include "files/palette_file.h"
#include "files/png_output.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "tests/support/other_game.h"
#include "tests/support/packed_image.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Runs one of the two tools with `dir` as its working directory, so a test can name its files
// relative to it, as "rom.smc" or "out/sheet.png". The tool's path goes first in argv and `args`
// follow unchanged.
process_result run_in(const std::string &dir, const std::string &tool,
                      const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {dir, {"DISPLAY"}, {}}, 120);
}

std::string text_of(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

void write_text(const std::string &path, const std::string &text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Every file under `dir` (one level of subdirectories) and its bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>>
files_under(const std::string &dir) {
  // Names are relative to `dir` with "/" between levels, so trees made in two different temporary
  // directories compare equal when their contents do.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> found;
  for (const std::string &name : list_dir(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    // A name that stat cannot read is treated as a file and goes to read_file, like any name that
    // is not a directory.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // The inner call returns names relative to the subdirectory, so its name is put back in
      // front. The returned vector is a temporary that lives as long as the loop, which lets the
      // bytes be moved out of it instead of copied.
      for (auto &[inner, bytes] : files_under(path))
        found.emplace_back(name + "/" + inner, std::move(bytes));
    } else {
      found.emplace_back(name, read_file(path));
    }
  }
  // Pairs compare by name first, and names are unique within the tree, so the order does not
  // depend on how the directories were listed. Callers compare the whole vector with ==.
  std::sort(found.begin(), found.end());
  return found;
}

// Validates `path` against docs/catalogue.schema.json with python3's
// jsonschema, a validator written elsewhere.
void expect_valid_catalogue(const std::string &path) {
  // The two paths are passed as arguments, not pasted into the script, so no character in them
  // needs escaping. With -c, sys.argv[0] is "-c", which makes the schema argv[1] and the catalogue
  // argv[2]. A failed validation raises an exception, python exits non-zero, and its traceback is
  // what the expectation prints.
  const process_result r = run_process(
      {"/usr/bin/python3", "-c",
       "import json, sys, jsonschema\n"
       "schema = json.load(open(sys.argv[1]))\n"
       "jsonschema.validate(json.load(open(sys.argv[2])), schema)\n",
       TILEPEEK_SOURCE_DIR "/docs/catalogue.schema.json", path},
      {}, 60);
  EXPECT_EQ(r.exit_status, 0) << path << ":\n" << r.err;
}

// A copy of the sprite picture `from` with pixel (x, y) set to `index`.
void write_edited_sprite(const std::string &from, const std::string &to, int x,
                         int y, uint8_t index) {
  // The ASSERTs here return from this helper alone: after a failure the calling test carries on,
  // without the file at `to`.
  png_picture picture = read_png(from);
  ASSERT_TRUE(picture.valid) << from;
  // Pixels are stored row by row, one index each. In a picture 24 pixels wide, (4, 3) is element 3
  // * 24 + 4 = 76. Nothing checks the range, so the caller must give a point inside the picture.
  picture.pixels[static_cast<std::size_t>(y * picture.width + x)] = index;
  // The picture's palette is a flat run of red, green and blue bytes, so entry 15 takes bytes 45
  // to 47. A shorter palette ends the loop early and leaves the remaining entries at zero.
  rgb_palette colours{};
  for (std::size_t i = 0; i < 16 && 3 * i + 2 < picture.palette.size(); ++i)
    colours[i] = {picture.palette[3 * i], picture.palette[3 * i + 1],
                  picture.palette[3 * i + 2]};
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(append_to(png), picture.width, picture.height,
                                 picture.pixels, colours, true, error))
      << error;
  write_file(to, png);
}

// Every command, run in `dir` on rom.smc (and new.smc for diff) with
// `extra` options; the outputs land in dir/out.
struct command_outputs {
  // The import's report is pushed last, and the round trip test reads it with back(), so a new
  // command must go before it.
  std::vector<std::string> reports; // status, out and err of each
  // Names are relative to dir/out, as files_under gives them.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

command_outputs run_every_command(const std::string &dir,
                                  const std::vector<std::string> &extra) {
  // Names are relative to `dir`, so reports that quote them read the same whichever directory a
  // run uses. The range of `sprites` is inclusive: 0-300 alone yields 301 pictures.
  const std::vector<std::vector<std::string>> commands = {
      {"sprites", "rom.smc", "out/sprites", "--range", "0-300"},
      {"sheet", "rom.smc", "out/sheet.png", "--range", "100-200"},
      {"page", "rom.smc", "1104", "out/page.png"},
      {"inspect", "rom.smc", "1100", "out/inspect.png"},
      {"palettes", "rom.smc", "out/palettes"},
      {"info", "rom.smc"},
      {"diff", "rom.smc", "new.smc", "out/diff.png"},
      {"check", "rom.smc"},
      {"catalogue", "rom.smc", "out/catalogue.json"},
      {"relocate", "rom.smc", "new.smc", "out/relocated.json"},
  };
  // Kept apart from the list above because it runs the other tool, which takes no command word in
  // front of its arguments.
  const std::vector<std::string> import_args = {"rom.smc", "edits",
                                                "-o",      "out/imported.smc",
                                                "--bps",   "out/imported.bps"};
  // Made before the first command, since several of them write a single file straight into it.
  mkdir((dir + "/out").c_str(), 0777);
  command_outputs outputs;
  // Each command is copied because `extra` is appended to it.
  for (std::vector<std::string> args : commands) {
    args.insert(args.end(), extra.begin(), extra.end());
    const process_result r = run_in(dir, TILEPEEK_EXPORT, args);
    // The exit status is recorded, not asserted, so a command that fails in one run only shows up
    // as a difference between reports. Of the arguments only the command's name goes in: the
    // catalogue's path, which differs between runs, must not appear unless the tool prints it.
    outputs.reports.push_back(args[0] + ": " + std::to_string(r.exit_status) +
                              "\n" + r.out + r.err);
  }
  std::vector<std::string> args = import_args;
  args.insert(args.end(), extra.begin(), extra.end());
  const process_result r = run_in(dir, TILEPEEK_IMPORT, args);
  outputs.reports.push_back("import: " + std::to_string(r.exit_status) + "\n" +
                            r.out + r.err);
  // Collected once all the commands have finished, so this holds every output of the run together.
  outputs.files = files_under(dir + "/out");
  return outputs;
}

struct round_trip_case {
  const char *name;
  bool headerless; // the image, and --header no
};

// Each row runs the same body on an image with the copier header or on one without it.
class catalogue_round_trip : public testing::TestWithParam<round_trip_case> {};

// Runs every command three times on the same images: with the built-in catalogue, with that
// catalogue as `catalogue` wrote it, and with the one `sprites` leaves beside its pictures. The
// first run is the reference, and the other two must give the same reports and the same bytes.
TEST_P(catalogue_round_trip, every_output_is_the_same_read_from_a_file) {
  const bool headerless = GetParam().headerless;
  std::vector<uint8_t> image = make_random_image(26, demo_image_size);
  if (headerless)
    image.erase(image.begin(), image.begin() + copier_header_bytes);
  // The second image for `diff` and `relocate`: the same as the first but for three sprites and
  // one palette.
  std::vector<uint8_t> changed = image;
  // Catalogue offsets count from the start of a file with the copier header. In the headerless
  // image the same byte lies copier_header_bytes earlier, so the shift is subtracted.
  const long shift = headerless ? copier_header_bytes : 0;
  // XOR with a non-zero mask changes the byte whatever value the image has there, so these three
  // sprites are certain to differ.
  for (const int n : {3, 150, 1101})
    changed[static_cast<std::size_t>(find_sprite_entry(n)->rom_offset - shift +
                                     7)] ^= 0x3C;
  // A palette takes two bytes an entry, so byte 5 is the second byte of entry 2.
  changed[static_cast<std::size_t>(palette_slot_offset(2) - shift + 5)] ^= 0x11;
  const std::vector<std::string> header =
      headerless ? std::vector<std::string>{"--header", "no"}
                 : std::vector<std::string>{};

  // Holds the two catalogues and the exported pictures for the whole test: the runs below have
  // directories of their own but read their catalogue, and the picture to edit, from here.
  const temp_dir made;
  write_file(made.file("rom.smc"), image);
  std::vector<std::string> args{"catalogue", "rom.smc", "built.json"};
  args.insert(args.end(), header.begin(), header.end());
  ASSERT_EQ(run_in(made.path(), TILEPEEK_EXPORT, args).exit_status, 0);
  // No --range here, so that the catalogue left in the folder covers every sprite and can stand in
  // for the built-in one.
  args = {"sprites", "rom.smc", "atlas"};
  args.insert(args.end(), header.begin(), header.end());
  ASSERT_EQ(run_in(made.path(), TILEPEEK_EXPORT, args).exit_status, 0);
  expect_valid_catalogue(made.file("built.json"));
  expect_valid_catalogue(made.file("atlas/catalogue.json"));

  // The same relative names in each run, so that the reports compare.
  command_outputs runs[3];
  const std::string catalogues[3] = {"", made.file("built.json"),
                                     made.file("atlas/catalogue.json")};
  for (int k = 0; k < 3; ++k) {
    // A new directory for each run, so no output of one run can be picked up by the next.
    const temp_dir dir;
    write_file(dir.file("rom.smc"), image);
    write_file(dir.file("new.smc"), changed);
    mkdir(dir.file("edits").c_str(), 0777);
    // The edit is the same in each run and starts from the same exported picture, so the imported
    // image and patch must be equal too.
    write_edited_sprite(made.file("atlas/0003.png"), dir.file("edits/0003.png"),
                        5, 7, 12);
    std::vector<std::string> extra = header;
    // Run 0 has an empty path and gets no --catalogue option, which leaves the tools on their
    // built-in catalogue.
    if (!catalogues[k].empty()) {
      extra.push_back("--catalogue");
      extra.push_back(catalogues[k]);
    }
    runs[k] = run_every_command(dir.path(), extra);
    // Checking the reference run is enough: the files of the other two are compared with it byte
    // for byte.
    if (k == 0) {
      expect_valid_catalogue(dir.file("out/catalogue.json"));
      expect_valid_catalogue(dir.file("out/relocated.json"));
    }
  }
  // Guards against three runs that fail alike and compare equal. The 301 pictures of sprites 0 to
  // 300 are enough to pass it.
  ASSERT_GT(runs[0].files.size(), 300u);
  // Proves the edited pixel really went in, since an import that found nothing to do would also be
  // the same in all three runs.
  EXPECT_NE(runs[0].reports.back().find("sprite 3: 1 pixel in 1 tile"),
            std::string::npos)
      << runs[0].reports.back();
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(runs[k].reports, runs[0].reports) << catalogues[k];
    // EXPECT_TRUE on the comparison keeps a mismatch from printing the bytes of the files.
    EXPECT_TRUE(runs[k].files == runs[0].files) << catalogues[k];
  }
}

// The row's name becomes the end of the test's name, so the names must be unique and keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(rows, catalogue_round_trip,
                         testing::Values(round_trip_case{"headered", false},
                                         round_trip_case{"headerless", true}),
                         [](const auto &row) { return row.param.name; });

// sprite_with cuts this text up by position, so its form matters: one space after each colon, a
// comma and one space between keys, and no comma or brace inside a value.
const char good_sprite[] =
    R"({"rom_offset": "0x400", "width_tiles": 2, "height_tiles": 3, "palette": 0})";

// `sprites` is what goes between the list's brackets, so several entries are joined with commas by
// the caller and "" gives an empty list. `palettes` brings its own brackets: "[]" is an empty list
// there.
std::string catalogue_with(const std::string &sprites,
                           const std::string &palettes = R"(["0x200"])") {
  return R"({"format": "tilepeek-catalogue", "version": 1, "palettes": )" +
         palettes + R"(, "sprites": [)" + sprites + "]}";
}

// Returns good_sprite with one value replaced, or with the key removed when `value` is empty.
// `value` is raw JSON: a string needs its own quotes, as in "\"400\"", and text with a comma can
// add another key, which is how the row duplicate_key gets its second "palette".
std::string sprite_with(const std::string &key, const std::string &value) {
  std::string s = good_sprite;
  // The quotes are part of the search, so a key is matched whole and not as a piece of a longer
  // one. A key that good_sprite lacks gives the text back unchanged.
  const std::size_t at = s.find("\"" + key + "\"");
  if (at == std::string::npos)
    return s;
  // `end` is the comma or brace that closes the value: with "width_tiles" it is the comma after
  // the 2.
  const std::size_t colon = s.find(':', at), end = s.find_first_of(",}", at);
  // Removal skips the comma and the space after it, hence end + 2, so it works for any key but the
  // last, "palette", which has a brace there. Removing "height_tiles" leaves `"width_tiles": 2,
  // "palette": 0}`. Replacement keeps the colon and one space, hence colon + 2: width_tiles set to
  // 0 gives `"width_tiles": 0, "height_tiles": 3`.
  return value.empty() ? s.substr(0, at) + s.substr(end + 2) // key removed
                       : s.substr(0, colon + 2) + value + s.substr(end);
}

struct bad_catalogue_case {
  // Becomes part of the test's name under gtest, so it must be unique and hold only letters,
  // digits and underscores.
  const char *name;
  // The whole file. Limits are passed by the least step where that can be done: 9007199254740993
  // is 2^53 + 1, 0x100000000 is one past 32 bits, and "0" followed by 256 times ",0" makes 257
  // palettes. In atlas_wraps the offsets count without the copier header, so adding its 0x200
  // bytes would overflow, and the highest offset allowed is 0xFFFFFFFF - 0x200 = 0xFFFFFDFF.
  std::string text;
  // Columns count from 1 and point at the character that cannot stand. cut_short keeps 60
  // characters, so the fault is at 61. In not_json the "t" in column 13 could still begin "true",
  // and the "i" in 14 could not. In deep the first "[" is in column 45; with the object around
  // them, seven arrays reach the 8 levels allowed, and the eighth is in column 52.
  const char *says; // in the one line after the file's name
};

// clang-format off
const bad_catalogue_case bad_catalogues[] = {
    {"empty_file",       "",                                                     "line 1, column 1: the JSON is cut short"},
    {"cut_short",        catalogue_with(good_sprite).substr(0, 60),              "line 1, column 61: the JSON is cut short"},
    {"not_json",         "{\n  \"format\": tilepeek\n}",                         "line 2, column 14: not JSON"},
    {"not_an_object",    "[1, 2]",                                               "an array, not a catalogue"},
    {"no_format",        R"({"sprites": []})",                                   "no key \"format\""},
    {"wrong_format",     R"({"format": "tiled", "version": 1})",                 "key \"format\": \"tiled\" is not \"tilepeek-catalogue\""},
    {"unknown_version",  R"({"format": "tilepeek-catalogue", "version": 2})",    "key \"version\": 2 is not a version"},
    {"missing_palettes", R"({"format": "tilepeek-catalogue", "version": 1, "sprites": []})", "missing key \"palettes\""},
    {"missing_key",      catalogue_with(sprite_with("height_tiles", "")),        "sprite 0: missing key \"height_tiles\""},
    {"wrong_type",       catalogue_with(sprite_with("width_tiles", "\"2\"")),    "sprite 0: key \"width_tiles\": a string, not a number"},
    {"offset_not_hex",   catalogue_with(sprite_with("rom_offset", "\"400\"")),   "sprite 0: key \"rom_offset\": \"400\" is not a hex number"},
    {"width_zero",       catalogue_with(sprite_with("width_tiles", "0")),        "sprite 0: key \"width_tiles\": 0 is outside 1 to 8"},
    {"height_over",      catalogue_with(sprite_with("height_tiles", "11")),      "sprite 0: key \"height_tiles\": 11 is outside 1 to 10"},
    {"negative_offset",  catalogue_with(sprite_with("rom_offset", "-32")),       "sprite 0: key \"rom_offset\": a negative number"},
    {"fraction",         catalogue_with(sprite_with("rom_offset", "1024.5")),    "sprite 0: key \"rom_offset\": not a whole number"},
    {"over_2_to_53",     catalogue_with(sprite_with("rom_offset", "9007199254740993")), "sprite 0: key \"rom_offset\": a number over 2^53"},
    {"hex_over_2_to_53", catalogue_with(sprite_with("rom_offset", "\"0x20000000000001\"")), "a number over 2^53"},
    {"number_overflow",  catalogue_with(sprite_with("rom_offset", "1E400")),    "a number too large for JSON"},
    {"past_32_bits",     catalogue_with(sprite_with("rom_offset", "\"0x100000000\"")), "an offset past 0xFFFFFFFF"},
    {"palette_outside",  catalogue_with(good_sprite + std::string(",") + sprite_with("palette", "1")), "sprite 1: key \"palette\": 1 is outside 0 to 0"},
    {"no_sprites",       catalogue_with(""),                                     "key \"sprites\": the list is empty"},
    {"no_palettes",      catalogue_with(good_sprite, "[]"),                      "key \"palettes\": the list is empty"},
    {"bad_palette",      catalogue_with(good_sprite, "[-1]"),                    "palette 0: a negative number"},
    {"too_many_palettes",catalogue_with(good_sprite, "[" + [] { std::string s = "0"; for (int i = 0; i < 256; ++i) s += ",0"; return s; }() + "]"), "257 entries, over the limit of 256"},
    {"atlas_wraps",      R"({"copier_header": false, "sprites": [{"rom_offset": 4294967295, "width_tiles": 1, "height_tiles": 1, "palette": 0, "palette_offset": 512}]})", "sprite 0: key \"rom_offset\": an offset past 0xFFFFFDFF"},
    {"deep",             R"({"format": "tilepeek-catalogue", "version": )" + std::string(90000, '[') + std::string(90000, ']') + "}", "line 1, column 52: nested deeper than 8 levels"},
    {"duplicate_key",    catalogue_with(sprite_with("palette", "0, \"palette\": 5")), "key \"palette\" appears twice in one object"},
};
// clang-format on

class bad_catalogue : public testing::TestWithParam<bad_catalogue_case> {};

// One line naming the file and what is wrong, status 1, nothing written,
// for every program that reads a catalogue.
TEST_P(bad_catalogue, is_refused_in_one_line_and_nothing_is_written) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(1, 0x10000));
  write_text(dir.file("bad.json"), GetParam().text);
  // The three uses differ in what they would write: a single file, a folder of pictures, and an
  // image. None of these may be left behind.
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {TILEPEEK_EXPORT, {"catalogue", "rom.smc", "out.json"}},
      {TILEPEEK_EXPORT, {"sprites", "rom.smc", "sprites"}},
      {TILEPEEK_IMPORT, {"rom.smc", ".", "-o", "new.smc"}},
  };
  for (const auto &[tool, args] : runs) {
    std::vector<std::string> with = args;
    // The option goes in here so that each row of `runs` differs only in its tool and its own
    // arguments.
    with.insert(with.end(), {"--catalogue", "bad.json"});
    const process_result r = run_in(dir.path(), tool, with);
    EXPECT_EQ(r.exit_status, 1) << args[0];
    const std::string name =
        tool == TILEPEEK_IMPORT ? "tilepeek-import" : "tilepeek-export";
    // rfind with position 0 can match only at the very start, so this tests that the line begins
    // with the program's name and the file's.
    EXPECT_EQ(r.err.rfind(name + ": bad.json: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    // Exactly one newline means one line: neither a usage hint nor a second message may follow.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Compares the whole directory, so a partly written file or an empty output folder fails too. It
  // relies on list_dir giving the names in this order.
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"bad.json", "rom.smc"}));
}

INSTANTIATE_TEST_SUITE_P(rows, bad_catalogue, testing::ValuesIn(bad_catalogues),
                         [](const auto &row) { return row.param.name; });

// An image without the copier header whose catalogue has sprites and a
// palette in the header's place (0x100, 0): the atlas exported of it gives
// them file offsets below 0, and reads back as the same catalogue.
TEST(headerless_atlas, offsets_below_the_file_read_back_as_they_were) {
  // The path is c.json to atlas to catalogue again. The atlas counts offsets from the start of the
  // headerless file, the catalogue as if the 0x200 header bytes were there, and the trip must lose
  // nothing although some atlas offsets are negative.
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(4, 0x8000));
  write_text(
      dir.file("c.json"),
      catalogue_with(
          R"({"rom_offset": "0x100", "width_tiles": 2, "height_tiles": 1, "palette": 0},
                                        {"rom_offset": "0x0", "width_tiles": 1, "height_tiles": 2, "palette": 1})",
          R"(["0x240", "0x100"])"));
  ASSERT_EQ(run_in(dir.path(), TILEPEEK_EXPORT,
                   {"sprites", "rom.smc", "out", "--header", "no",
                    "--catalogue", "c.json"})
                .exit_status,
            0);
  const std::string atlas = text_of(dir.file("out/catalogue.json"));
  // 0x100 - 0x200 is -256. The value is written as a number, not as a hex string like the offsets
  // of c.json.
  EXPECT_NE(atlas.find("\"rom_offset\": -256,"), std::string::npos) << atlas;
  expect_valid_catalogue(dir.file("out/catalogue.json"));
  // Element 0 is what c.json reads as, element 1 what the atlas reads as.
  std::string written[2];
  for (const char *from : {"c.json", "out/catalogue.json"}) {
    // With "-" as the output the catalogue goes to standard output, so both readings are compared
    // without another file.
    const process_result r = run_in(
        dir.path(), TILEPEEK_EXPORT,
        {"catalogue", "rom.smc", "-", "--header", "no", "--catalogue", from});
    EXPECT_EQ(r.exit_status, 0) << from << ": " << r.err;
    // The first letter tells the two names apart: "c.json" and "out/catalogue.json".
    written[from[0] == 'c' ? 0 : 1] = r.out;
  }
  // Pins down the reference itself, as two catalogues that had both lost the low offset would
  // still be equal.
  EXPECT_NE(written[0].find(R"("rom_offset":"0x100")"), std::string::npos)
      << written[0];
  EXPECT_EQ(written[1], written[0]);
}

// Files that are no catalogue at all, and a bad command line.
TEST(bad_catalogue_file, too_large_fifo_directory_device_and_no_value) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(1, 0x10000));
  // One byte over the limit and nothing but spaces, which JSON allows between tokens, so the size
  // is the only reason for this message.
  write_file(dir.file("large.json"),
             std::vector<uint8_t>(catalogue_file_limit + 1, ' '));
  // Opening a FIFO to read normally waits for a writer, and none ever comes here. The tool must
  // find out what kind of file it has before it reads, or it would hang; /dev/zero below would
  // likewise never end.
  ASSERT_EQ(mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
  mkdir(dir.file("folder.json").c_str(), 0777);
  const std::pair<std::string, std::string> refused[] = {
      {"large.json", "large.json: over 16 MiB, too large for a catalogue"},
      {"fifo.json", "fifo.json: not a regular file"},
      {"folder.json", "folder.json: not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {"missing.json", "missing.json: "},
  };
  // The message is compared whole. For a file that does not exist, the system's own error text
  // follows the name.
  for (const auto &[path, says] : refused) {
    const process_result r = run_in(dir.path(), TILEPEEK_EXPORT,
                                    {"info", "rom.smc", "--catalogue", path});
    EXPECT_EQ(r.exit_status, 1) << path;
    EXPECT_EQ(r.err, "tilepeek-export: " + says +
                         (path == "missing.json" ? "No such file or directory\n"
                                                 : "\n"));
  }
  // An empty value and a missing one are mistakes in the command line, which end with status 2; a
  // catalogue that cannot be used ends with 1.
  for (const char *empty : {"--catalogue=", "--catalogue"}) {
    const process_result r =
        run_in(dir.path(), TILEPEEK_EXPORT, {"info", "rom.smc", empty});
    EXPECT_EQ(r.exit_status, 2) << empty << r.err;
  }
}

// A hack built here: the clean image expanded to 4 MiB, sprites moved to
// aligned and unaligned offsets, some edited there or in place, some
// overwritten, one found whole twice, and palettes moved.
struct built_hack {
  // Both images have the copier header, and `hack` starts as a copy of `clean` that runs on into
  // bytes of its own.
  std::vector<uint8_t> clean, hack;
  // Indexed by sprite number. These are the expected results, kept up to date by each change
  // build_hack makes, and the tests compare what the search finds with them.
  std::vector<found_at> sprites;  // what each sprite is, as built
  std::vector<found_at> palettes; // and each palette
};

// 4 MiB of contents and the 512 bytes of the copier header.
constexpr std::size_t hack_size = (std::size_t{4} << 20) + 512;

// Starts from a hack equal to the clean image and from expectations that say so, then makes each
// change together with its expectation. A change to one without the other makes the tests below
// fail.
built_hack build_hack() {
  built_hack b;
  b.clean = make_random_image(11, demo_image_size);
  const catalogue &entries = builtin_catalogue();
  // Blank sprites, in the clean image as in the hack.
  for (const int n : {30, 31}) {
    const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
    // Both all zeros and all ones must count as blank. The fill has to come before the clean image
    // is copied into the hack, or the two would differ at these sprites.
    std::fill_n(b.clean.begin() + e.rom_offset, sprite_byte_count(e),
                n == 30 ? 0x00 : 0xFF);
  }
  b.hack = make_random_image(12, hack_size);
  std::copy(b.clean.begin(), b.clean.end(), b.hack.begin());
  // Everything counts as unchanged at its old offset until a step below says otherwise.
  for (const sprite_entry &e : entries.sprites)
    b.sprites.push_back({relocation::unchanged, e.rom_offset, {}, 0});
  for (const long offset : entries.palettes)
    b.palettes.push_back({relocation::unchanged, offset, {}, 0});
  b.sprites[30].kind = b.sprites[31].kind = relocation::blank;

  // Bytes for wiping out old places. Each call of `overwrite` takes the next stretch, so no two
  // wiped places hold the same bytes and none can pass for a copy of another. All the calls
  // together must stay within these 0x10000 bytes, which nothing checks.
  const std::vector<uint8_t> junk = make_random_image(13, 0x10000);
  std::size_t junk_at = 0;
  const auto overwrite = [&](long offset, long size) {
    std::copy_n(junk.begin() + static_cast<long>(junk_at), size,
                b.hack.begin() + offset);
    junk_at += static_cast<std::size_t>(size);
  };
  // Reads the clean image, not the hack, so a sprite can still be fetched after its place in the
  // hack has been overwritten.
  const auto sprite_bytes = [&](int n) {
    const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
    return std::vector<uint8_t>(b.clean.begin() + e.rom_offset,
                                b.clean.begin() + e.rom_offset +
                                    sprite_byte_count(e));
  };
  // Copies without looking at what is there, so the offsets given to `move` must not overlap each
  // other or the places of other sprites.
  const auto put = [&](const std::vector<uint8_t> &bytes, long at) {
    std::copy(bytes.begin(), bytes.end(), b.hack.begin() + at);
  };
  // Puts a sprite at every offset in `to`, wipes its old place and records what should be found.
  // `to` needs at least one offset; `edited_tile` is the tile to alter, or -1 for a true copy.
  const auto move = [&](int n, std::vector<long> to, int edited_tile,
                        relocation kind) {
    const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
    std::vector<uint8_t> bytes = sprite_bytes(n);
    // Tiles are 32 bytes, so tile 5 is altered at byte 5 * 32 + 9 = 169 of the sprite. One byte
    // changes, and every other tile stays the same.
    if (edited_tile >= 0)
      bytes[static_cast<std::size_t>(edited_tile * 32 + 9)] ^= 0x81;
    for (const long at : to)
      put(bytes, at);
    // Without this the sprite would still be whole at its old offset, and the search could rightly
    // call it unchanged.
    overwrite(e.rom_offset, sprite_byte_count(e));
    // The first offset is the one to be found, the others listed.
    b.sprites[static_cast<std::size_t>(n)] = {
        kind, to[0], std::vector<long>(to.begin() + 1, to.end()), 0};
  };
  move(0, {0x200000}, -1, relocation::moved);   // aligned
  move(18, {0x208013}, -1, relocation::moved);  // unaligned, 8x10
  move(500, {0x210001}, -1, relocation::moved); // 2x3, odd offset
  move(19, {0x220007}, 5, relocation::moved_and_edited);
  move(1143, {0x230000 + 3}, 0, relocation::moved_and_edited);
  // Found whole twice; 0x240005 lies nearer its old offset, 0x140680.
  move(700, {0x240005, 0x380000}, -1, relocation::ambiguous);
  // Edited in place: one tile of six, and of sixty-four.
  for (const int n : {8, 20}) {
    // Byte 2 * 32 + 4 = 68, in the third tile. The offset stays as it was, so only the expected
    // kind changes.
    b.hack[find_sprite_entry(n)->rom_offset + 32 * 2 + 4] ^= 0x42;
    b.sprites[static_cast<std::size_t>(n)].kind = relocation::edited_in_place;
  }
  // Overwritten.
  for (const int n : {40, 41, 1000}) {
    const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
    // No copy is put anywhere else. The expected offset stays the old one, which is also what the
    // relocated catalogue must hold for a sprite it could not find.
    overwrite(e.rom_offset, sprite_byte_count(e));
    b.sprites[static_cast<std::size_t>(n)].kind = relocation::missing;
  }
  // Palettes: one moved whole, one moved with another entry 0, one
  // overwritten.
  const auto palette_bytes = [&](int p) {
    const long at = entries.palettes[static_cast<std::size_t>(p)];
    // A palette is 32 bytes: 16 entries of two bytes.
    return std::vector<uint8_t>(b.clean.begin() + at,
                                b.clean.begin() + at + 32);
  };
  put(palette_bytes(1), 0x300011);
  std::vector<uint8_t> other_entry_0 = palette_bytes(4);
  // Only the first byte changes, which belongs to entry 0. The palette is still expected as moved,
  // so entry 0 must not decide whether two palettes match.
  other_entry_0[0] ^= 0x7F;
  put(other_entry_0, 0x300100);
  // All three old places are wiped, and only palettes 1 and 4 were put elsewhere, so 5 is the one
  // that cannot be found.
  for (const int p : {1, 4, 5})
    overwrite(entries.palettes[static_cast<std::size_t>(p)], 32);
  b.palettes[1] = {relocation::moved, 0x300011, {}, 0};
  b.palettes[4] = {relocation::moved, 0x300100, {}, 0};
  b.palettes[5].kind = relocation::missing;
  return b;
}

// Calls the search directly, without the tool, so every class and offset can be checked for every
// sprite and not just as counts in a report.
TEST(relocate, finds_exactly_the_classes_and_offsets_built) {
  const built_hack b = build_hack();
  const image_layout headered{false, 0};
  image_layout clean_layout = headered, hack_layout = headered;
  // The hack is longer than the clean image, so each needs a layout with its own size.
  clean_layout.file_size = static_cast<long>(b.clean.size());
  hack_layout.file_size = static_cast<long>(b.hack.size());
  const relocation_result found = relocate_catalogue(
      b.clean, clean_layout, b.hack, hack_layout, builtin_catalogue());
  // Must hold before the loop, which uses one index for both vectors.
  ASSERT_EQ(found.sprites.size(), b.sprites.size());
  for (std::size_t n = 0; n < b.sprites.size(); ++n) {
    // Comparing names instead of enum values makes a failure readable, and the std::string makes
    // it a comparison of text, not of pointers.
    EXPECT_EQ(relocation_name(found.sprites[n].kind),
              std::string(relocation_name(b.sprites[n].kind)))
        << "sprite " << n;
    EXPECT_EQ(found.sprites[n].offset, b.sprites[n].offset) << "sprite " << n;
    EXPECT_EQ(found.sprites[n].also_at, b.sprites[n].also_at) << "sprite " << n;
    // The catalogue made for the hack must agree with the report: it holds the new offset where
    // there is one, and the old one where nothing was found.
    EXPECT_EQ(found.hack.sprites[n].rom_offset,
              static_cast<uint32_t>(b.sprites[n].offset));
  }
  ASSERT_EQ(found.palettes.size(), b.palettes.size());
  for (std::size_t p = 0; p < b.palettes.size(); ++p) {
    EXPECT_EQ(relocation_name(found.palettes[p].kind),
              std::string(relocation_name(b.palettes[p].kind)))
        << "palette " << p;
    EXPECT_EQ(found.hack.palettes[p], b.palettes[p].offset) << "palette " << p;
  }
  // Sprite 19 has 64 tiles and build_hack altered one of them.
  EXPECT_EQ(found.sprites[19].tiles_same, 63);
}

// The tool on the same hack, given as a BPS patch it applies itself:
// its report, its catalogue, and the hack's sprites exported through it.
TEST(relocate, through_the_tool_the_hack_exports_the_clean_sprites) {
  // Checks the report's text, the catalogue file and finally its use: exporting the hack through
  // that catalogue has to give the pictures the clean image gives.
  const built_hack b = build_hack();
  const temp_dir dir;
  write_file(dir.file("clean.smc"), b.clean);
  write_file(dir.file("hack.smc"), b.hack);
  const process_result r =
      run_in(dir.path(), TILEPEEK_EXPORT,
             {"relocate", "clean.smc", "hack.smc", "hack.json"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The catalogue is the output; the report goes where summaries go.
  EXPECT_EQ(r.out, "");
  // The classes add up to the whole catalogue: 1131 + 2 + 3 + 2 + 1 + 2 + 3 = 1144 sprites, and 3
  // + 2 + 1 = 6 palettes.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "sprites: 1131 unchanged, 2 edited in place, 3 moved, 2 moved and "
            "edited, 1 ambiguous, 2 blank, 3 missing; palettes: 3 unchanged, 2 "
            "moved, 0 ambiguous, 0 blank, 1 missing");
  // Both copies are whole, so distance decides which is named first: 0x240005 is 0xFF985 from the
  // old offset, 0x380000 is 0x23F980 from it.
  EXPECT_NE(r.err.find("sprite 700: ambiguous, 0x140680 -> 0x240005; also "
                       "whole at 0x380000\n"),
            std::string::npos)
      << r.err;
  // One summary line, then a line for each sprite or palette that is not unchanged: 2 + 3 + 2 + 1
  // + 2 + 3 = 13 sprites and 2 + 1 = 3 palettes.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1 + 13 + 3);
  expect_valid_catalogue(dir.file("hack.json"));
  const std::string json = text_of(dir.file("hack.json"));
  // -q silences the report; with OUT "-" standard output is the catalogue
  // alone, the same bytes as the file.
  for (const char *out : {"-", "quiet.json"}) {
    const process_result quiet =
        run_in(dir.path(), TILEPEEK_EXPORT,
               {"relocate", "clean.smc", "hack.smc", out, "-q"});
    EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "") << out;
    EXPECT_EQ(out[0] == '-' ? quiet.out : text_of(dir.file(out)), json);
  }
  // Sprite 18, built at the unaligned offset 0x208013: the entry has its new offset, keeps its
  // size and palette, and carries its class.
  EXPECT_NE(
      json.find(
          R"({"rom_offset":"0x208013","width_tiles":8,"height_tiles":10,"palette":2,"format":"4bpp","stride_tiles":8,"relocation":"moved"})"),
      std::string::npos);

  ASSERT_EQ(run_in(dir.path(), TILEPEEK_EXPORT,
                   {"sprites", "clean.smc", "clean", "-q"})
                .exit_status,
            0);
  // The same command on the hack, but with the catalogue just written in place of the built-in
  // one.
  ASSERT_EQ(
      run_in(dir.path(), TILEPEEK_EXPORT,
             {"sprites", "hack.smc", "hack", "-q", "--catalogue", "hack.json"})
          .exit_status,
      0);
  // Sprites of palette 5, which the hack lost, show other colours.
  int compared = 0;
  // Compares the sprites whose bytes should be the same in both images. Sprite 700 is whole as
  // well, but its class is ambiguous, so it is passed over with the edited, blank and missing
  // ones.
  for (std::size_t n = 0; n < b.sprites.size(); ++n) {
    if ((b.sprites[n].kind != relocation::unchanged &&
         b.sprites[n].kind != relocation::moved) ||
        find_sprite_entry(static_cast<int>(n))->palette == 5)
      continue;
    const std::string name = sprite_file_name(static_cast<int>(n));
    EXPECT_EQ(read_file(dir.file("hack/" + name)),
              read_file(dir.file("clean/" + name)))
        << name;
    ++compared;
  }
  // Shows that the loop above compared as many pictures as it should. All sprites on palette 5 are
  // subtracted, not just unchanged and moved ones, so the sum holds only while no sprite of
  // another class uses that palette.
  int on_palette_5 = 0;
  for (int n = 0; n < catalogue_size; ++n)
    on_palette_5 += find_sprite_entry(n)->palette == 5;
  EXPECT_EQ(compared, 1131 + 3 - on_palette_5);
}

// An image whose sprites of `entries` are all one tile, `tile`, and a
// hack of nothing but that tile: every sprite lies whole at every tile of
// the hack past its copier header.
struct one_tile_images {
  std::vector<uint8_t> clean, hack;
};

// `clean_size` must reach past the last sprite of `entries`, as the tile is copied in without a
// check. Between the sprites the clean image keeps other bytes; the hack is `hack_tiles` * 32
// bytes of the tile, its header included.
one_tile_images make_one_tile_images(const catalogue &entries,
                                     std::size_t clean_size,
                                     std::size_t hack_tiles) {
  const std::vector<uint8_t> tile = make_random_image(5, 32);
  one_tile_images images{make_random_image(6, clean_size), {}};
  for (const sprite_entry &e : entries.sprites)
    for (long at = 0; at < sprite_byte_count(e); at += 32)
      std::copy(tile.begin(), tile.end(),
                images.clean.begin() + e.rom_offset + at);
  for (std::size_t t = 0; t < hack_tiles; ++t)
    images.hack.insert(images.hack.end(), tile.begin(), tile.end());
  return images;
}

// The sprites of the catalogue relocate wrote, as JSON values.
std::vector<nlohmann::json> written_sprites(const std::string &path) {
  // Reads the raw JSON instead of going through read_catalogue_file, so that "relocation",
  // "also_at" and "also_at_count" can be looked at as they were written.
  const nlohmann::json file = nlohmann::json::parse(text_of(path));
  // The sprites are copied out, since the parsed file ends with this function.
  return {file.at("sprites").begin(), file.at("sprites").end()};
}

// Each of the built-in catalogue's sprites is whole at thousands of
// places: the catalogue lists 16 of each, counts them all, starts none
// inside the copier header, and reads back.
TEST(relocate, a_sprite_found_everywhere_lists_sixteen_places_and_counts_all) {
  const std::size_t hack_tiles = 0x2000; // 256 KiB
  const one_tile_images images =
      make_one_tile_images(builtin_catalogue(), demo_image_size, hack_tiles);
  const temp_dir dir;
  write_file(dir.file("clean.smc"), images.clean);
  write_file(dir.file("hack.smc"), images.hack);
  const process_result r =
      run_in(dir.path(), TILEPEEK_EXPORT,
             {"relocate", "clean.smc", "hack.smc", "hack.json", "-q"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  catalogue read;
  std::string error;
  // The tools' own reader has to accept what `relocate` wrote, with its long lists of other
  // places.
  ASSERT_TRUE(read_catalogue_file(dir.file("hack.json"), read, error)) << error;
  expect_valid_catalogue(dir.file("hack.json"));
  const std::vector<nlohmann::json> sprites =
      written_sprites(dir.file("hack.json"));
  ASSERT_EQ(sprites.size(), static_cast<std::size_t>(catalogue_size));
  for (int n = 0; n < catalogue_size; ++n) {
    const nlohmann::json &s = sprites[static_cast<std::size_t>(n)];
    const sprite_entry &e = *find_sprite_entry(n);
    // The hack has 8192 tiles and the header takes the first 512 / 32 = 16. A sprite of 80 tiles
    // then fits at 8176 - 80 + 1 = 8097 places, a single tile at 8176.
    const long places = static_cast<long>(hack_tiles) - 512 / 32 -
                        e.width_tiles * e.height_tiles + 1;
    EXPECT_EQ(s.at("relocation"), "ambiguous") << "sprite " << n;
    // The list stops at 16, while the count beside it goes on.
    ASSERT_EQ(s.at("also_at").size(), 16u) << "sprite " << n;
    // One less than all the places, because the one chosen as the sprite's offset is not among the
    // others.
    EXPECT_EQ(s.at("also_at_count"), places - 1) << "sprite " << n;
    // The list starts with the first tile after the copier header. A search that began at 0 would
    // list a place inside it.
    EXPECT_EQ(s.at("also_at")[0], "0x200") << "sprite " << n;
    EXPECT_GE(read.sprites[static_cast<std::size_t>(n)].rom_offset, 0x200u);
  }
}

// 65,536 sprites past the end of the hack, each whole at 131,056 places
// in it: listing 16 places of each would pass the 16 MiB a catalogue may
// hold, so each lists fewer; all are counted, and the file reads back.
TEST(relocate, the_largest_catalogue_written_reads_back) {
  const std::size_t hack_tiles = 0x20000; // 4 MiB
  // 0x20000 * 32 = 0x400000, the hack's size. The sprites start there, so none of their old
  // offsets lies in the hack and each one has to be searched for.
  const uint32_t first = hack_tiles * 32;
  catalogue entries;
  entries.palettes = {0x200};
  // One tile each, end to end: the last starts at 0x400000 + 65535 * 32 = 0x5FFFE0 and ends at
  // 0x600000, the size given to the clean image below.
  for (uint32_t n = 0; n < 65536; ++n)
    entries.sprites.push_back({first + n * 32, 1, 1, 0});
  const one_tile_images images =
      make_one_tile_images(entries, first + 65536 * 32, hack_tiles);
  const temp_dir dir;
  write_file(dir.file("clean.smc"), images.clean);
  write_file(dir.file("hack.smc"), images.hack);
  write_text(dir.file("many.json"), format_catalogue(entries));
  const process_result r =
      run_in(dir.path(), TILEPEEK_EXPORT,
             {"relocate", "clean.smc", "hack.smc", "hack.json", "-q",
              "--catalogue", "many.json"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  catalogue read;
  std::string error;
  // The reader refuses a file over its limit, so this is what shows that the lists were shortened
  // enough.
  ASSERT_TRUE(read_catalogue_file(dir.file("hack.json"), read, error)) << error;
  const std::vector<nlohmann::json> sprites =
      written_sprites(dir.file("hack.json"));
  ASSERT_EQ(sprites.size(), 65536u);
  // The first sprite's number is the measure for the rest: the loop expects all of them to be
  // shortened alike.
  const std::size_t listed = sprites[0].at("also_at").size();
  EXPECT_GT(listed, 0u);
  EXPECT_LT(listed, 16u);
  for (const nlohmann::json &s : sprites) {
    ASSERT_EQ(s.at("relocation"), "ambiguous");
    ASSERT_EQ(s.at("also_at").size(), listed);
    // 131072 tiles less 16 for the header are 131056 places, and the chosen one is not counted.
    ASSERT_EQ(s.at("also_at_count"),
              static_cast<long>(hack_tiles) - 512 / 32 - 1);
  }
}

// A hack that moved block 1 to 0xA000, its pointers rewritten and the
// arrow 0x20 bytes further into it: relocate follows the pointer, says
// so, and writes a catalogue that reads back, carries the blocks, and
// through which the hack's arrow exports as the clean image's did.
TEST(relocate, follows_a_moved_block_and_its_sprite) {
  const packed_image made = make_packed_image();
  std::vector<uint8_t> hack = made.bytes;
  const std::vector<uint8_t> noise = make_random_image(9, 0x100);
  // Noise over the block's old place, so the old offset cannot serve and the rewritten pointers
  // are what leads to the new one.
  std::copy(noise.begin(), noise.end(), hack.begin() + packed_block_1_at);
  const std::vector<uint8_t> moved = packed_arrow_block(0x60);
  std::copy(moved.begin(), moved.end(), hack.begin() + 0xA000);
  // File offset 0xA000 is 0x9E00 without the header. In LoROM each bank shows 0x8000 bytes from
  // $8000 up, which makes it $01:9E00, as the report says below.
  point_block_1_at(hack, lorom_address(0xA000));
  const temp_dir dir;
  write_file(dir.file("clean.smc"), made.bytes);
  write_file(dir.file("hack.smc"), hack);
  write_text(dir.file("packed.json"), made.catalogue);
  const process_result r = run_in(dir.path(), TILEPEEK_EXPORT,
                                  {"relocate", "clean.smc", "hack.smc",
                                   "hack.json", "--catalogue", "packed.json"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The whole report is compared. The block is now 256 bytes unpacked where it was 224: the 0x20
  // bytes by which the arrow moved from 0x40 to 0x60. The block counts as edited for that, while
  // the arrow itself is only moved.
  EXPECT_EQ(r.err,
            "sprites: 2 unchanged, 0 edited in place, 1 moved, 0 moved and "
            "edited, 0 ambiguous, 0 blank, 0 missing; palettes: 1 unchanged, "
            "0 moved, 0 ambiguous, 0 blank, 0 missing; blocks: 1 unchanged, "
            "0 edited in place, 0 moved, 1 moved and edited, 0 missing\n"
            "sprite 1: moved, 0x000040 -> 0x000060 in block 1\n"
            "block 1: moved and edited, 0x002000 ($00:9E00) -> 0x00A000 "
            "($01:9E00) (unpacks to 256 bytes, 224 before)\n");
  expect_valid_catalogue(dir.file("hack.json"));
  catalogue read;
  std::string error;
  ASSERT_TRUE(read_catalogue_file(dir.file("hack.json"), read, error)) << error;
  ASSERT_EQ(read.blocks.size(), 2u);
  EXPECT_EQ(read.blocks[0].rom_offset, packed_block_0_at);
  EXPECT_EQ(read.blocks[1].rom_offset, 0xA000);
  // Both pointers to the block must survive into the new catalogue, not just the one that was
  // followed.
  ASSERT_EQ(read.blocks[1].pointers.size(), 2u);
  EXPECT_EQ(read.blocks[1].pointers[0].at, packed_pointer_long);
  EXPECT_EQ(read.sprites[1].block, 1);
  EXPECT_EQ(read.sprites[1].block_offset, 0x60u);
  const std::string json = text_of(dir.file("hack.json"));
  EXPECT_NE(json.find(R"("form":"split"}],"relocation":"moved and edited"})"),
            std::string::npos)
      << json;
  // The hack's arrow through the catalogue written, and through the
  // clean one, which reads it 0x20 bytes too early.
  const auto hack_arrow = [&](const char *catalogue_file) {
    // Called twice with the same output folder, so the second export meets the first one's files,
    // hence --force.
    const process_result x = run_in(dir.path(), TILEPEEK_EXPORT,
                                    {"sprites", "hack.smc", "out", "-q",
                                     "--force", "--catalogue", catalogue_file});
    EXPECT_EQ(x.exit_status, 0) << x.err;
    return read_png(dir.file("out/0001.png")).pixels;
  };
  EXPECT_EQ(hack_arrow("hack.json"), picture_indices(packed_arrow));
  // Shows that the check before it means something: with the clean catalogue the same image gives
  // a different picture.
  EXPECT_NE(hack_arrow("packed.json"), picture_indices(packed_arrow));
}

TEST(other_game, exports_imports_and_diffs_by_its_own_catalogue) {
  const temp_dir dir;
  const std::vector<uint8_t> image =
      make_random_image(7, other_game_image_size);
  write_file(dir.file("game.smc"), image);
  write_text(dir.file("game.json"), other_game_catalogue);
  // Adds the catalogue to each call. The word "import" in front picks the importer and is dropped,
  // as that tool takes no command word; anything else goes to the exporter as it stands.
  const auto run = [&](const std::vector<std::string> &args) {
    std::vector<std::string> with = args;
    with.insert(with.end(), {"--catalogue", "game.json"});
    return run_in(
        dir.path(), with[0] == "import" ? TILEPEEK_IMPORT : TILEPEEK_EXPORT,
        std::vector<std::string>(with.begin() + (with[0] == "import" ? 1 : 0),
                                 with.end()));
  };

  process_result r = run({"sprites", "game.smc", "sprites"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "tilepeek-export: wrote 7 sprites and catalogue.json to "
                   "sprites/\n");
  // Width and height in tiles, by sprite number. Pictures are 8 pixels to the tile.
  const int sizes[7][2] = {{1, 1}, {3, 5}, {8, 10}, {7, 2},
                           {5, 7}, {2, 9}, {2, 9}};
  for (int n = 0; n < 7; ++n) {
    const png_picture p = read_png(dir.file("sprites/" + sprite_file_name(n)));
    EXPECT_EQ(p.width, sizes[n][0] * 8) << n;
    EXPECT_EQ(p.height, sizes[n][1] * 8) << n;
  }
  expect_valid_catalogue(dir.file("sprites/catalogue.json"));
  r = run({"palettes", "game.smc", "palettes"});
  EXPECT_EQ(r.err, "tilepeek-export: wrote 2 palettes as .gpl and .pal to "
                   "palettes/\n");
  EXPECT_EQ(run({"page", "game.smc", "0", "page.png"}).exit_status, 0);
  // Seven sprites leave 0 as the only page start and 6 as the last sprite, so a start of 1 and
  // sprite 7 are usage errors.
  EXPECT_EQ(run({"page", "game.smc", "1", "page1.png"}).exit_status, 2);
  EXPECT_EQ(run({"inspect", "game.smc", "7", "i.png"}).exit_status, 2);
  r = run({"info", "game.smc"});
  EXPECT_NE(r.out.find("sprites: 7 whole, 0 partly, 0 not inside\n"
                       "palettes: 2 whole, 0 partly, 0 not inside\n"),
            std::string::npos)
      << r.out;
  r = run({"catalogue", "game.smc", "-"});
  ASSERT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("\"name\": \"Seven Sprites\""), std::string::npos);
  // Sprite 1 at 0x12A2, which is the 4770 used below: neither the offset nor the size of 3 by 5
  // tiles has to be a round number.
  EXPECT_NE(
      r.out.find(
          R"({"rom_offset":"0x12A2","width_tiles":3,"height_tiles":5,"palette":1,"format":"4bpp","stride_tiles":3})"),
      std::string::npos)
      << r.out;

  // Sprite 1 edited by one pixel: written at its own offset, nothing else.
  mkdir(dir.file("edited").c_str(), 0777);
  write_edited_sprite(dir.file("sprites/0001.png"), dir.file("edited/0001.png"),
                      4, 3, 9);
  r = run({"import", "game.smc", "edited", "-o", "new.smc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<uint8_t> edited = read_file(dir.file("new.smc"));
  ASSERT_EQ(edited.size(), image.size());
  // Sprite 1 covers 3 * 5 = 15 tiles of 32 bytes, from 4770 up to but not including 5250. No byte
  // outside may change.
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (edited[i] != image[i]) {
      EXPECT_TRUE(i >= 4770 && i < 4770 + 15 * 32) << i;
    }
  }
  // The loop would also pass if nothing had been written, so the images must differ somewhere.
  EXPECT_NE(edited, image);
  r = run({"diff", "game.smc", "new.smc", "diff.png"});
  EXPECT_EQ(r.out, "sprite 1 (palette 1): 1 pixel in 1 tile\n"
                   "total: 1 sprite and 0 palettes changed\n");

  // Sprites 5 and 6 share their bytes: one of them edited goes in; both
  // edited differently is refused naming both.
  mkdir(dir.file("shared").c_str(), 0777);
  write_edited_sprite(dir.file("sprites/0005.png"), dir.file("shared/0005.png"),
                      0, 0, 3);
  // Run before the second picture is put in the folder, so at this point only one of the two
  // sprites is edited.
  EXPECT_EQ(run({"import", "game.smc", "shared"}).exit_status, 0);
  // A different pixel from the first edit. Each picture still has the old value where the other
  // was changed, so they cannot both be right about the shared bytes.
  write_edited_sprite(dir.file("sprites/0006.png"), dir.file("shared/0006.png"),
                      1, 0, 4);
  r = run({"import", "game.smc", "shared", "-o", "shared.smc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err.rfind("tilepeek-import: shared/0005.png and shared/0006.png "
                        "disagree about the bytes sprites 5 and 6 share",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(file_exists(dir.file("shared.smc")));

  r = run({"check", "game.smc"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  // Sprites 5 and 6 lie on the same bytes exactly, and that is not counted as a problem.
  EXPECT_EQ(r.out, "no problems: 7 sprites and 2 palettes fit the image\n");
}

// Each refusal states the ranges of the catalogue in use, seven sprites
// and two palettes here, a negative number among them, and a --palette
// that is no number is a usage error before any file is read: the image
// and the catalogue named there need not exist.
TEST(other_game, refusals_state_the_ranges_of_the_catalogue_in_use) {
  const temp_dir dir;
  write_file(dir.file("game.smc"), make_random_image(7, other_game_image_size));
  write_text(dir.file("game.json"), other_game_catalogue);
  // One command line and the first line of its error. The program's name and the hint with the
  // command's name are the same for all and are added in the loop.
  struct refusal {
    std::vector<std::string> args;
    std::string line;
  };
  // The part common to all --palette messages. A range follows when the catalogue is known: 0 to 5
  // for the built-in one, 0 to 1 for game.json. With none.json, which does not exist, the value is
  // refused without a range, so the catalogue cannot have been needed.
  const std::string palette =
      "--palette must be grey, at:OFFSET or a palette number";
  // clang-format off
  const std::vector<refusal> refusals = {
      {{"page", "none.smc", "0", "p.png", "--palette", "gray"},                                 palette + " from 0 to 5, not 'gray'"},
      {{"raw", "none.smc", "0", "r.png", "--palette", "6"},                                     palette + " from 0 to 5, not '6'"},
      {{"page", "none.smc", "0", "p.png", "--palette", "gray", "--catalogue", "none.json"},     palette + ", not 'gray'"},
      {{"raw", "none.smc", "0", "r.png", "--catalogue", "none.json", "--palette", "-1"},        palette + ", not '-1'"},
      {{"page", "none.smc", "0", "p.png", "--palette", "2", "--catalogue", "game.json"},        palette + " from 0 to 1, not '2'"},
      {{"raw", "game.smc", "0", "r.png", "--palette", "2", "--catalogue", "game.json"},         palette + " from 0 to 1, not '2'"},
      {{"inspect", "game.smc", "7", "i.png", "--catalogue", "game.json"},                       "N must be a whole number from 0 to 6, not '7'"},
      {{"inspect", "game.smc", "-1", "i.png", "--catalogue", "game.json"},                      "N must be a whole number from 0 to 6, not '-1'"},
      {{"inspect", "--cat=game.json", "game.smc", "-7", "i.png"},                               "N must be a whole number from 0 to 6, not '-7'"},
      {{"page", "game.smc", "1", "p.png", "--catalogue", "game.json"},                          "START must be a whole number from 0 to 0, not '1'"},
      {{"page", "game.smc", "-1", "p.png", "--catalogue=game.json"},                            "START must be a whole number from 0 to 0, not '-1'"},
      {{"sheet", "game.smc", "s.png", "--range", "0-7", "--catalogue", "game.json"},            "--range must be A-B or N, whole numbers from 0 to 6, not '0-7'"},
      {{"inspect", "game.smc", "-1", "i.png"},                                                  "N must be a whole number from 0 to 1143, not '-1'"},
      {{"page", "game.smc", "-1", "--", "--catalogue"},                                         "START must be a whole number from 0 to 1104, not '-1'"},
  };
  // clang-format on
  for (const refusal &c : refusals) {
    const process_result r = run_in(dir.path(), TILEPEEK_EXPORT, c.args);
    // Several rows share a command, so the last argument goes with it to tell them apart in a
    // failure.
    const std::string what = c.args[0] + " " + c.args.back();
    EXPECT_EQ(r.exit_status, 2) << what;
    // A usage error has two lines, the message and the hint, and ends with status 2, unlike the
    // one line and status 1 for a bad catalogue.
    EXPECT_EQ(r.err, "tilepeek-export: " + c.line + "\nTry 'tilepeek-export " +
                         c.args[0] + " --help'.\n")
        << what;
    // Checked after each row, so the row that left a file behind is the one that fails.
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"game.json", "game.smc"}))
        << what;
  }
}

// Past 9999 sprites, names take five digits, and the importer reads them.
TEST(large_catalogue, numbers_past_9999_name_their_files_with_more_digits) {
  const temp_dir dir;
  std::string sprites;
  // The sprites are single tiles one after another from 0x400. The last, number 10000, is at 1024
  // + 320000 = 321024 and fits in the image of 0x60000 = 393216 bytes.
  for (int n = 0; n < 10001; ++n)
    sprites += std::string(n > 0 ? ",\n" : "") + R"({"rom_offset": )" +
               std::to_string(0x400 + 32 * n) +
               R"(, "width_tiles": 1, "height_tiles": 1, "palette": 0})";
  write_text(dir.file("big.json"), catalogue_with(sprites));
  write_file(dir.file("rom.smc"), make_random_image(5, 0x60000));
  process_result r = run_in(dir.path(), TILEPEEK_EXPORT,
                            {"sprites", "rom.smc", "out", "--range",
                             "9998-10000", "--catalogue", "big.json"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The list is in order of text, not number, so "10000.png" stands before "9998.png".
  EXPECT_EQ(list_dir(dir.file("out")),
            (std::vector<std::string>{"10000.png", "9998.png", "9999.png",
                                      "catalogue.json"}));
  // A sheet whose range crosses from four digits to five must work as well.
  EXPECT_EQ(run_in(dir.path(), TILEPEEK_EXPORT,
                   {"sheet", "rom.smc", "s.png", "--range", "9990-10000",
                    "--catalogue", "big.json"})
                .exit_status,
            0);
  mkdir(dir.file("edited").c_str(), 0777);
  write_edited_sprite(dir.file("out/10000.png"), dir.file("edited/10000.png"),
                      2, 5, 11);
  r = run_in(dir.path(), TILEPEEK_IMPORT,
             {"rom.smc", "edited", "--catalogue", "big.json"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "sprite 10000: 1 pixel in 1 tile");
}

// An export's catalogue.json lists a range's sprites from 0; each picture
// of the folder still goes to the sprite it was exported from, and is
// reported by its file's number.
TEST(export_atlas, imports_each_picture_onto_the_sprite_it_shows) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(31, demo_image_size));
  const auto run = [&](const std::string &tool,
                       const std::vector<std::string> &args) {
    return run_in(dir.path(), tool, args);
  };
  ASSERT_EQ(
      run(TILEPEEK_EXPORT, {"sprites", "rom.smc", "out", "--range", "100-500"})
          .exit_status,
      0);
  mkdir(dir.file("edited").c_str(), 0777);
  const png_picture before = read_png(dir.file("out/0101.png"));
  ASSERT_TRUE(before.valid);
  // Pixel (0, 3) is the first of the fourth row, which is why the index is three widths and
  // nothing more.
  const uint8_t old = before.pixels[3 * static_cast<std::size_t>(before.width)];
  // (old + 1) % 16 differs from the old index whatever it was and stays within the 16 colours: 15
  // becomes 0.
  write_edited_sprite(dir.file("out/0101.png"), dir.file("edited/0101.png"), 0,
                      3, static_cast<uint8_t>((old + 1) % 16));
  process_result r =
      run(TILEPEEK_IMPORT, {"rom.smc", "edited", "--catalogue",
                            "out/catalogue.json", "-o", "a.smc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // In the exported catalogue this sprite is entry 1, because the range began at 100. It must
  // still be reported as 101.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "sprite 101: 1 pixel in 1 tile");
  // The same edit through the built-in catalogue, where 101 is the sprite's real position, has to
  // give the same image byte for byte.
  r = run(TILEPEEK_IMPORT, {"rom.smc", "edited", "-o", "b.smc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("a.smc")), read_file(dir.file("b.smc")));

  // A good picture under a number just below the exported range. It has to be refused by its name,
  // not taken for some other entry.
  write_file(dir.file("edited/0099.png"), read_file(dir.file("out/0100.png")));
  r = run(TILEPEEK_IMPORT,
          {"rom.smc", "edited", "--catalogue", "out/catalogue.json"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "tilepeek-import: edited/0099.png: no sprite 99; the "
                   "catalogue's files are 0100.png to 0500.png\n");
}

// Palette 1 lies inside sprite 0: a pixel of the sprite and entry 3 of the
// palette edited as exported disagree about the palette's bytes, so the
// import is refused naming both, and check names the overlap.
TEST(palette_inside_a_sprite, edits_of_both_are_refused_and_check_names_it) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(8, 0x8000 + 512));
  write_text(dir.file("c.json"), R"({
    "format": "tilepeek-catalogue", "version": 1,
    "palettes": ["0x2000", "0x1040"],
    "sprites": [
      {"rom_offset": "0x1000", "width_tiles": 4, "height_tiles": 1, "palette": 0}
    ]})");
  // Takes `args` by value so that the catalogue can be appended to the caller's list.
  const auto run = [&](const std::string &tool, std::vector<std::string> args) {
    args.insert(args.end(), {"--catalogue", "c.json"});
    return run_in(dir.path(), tool, args);
  };
  ASSERT_EQ(run(TILEPEEK_EXPORT, {"sprites", "rom.smc", "out"}).exit_status, 0);
  ASSERT_EQ(run(TILEPEEK_EXPORT, {"palettes", "rom.smc", "pal"}).exit_status,
            0);
  mkdir(dir.file("edited").c_str(), 0777);
  mkdir(dir.file("edited_pal").c_str(), 0777);
  const png_picture before = read_png(dir.file("out/0000.png"));
  ASSERT_TRUE(before.valid);
  // The edited pixel is in the first tile, at 0x1000, and the palette lies over the third, 0x1040
  // to 0x105F. The two still clash, because a changed picture speaks for all the bytes of its
  // sprite.
  write_edited_sprite(dir.file("out/0000.png"), dir.file("edited/0000.png"), 0,
                      0, static_cast<uint8_t>((before.pixels[0] + 1) % 16));
  rgb_palette colours;
  std::string error;
  ASSERT_TRUE(
      parse_gpl_palette(text_of(dir.file("pal/palette1.gpl")), colours, error))
      << error;
  // Colours are stored with 5 bits a channel, so a change in the low bits could be lost on the way
  // back. The top bit survives and is sure to alter the stored entry.
  colours[3].r = static_cast<uint8_t>(colours[3].r ^ 0x80);
  write_text(dir.file("edited_pal/palette1.gpl"),
             format_gpl_palette(1, -1, colours));
  process_result r = run(TILEPEEK_IMPORT, {"rom.smc", "edited", "--palettes",
                                           "edited_pal", "-o", "new.smc"});
  EXPECT_EQ(r.exit_status, 1);
  // Entry 3 starts 3 * 2 = 6 bytes into the palette at 0x1040, and red is in the low bits of its
  // first byte, so the first byte in dispute is 0x1046.
  EXPECT_EQ(r.err, "tilepeek-import: edited_pal/palette1.gpl and "
                   "edited/0000.png disagree about the bytes palette 1 and "
                   "sprite 0 share (the first at catalogue offset 0x1046); "
                   "edit one of them\n");
  EXPECT_FALSE(file_exists(dir.file("new.smc")));
  // Either edit alone goes in.
  for (const char *sprites : {"edited", "out"})
    EXPECT_EQ(run(TILEPEEK_IMPORT,
                  {"rom.smc", sprites, "--palettes",
                   std::string(sprites) == "out" ? "edited_pal" : "pal"})
                  .exit_status,
              0)
        << sprites;

  // Here the overlap alone is the problem, without any edit, and it is enough for status 1.
  r = run(TILEPEEK_EXPORT, {"check", "rom.smc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "palette 1 at 0x001040 overlaps sprite 0 at 0x001000\n"
                   "1 problem in 1 sprite and 2 palettes\n");
}

// Every problem check knows, one line each, then the summary; status 1.
TEST(check, names_every_problem_and_fails) {
  const temp_dir dir;
  // 0x8000 bytes and the header, so the file ends at 0x8200, the limit that the offsets below are
  // chosen around.
  std::vector<uint8_t> image = make_random_image(3, 0x8000 + 512);
  std::fill_n(image.begin() + 0x3000, 64, 0xAB); // sprite 4 blank
  write_file(dir.file("rom.smc"), image);
  // Sprite 1 is 256 bytes from 0x8180 and runs past 0x8200. Sprite 3 covers 0x2000 to 0x207F;
  // sprite 6 has the same bytes and is no problem, while sprite 5 starts halfway in and clashes
  // with both. The size given is right and only the CRC-32 is wrong.
  write_text(dir.file("c.json"), R"({
    "format": "tilepeek-catalogue", "version": 1,
    "image": {"size": 32768, "crc32": "0x12345678"},
    "palettes": ["0x1000", "0x8200", "0x100"],
    "sprites": [
      {"rom_offset": "0x100", "width_tiles": 1, "height_tiles": 1, "palette": 0},
      {"rom_offset": "0x8180", "width_tiles": 8, "height_tiles": 1, "palette": 0},
      {"rom_offset": "0x9000", "width_tiles": 1, "height_tiles": 1, "palette": 0},
      {"rom_offset": "0x2000", "width_tiles": 2, "height_tiles": 2, "palette": 0},
      {"rom_offset": "0x3000", "width_tiles": 2, "height_tiles": 1, "palette": 0},
      {"rom_offset": "0x2040", "width_tiles": 2, "height_tiles": 2, "palette": 1},
      {"rom_offset": "0x2000", "width_tiles": 2, "height_tiles": 2, "palette": 1}
    ]})");
  const process_result r =
      run_in(dir.path(), TILEPEEK_EXPORT,
             {"check", "rom.smc", "--catalogue", "c.json"});
  EXPECT_EQ(r.exit_status, 1);
  // The image's own CRC-32 less the copier header, by zlib.
  char crc[100];
  // crc32 with Z_NULL gives the starting value. The sum covers the 0x8000 bytes after the header,
  // and %08lx keeps leading zeros, so the text has eight digits whatever the sum is.
  std::snprintf(crc, sizeof crc,
                "the catalogue is for an image of CRC-32 12345678; this one "
                "has %08lx\n",
                crc32(crc32(0L, Z_NULL, 0), image.data() + 512, 0x8000));
  // The order is part of the test: the image first, then sprites by number, then palettes. The
  // count is 1 for the CRC-32, 6 for the sprites, with sprite 5 giving two lines, and 4 for the
  // palettes, 11 in all.
  EXPECT_EQ(
      r.out,
      std::string(crc) +
          "sprite 0 at 0x000100 lies across the copier header (offsets below "
          "0x200)\n"
          "sprite 1 at 0x008180 lies partly past the end of the image\n"
          "sprite 2 at 0x009000 lies wholly past the end of the image\n"
          "sprite 4 at 0x003000 is blank: every byte is the same\n"
          "sprite 5 at 0x002040 overlaps sprite 3 at 0x002000 without sharing "
          "its bytes exactly\n"
          "sprite 5 at 0x002040 overlaps sprite 6 at 0x002000 without sharing "
          "its bytes exactly\n"
          "palette 1 at 0x008200 lies wholly past the end of the image\n"
          "palette 1 at 0x008200 overlaps sprite 1 at 0x008180\n"
          "palette 2 at 0x000100 lies across the copier header (offsets "
          "below 0x200)\n"
          "palette 2 at 0x000100 overlaps sprite 0 at 0x000100\n"
          "11 problems in 7 sprites and 3 palettes\n");
}

} // namespace
