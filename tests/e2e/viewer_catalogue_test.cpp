// The viewer with a catalogue of its own: a made-up game of seven sprites
// on one page, its name in the title, reloads of the catalogue, and the
// options at start-up.
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "edit/demo_image.h"
#include "files/catalogue_file.h"
#include "tests/e2e/viewer_session.h"
#include "tests/support/allegro_env.h"
#include "tests/support/other_game.h"
#include "tests/support/packed_image.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Initialising this constant registers the environment before main runs, as GoogleTest needs it
// before RUN_ALL_TESTS. GoogleTest then owns the object, so nothing here may delete it.
const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

void write_text(const std::string &path, const std::string &text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// GoogleTest's ASSERT macros return void and cannot be used in a function with a result, so a
// failed parse is recorded here and the caller goes on with whatever the catalogue holds.
catalogue seven_sprites() {
  catalogue entries;
  std::string error;
  EXPECT_TRUE(parse_catalogue(other_game_catalogue, entries, error)) << error;
  return entries;
}

TEST(viewer_catalogue, seven_sprites_are_one_page_and_the_title_names_them) {
  ASSERT_TRUE(have_display());
  const temp_dir images, work;
  const std::string rom = images.file("game.smc");
  const std::string json = images.file("game.json");
  write_file(rom, make_random_image(7, other_game_image_size));
  write_text(json, other_game_catalogue);
  const catalogue entries = seven_sprites();
  running_viewer v(rom, work.path(), {}, {}, {"--catalogue", json, "--window"});
  ASSERT_TRUE(v.has_window()) << v.err();
  EXPECT_TRUE(v.wait_for_title(
      [](const std::string &t) {
        return t == "tilepeek: game.smc [Seven Sprites], sprites 0-6";
      },
      10))
      << v.title();
  const bmp_picture first = v.screenshot("screen1.bmp");
  EXPECT_TRUE(same_pixels(first, expected_screen(rom, entries, -1)));
  // Past sprite 6 the page is black: no sprite and no number. Cells 7, 8
  // and 9 end the first row, the rows below are all empty.
  ASSERT_EQ(first.rgb.size(), 640u * 480 * 3);
  int lit = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = y < 110 ? 7 * 64 : 0; x < 640; ++x)
      lit += first.rgb[static_cast<std::size_t>((y * 640 + x) * 3)] != 0 ||
             first.rgb[static_cast<std::size_t>((y * 640 + x) * 3 + 1)] != 0 ||
             first.rgb[static_cast<std::size_t>((y * 640 + x) * 3 + 2)] != 0;
  EXPECT_EQ(lit, 0) << "pixels lit past the catalogue's end";
  v.press("Right End Next"); // one page: nowhere to go
  EXPECT_TRUE(same_pixels(v.screenshot("screen2.bmp"),
                          expected_screen(rom, entries, -1)));
  v.click(64 * 8 + 5, 20); // cell 8: no sprite there
  v.click(64 * 2 + 5, 20); // sprite 2
  ASSERT_TRUE(v.wait_for_title(
      [](const std::string &t) { return t.find("sprite 2") != t.npos; }, 10));
  v.press("Right Right Right Right Right"); // clamped at sprite 6
  EXPECT_TRUE(same_pixels(v.screenshot("screen3.bmp"),
                          expected_screen(rom, entries, 6)));

  // A catalogue rewritten is read again; a bad one keeps what is shown.
  std::string renamed = other_game_catalogue;
  // Its name holds a right-to-left override, shown as any control is.
  renamed.replace(renamed.find("Seven Sprites"), 13, "Re\u202Enamed");
  write_text(json, renamed);
  EXPECT_TRUE(v.wait_for_title(
      [](const std::string &t) { return t.find("[Re?named]") != t.npos; }, 10))
      << v.title();
  write_text(json, "{ not a catalogue");
  EXPECT_TRUE(v.wait_for_title(
      [](const std::string &t) {
        return t.find(" - cannot reload: ") != t.npos &&
               t.find("game.json: line 1, column 4: not JSON") != t.npos;
      },
      10))
      << v.title();
  EXPECT_TRUE(same_pixels(v.screenshot("screen4.bmp"),
                          expected_screen(rom, entries, 6)));
  // Nesting of 90,000 levels is refused as it is read, never quoted whole.
  write_text(json, R"({"format": )" + std::string(90000, '[') +
                       std::string(90000, ']') + "}");
  EXPECT_TRUE(v.wait_for_title(
      [](const std::string &t) {
        // (The window's title keeps only the start of a long line.)
        return t.find("game.json: line 1, column 19: nested") != t.npos;
      },
      10))
      << v.title();
  v.press("Escape Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
}

// The viewer on the seven sprites' catalogue, its first page shown.
class seven_sprites_shown : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(have_display());
    write_file(rom, make_random_image(7, other_game_image_size));
    write_text(json, other_game_catalogue);
    viewer_.emplace(rom, work_.path(), std::vector<std::string>{},
                    viewer_limits{},
                    std::vector<std::string>{"--catalogue", json, "--window"});
    ASSERT_TRUE(viewer_->has_window()) << viewer_->err();
    ASSERT_TRUE(viewer_->wait_for_title(
        [&](const std::string &t) { return t == page; }, 10))
        << viewer_->title();
  }
  temp_dir images_, work_;
  const std::string rom = images_.file("game.smc");
  const std::string json = images_.file("game.json");
  const std::string page = "tilepeek: game.smc [Seven Sprites], sprites 0-6";
  std::optional<running_viewer> viewer_;
};

