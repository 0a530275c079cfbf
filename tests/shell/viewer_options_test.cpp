// The viewer's command line, parsed without a display.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "shell/viewer_options.h"

using namespace tilepeek;

namespace {

// One row of the table: the words typed and what parsing them must give. `header` and `window`
// come last and have defaults, so a row that expects neither can leave them out.
struct parsed_case {
  std::vector<std::string> words; // after the program's name
  bool ok;
  std::string rom, catalogue, error;
  std::vector<std::string> patches;
  copier_header header = copier_header::detect;
  bool window = false;
};

// Lays the words out as main receives them, with writable strings, the program's name first and a
// null pointer at the end.
bool parse(const std::vector<std::string> &words, viewer_options &o,
           std::string &error) {
  // Every string must be in `held` before the first pointer is taken: a later insertion could move
  // the strings and leave argv pointing at freed memory.
  std::vector<std::string> held{"tilepeek"};
  held.insert(held.end(), words.begin(), words.end());
  std::vector<char *> argv;
  for (std::string &w : held)
    argv.push_back(w.data());
  // The null entry is not counted in argc: for {"rom.smc"} argc is 2 while argv has 3 entries.
  argv.push_back(nullptr);
  return parse_viewer_options(static_cast<int>(held.size()), argv.data(), o,
                              error);
}

// The rows fix these rules: a value may follow "=" or be the next word, a long option may be cut
// to a prefix that fits just one name (--cat, but not --he), "--" ends the options, and plain
// words after the first are ignored. Of the options here only --patch may be repeated, and its
// order is kept.
TEST(viewer_options, parse_as_the_tools_parse_theirs) {
  // clang-format off
  const std::vector<parsed_case> cases = {
      {{"rom.smc"},                                   true,  "rom.smc", "", "", {}},
      {{"rom.smc", "more", "words"},                  true,  "rom.smc", "", "", {}},
      {{"--window", "rom.smc", "--cat=c.json"},        true,  "rom.smc", "c.json", "", {}, copier_header::detect, true},
      {{"rom.smc", "--patch", "a.ips", "--patch=b.BPS"}, true, "rom.smc", "", "", {"a.ips", "b.BPS"}},
      {{"--header", "no", "rom.smc"},                 true,  "rom.smc", "", "", {}, copier_header::absent},
      {{"--header=yes", "--", "--odd.smc"},           true,  "--odd.smc", "", "", {}, copier_header::present},
      {{"--bogus", "rom.smc"},                        false, "", "", "unknown option '--bogus'", {}},
      {{"-x", "rom.smc"},                             false, "", "", "unknown option '-x'", {}},
      {{"rom.smc", "--patch"},                        false, "", "", "option '--patch' needs a value", {}},
      {{"rom.smc", "--catalogue="},                   false, "", "", "an option needs a non-empty value", {}},
      {{"rom.smc", "--header=maybe"},                 false, "", "", "--header must be auto, yes or no, not 'maybe'", {}},
      {{"--catalogue", "a.json", "rom.smc", "--cat=b.json"}, false, "", "", "option '--catalogue' is given twice; give it once", {}},
      {{"--header=no", "rom.smc", "--header", "yes"},  false, "", "", "option '--header' is given twice; give it once", {}},
      {{"--he", "no", "rom.smc"},                     false, "", "", "option '--he' is ambiguous: it could be '--header', '--help'", {}},
      {{"--window=1", "rom.smc"},                     false, "", "", "option '--window' takes no value", {}},
      {{"-5"},                                        false, "", "", "unknown option '-5'", {}},
      {{"rom.smc", "--patch=p.zip"},                  false, "", "", "--patch's file name must end in .ips or .bps, not 'p.zip'", {}},
  };
  // clang-format on
  for (const parsed_case &c : cases) {
    // New for each row, so that no value left by an earlier row can satisfy a later one.
    viewer_options o;
    std::string error;
    // Every row runs through the same lines, so a failure has to print its words to tell which row
    // it was.
    const std::string shown = testing::PrintToString(c.words);
    EXPECT_EQ(parse(c.words, o, error), c.ok) << shown;
    // Compared for accepted rows too, where the message must be empty.
    EXPECT_EQ(error, c.error) << shown;
    // After a refusal only the message is checked, so rows that fail leave their other fields
    // empty.
    if (!c.ok)
      continue;
    EXPECT_EQ(o.rom, c.rom) << shown;
    EXPECT_EQ(o.catalogue_path, c.catalogue) << shown;
    EXPECT_EQ(o.patches, c.patches) << shown;
    EXPECT_EQ(o.header, c.header) << shown;
    EXPECT_EQ(o.window, c.window) << shown;
  }
}

// One `o` serves all the parses here, so the second file name has to replace the first.
TEST(viewer_options, one_palette_file) {
  viewer_options o;
  std::string error;
  EXPECT_TRUE(parse({"rom.smc", "--palette-file", "cgram.bin"}, o, error));
  EXPECT_EQ(o.palette_file, "cgram.bin");
  EXPECT_TRUE(parse({"--palette-f=a.gpl", "rom.smc"}, o, error)) << error;
  EXPECT_EQ(o.palette_file, "a.gpl");
  EXPECT_EQ(o.rom, "rom.smc");
  // A repeated option is refused even though the two values differ; neither the first nor the last
  // wins.
  EXPECT_FALSE(parse(
      {"rom.smc", "--palette-file=a.gpl", "--palette-file=b.pal"}, o, error));
  EXPECT_EQ(error, "option '--palette-file' is given twice; give it once");
  // "=" with nothing after it and an option with no word left to take are separate errors, each
  // with its own message.
  EXPECT_FALSE(parse({"rom.smc", "--palette-file="}, o, error));
  EXPECT_EQ(error, "an option needs a non-empty value");
  EXPECT_FALSE(parse({"rom.smc", "--palette-file"}, o, error));
  EXPECT_EQ(error, "option '--palette-file' needs a value");
}

TEST(viewer_options, help_and_version_are_flags) {
  viewer_options o;
  std::string error;
  // Help must be accepted without a ROM name, which the next checks confirm by finding `rom`
  // empty.
  ASSERT_TRUE(parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(o.rom.empty());
  ASSERT_TRUE(parse({"--vers"}, o, error));
  EXPECT_TRUE(o.version);
  // The first parse set `help` in this same object, so a false here shows that parsing resets what
  // it does not find.
  EXPECT_FALSE(o.help) << "each parse starts afresh";
}

} // namespace