// The seven sprites' catalogue named `name`, with an ignored key that
// holds `filler` zeros after the sprites, and cut short before its end
// when `cut`: every byte of it is read before it is refused.
std::string padded_catalogue(const std::string &name, std::size_t filler,
                             bool cut) {
  std::string text = other_game_catalogue;
  text.replace(text.find("Seven Sprites"), 13, name);
  std::string zeros = ", \"filler\": [0";
  zeros.reserve(filler * 2 + 16);
  for (std::size_t i = 1; i < filler; ++i)
    zeros += ",0";
  zeros += cut ? "," : "]";
  text.insert(text.rfind('}'), zeros);
  return cut ? text.substr(0, text.rfind('}')) : text;
}

// Keys are taken while a large catalogue is read again: the digit typed
// just after it was written is in the title before the reload's outcome,
// a refused one keeps what is shown, and one read whole is swapped in
// with the digits typed meanwhile kept.
TEST_F(seven_sprites_shown, keys_are_taken_while_a_reload_is_read) {
  running_viewer &v = *viewer_;

  // Just under the reader's limit, and cut short at its very end.
  const std::size_t zeros = (catalogue_file_limit - 4096) / 2; // ",0" each
  write_text(json, padded_catalogue("Seven Sprites", zeros, true));
  v.press("1");
  std::vector<std::string> seen;
  const auto refused = [&](const std::string &t) {
    if (seen.empty() || seen.back() != t)
      seen.push_back(t);
    return t.find(" - cannot reload: " + json + ": ") != t.npos;
  };
  ASSERT_TRUE(v.wait_for_title(refused, 60)) << v.title();
  const std::string typed = page + ", go to 1";
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), typed) != seen.end())
      << "the digit waited for the read: " << testing::PrintToString(seen);
  EXPECT_EQ(seen.back().rfind(typed + " - cannot reload: ", 0), 0u)
      << seen.back();
  EXPECT_TRUE(same_pixels(v.screenshot("screen1.bmp"),
                          expected_screen(rom, seven_sprites(), -1)));

  // Read whole, the new catalogue is swapped in; the digits stay typed.
  write_text(json, padded_catalogue("Renamed", zeros, false));
  v.press("2");
  EXPECT_TRUE(v.wait_for_title(
      [&](const std::string &t) {
        return t.rfind("tilepeek: game.smc [Renamed], sprites 0-6, go to 12",
                       0) == 0;
      },
      60))
      << v.title();
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
}

// A catalogue whose "format" nests `depth` arrays, opened and closed:
// past the reader's depth a refusal, below it merely not a catalogue.
std::string nested_catalogue(std::size_t depth) {
  return R"({"format": )" + std::string(depth, '[') + std::string(depth, ']') +
         R"(, "version": 1, "palettes": [], "sprites": []})";
}

// One line naming the file, as any catalogue refused: nothing else said,
// and no crash.
testing::AssertionResult one_line_about(const std::string &err,
                                        const std::string &file) {
  if (err.rfind("tilepeek: " + file + ": ", 0) != 0 || err.back() != '\n' ||
      err.find('\n') != err.size() - 1)
    return testing::AssertionFailure()
           << "not one line about " << file << ": '" << err << "'";
  return testing::AssertionSuccess();
}

constexpr std::size_t deep = 90000; // far past any reader's nesting limit

// Nesting 90,000 deep is refused as any bad catalogue is: at start-up, one
// line and status 255; on a reload, what is shown stays and the title says
// why.
TEST(viewer_catalogue, a_deeply_nested_catalogue_is_refused_at_start_up) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(1, 4096));
  write_text(dir.file("deep.json"), nested_catalogue(deep));
  const process_result r =
      run_process({TILEPEEK_VIEWER, "--catalogue", "deep.json", "rom.smc"},
                  {dir.path(), {"DISPLAY"}, {}}, 60);
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(one_line_about(r.err, "deep.json"));
}

TEST_F(seven_sprites_shown, a_deeply_nested_catalogue_is_refused_on_a_reload) {
  running_viewer &v = *viewer_;
  write_text(json, nested_catalogue(deep));
  ASSERT_TRUE(v.wait_for_title(
      [&](const std::string &t) {
        return t.rfind(page + " - cannot reload: " + json + ": ", 0) == 0;
      },
      30))
      << v.title();
  EXPECT_TRUE(same_pixels(v.screenshot("screen1.bmp"),
                          expected_screen(rom, seven_sprites(), -1)));
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_TRUE(one_line_about(v.err(), "cannot reload: " + json));
}

// Both output streams are compared whole, so an empty string means that the stream must stay
// silent.
struct start_up_case {
  const char *name;
  std::vector<std::string> args;
  int status;
  std::string out, err;
};

TEST(viewer_catalogue, options_at_start_up) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(1, 4096));
  write_text(dir.file("bad.json"), R"({"format": "tilepeek-catalogue"})");
  write_text(dir.file("deep.json"), R"({"version": )" +
                                        std::string(90000, '[') +
                                        std::string(90000, ']') + "}");
  write_text(dir.file("hack.ips"), "PATCHEOF");
  const std::string usage = "Usage: tilepeek rom.smc\n";
  const std::vector<start_up_case> cases = {
      {"unknown option",
       {"--bogus", "rom.smc"},
       255,
       usage,
       "tilepeek: unknown option '--bogus'\n"},
      {"missing value",
       {"rom.smc", "--catalogue"},
       255,
       usage,
       "tilepeek: option '--catalogue' needs a value\n"},
      {"bad header",
       {"--header=maybe", "rom.smc"},
       255,
       usage,
       "tilepeek: --header must be auto, yes or no, not 'maybe'\n"},
      {"patch name",
       {"--patch", "p.txt", "rom.smc"},
       255,
       usage,
       "tilepeek: --patch's file name must end in .ips or .bps, not 'p.txt'\n"},
      {"catalogue twice",
       {"--catalogue", "bad.json", "rom.smc", "--catalogue=other.json"},
       255,
       usage,
       "tilepeek: option '--catalogue' is given twice; give it once\n"},
      {"options alone", {"--window"}, 255, usage, ""},
      {"bad catalogue",
       {"--catalogue", "bad.json", "rom.smc"},
       255,
       "",
       "tilepeek: bad.json: missing key \"version\"\n"},
      {"deep catalogue",
       {"--catalogue", "deep.json", "rom.smc"},
       255,
       "",
       "tilepeek: deep.json: line 1, column 20: nested deeper than 8 levels\n"},
      {"missing patch",
       {"--patch", "none.ips", "rom.smc"},
       255,
       "",
       "tilepeek: cannot open none.ips: No such file or directory\n"},
      {"patch as the image",
       {"hack.ips"},
       255,
       "",
       "tilepeek: hack.ips: it is an IPS patch, not an image; give the image "
       "as ROM and this file with --patch\n"},
  };
  for (const start_up_case &c : cases) {
    std::vector<std::string> argv{TILEPEEK_VIEWER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const process_result r =
        run_process(argv, {dir.path(), {"DISPLAY"}, {}}, 20);
    EXPECT_EQ(r.exit_status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  const process_result help = run_process({TILEPEEK_VIEWER, "--help"},
                                          {dir.path(), {"DISPLAY"}, {}}, 20);
  EXPECT_EQ(help.exit_status, 0);
  for (const char *option :
       {"--catalogue FILE", "--patch FILE", "--header auto|yes|no", "--window"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

} // namespace

namespace {

// The viewer on an image keeping its sprites in packed blocks shows the
// page the export draws of it, the blocks unpacked: not what it shows
// with the blocks unread.
TEST(viewer_blocks, sprites_in_blocks_show_as_the_export_draws_them) {
  ASSERT_TRUE(have_display());
  const temp_dir images, work;
  const std::string rom = images.file("packed.smc");
  const std::string json = images.file("packed.json");
  const packed_image made = make_packed_image();
  write_file(rom, made.bytes);
  write_text(json, made.catalogue);
  const std::string page = images.file("page.bmp");
  const process_result exported = run_process(
      {TILEPEEK_EXPORT, "page", rom, "0", page, "--catalogue", json},
      {"", {"DISPLAY"}, {}}, 60);
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  running_viewer v(rom, work.path(), {}, {}, {"--catalogue", json, "--window"});
  ASSERT_TRUE(v.has_window()) << v.err();
  ASSERT_TRUE(v.wait_for_title(
      [](const std::string &t) { return t.find("sprites 0-2") != t.npos; }, 10))
      << v.title();
  const bmp_picture shown = v.screenshot("screen1.bmp");
  EXPECT_TRUE(same_pixels(shown, read_bmp(page)));
  catalogue unread;
  std::string error;
  ASSERT_TRUE(parse_catalogue(made.catalogue, unread, error)) << error;
  EXPECT_FALSE(same_pixels(shown, expected_screen(rom, unread, -1)));
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
}

} // namespace
