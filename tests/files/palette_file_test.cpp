/*
 * Checks the formatters and parsers for GIMP (.gpl) and JASC (.pal) palette files, and the reader
 * that also takes CGRAM dumps. A fixed set of sixteen colours is formatted, and helpers then edit
 * the resulting text, one defect or oddity per case, before it goes back through a parser. The
 * tables pair each input with the colours or the start of the error message it must give. The last
 * tests cover colour order, the decoding of CGRAM words, and reading from disk, where errors gain
 * the file's path.
 */
#include <gtest/gtest.h>
#include <string>

#include "files/palette_file.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Sixteen distinct colours, with 0 and 255 among them.
void sample_colours(rgb_palette &colours) {
  // Gives (0, 255, 0) for 0, (34, 253, 146) for 2 and (255, 240, 71) for 15, since 15 * 73 = 1095
  // and 1095 % 256 = 71. The expected texts and the replacement lines in the table below spell out
  // these numbers, so a change here must be carried through to them.
  for (int i = 0; i < 16; ++i)
    colours[i] = {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>((i * 73) % 256)};
}

// Expects text with bare '\n' ends: a '\r' already there is kept, so text with CRLF ends would
// come out with "\r\r\n".
std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Drops '\r' wherever it stands, so text that has none comes back unchanged.
std::string lf(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != '\r')
      out += c;
  return out;
}

// Replaces line `line` (1-based) of `text`.
std::string with_line(const std::string &text, int line,
                      const std::string &replacement) {
  // The line must exist and end in '\n'. When there are too few lines, find gives npos, and npos +
  // 1 wraps to 0, which would silently restart the count at the first line.
  std::size_t start = 0;
  for (int i = 1; i < line; ++i)
    start = text.find('\n', start) + 1;
  std::size_t end = text.find('\n', start);
  // Leaves a '\r' outside the replaced part, so an edited .pal keeps its CRLF on that line. The
  // test end > start keeps an empty line from looking at the character before it, which at the
  // start of the text would be out of range.
  if (end > start && text[end - 1] == '\r')
    --end;
  return text.substr(0, start) + replacement + text.substr(end);
}

// Compares exactly the sixteen entries, channel by channel.
bool same(const rgb_palette &a, const rgb_palette &b) {
  for (int i = 0; i < 16; ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
      return false;
  return true;
}

// Compares only the start and the end of each text, which fixes the header, the number layout and
// the line ends. The .gpl pads its numbers to three columns and ends lines with '\n'; the .pal has
// no padding and uses CRLF.
TEST(palette_file, formats_as_the_export_always_wrote) {
  rgb_palette colours;
  sample_colours(colours);
  const std::string gpl = format_gpl_palette(2, 3, colours);
  const std::string gpl_head = "GIMP Palette\n"
                               "Name: tilepeek palette 2 (ROM slot 3)\n"
                               "Columns: 16\n"
                               "#\n"
                               "  0 255   0\tIndex 0\n"
                               " 17 254  73\tIndex 1\n";
  EXPECT_EQ(gpl.substr(0, gpl_head.size()), gpl_head);
  // Starts with the line end before it, so the last colour must fill its own line, and nothing may
  // follow it.
  const std::string gpl_tail = "\n255 240  71\tIndex 15\n";
  EXPECT_EQ(gpl.substr(gpl.size() - gpl_tail.size()), gpl_tail);
  const std::string pal = format_pal_palette(colours);
  const std::string pal_head =
      "JASC-PAL\r\n0100\r\n16\r\n0 255 0\r\n17 254 73\r\n";
  EXPECT_EQ(pal.substr(0, pal_head.size()), pal_head);
  const std::string pal_tail = "\r\n255 240 71\r\n";
  EXPECT_EQ(pal.substr(pal.size() - pal_tail.size()), pal_tail);
}

TEST(palette_file, what_format_writes_parses_back) {
  rgb_palette colours;
  sample_colours(colours);
  rgb_palette back;
  std::string error;
  ASSERT_TRUE(parse_gpl_palette(format_gpl_palette(0, 5, colours), back, error))
      << error;
  EXPECT_TRUE(same(colours, back));
  ASSERT_TRUE(parse_pal_palette(format_pal_palette(colours), back, error))
      << error;
  EXPECT_TRUE(same(colours, back));
}

struct parse_case {
  const char *name;
  bool gpl;
  std::string text;
  std::string error; // empty: it parses to sample_colours
};

std::vector<parse_case> parse_cases() {
  rgb_palette c;
  sample_colours(c);
  const std::string gpl = format_gpl_palette(1, 7, c);
  const std::string pal = format_pal_palette(c);
  // Colour lines are lines 5..20 of the .gpl, 4..19 of the .pal.
  return {
      {"gpl_crlf", true, crlf(gpl), ""},
      {"gpl_no_header_lines_names_comments_blanks", true,
       "GIMP Palette\n# made by hand\n\n" +
           with_line(lf(gpl).substr(lf(gpl).find("  0 255")), 3,
                     "34 253 146 # not a comment but a name") +
           "\n# the end\n",
       ""},
      {"gpl_last_line_without_end", true, gpl.substr(0, gpl.size() - 1), ""},
      {"gpl_name_with_spaces", true, with_line(gpl, 5, "0 255 0 Dark  red"),
       ""},
      {"gpl_15_colours", true, with_line(gpl, 20, "# gone"),
       "the file has 15 colours; expected exactly 16"},
      {"gpl_17_colours", true, gpl + "1 2 3\n",
       "line 21: a 17th colour; expected exactly 16"},
      {"gpl_256", true, with_line(gpl, 7, "34 253 256"),
       "line 7: '256' is not 0-255; expected three numbers 0-255"},
      {"gpl_many_digits", true,
       with_line(gpl, 7, "34 253 99999999999999999999"),
       "line 7: '99999999999999999999' is not 0-255"},
      {"gpl_60000_digits", true,
       with_line(gpl, 7, "34 253 " + std::string(60000, '9')),
       "line 7: '" + std::string(32, '9') +
           "\u2026' is not 0-255; expected three numbers 0-255"},
      {"gpl_negative", true, with_line(gpl, 7, "-34 253 146"),
       "line 7: expected three numbers 0-255"},
      {"gpl_two_numbers", true, with_line(gpl, 9, "68 251"),
       "line 9: expected three numbers 0-255"},
      {"gpl_number_glued_to_name", true, with_line(gpl, 9, "68 251 36red"),
       "line 9: expected three numbers 0-255"},
      {"gpl_garbage", true, with_line(gpl, 12, "hello"),
       "line 12: expected three numbers 0-255"},
      {"gpl_header_line_after_colours", true, with_line(gpl, 12, "Columns: 4"),
       "line 12: expected three numbers 0-255"},
      {"gpl_no_magic", true, gpl.substr(13), "line 1: expected 'GIMP Palette'"},
      {"gpl_empty", true, "", "line 1: expected 'GIMP Palette'"},
      {"pal_lf", false, lf(pal), ""},
      {"pal_trailing_blank_lines", false, pal + "\r\n\r\n", ""},
      {"pal_count_256", false, with_line(pal, 3, "256"),
       "line 3: expected the count 16, not '256'"},
      {"pal_count_of_60000_letters", false,
       with_line(pal, 3, std::string(60000, 'Z')),
       "line 3: expected the count 16, not '" + std::string(32, 'Z') +
           "\u2026'"},
      {"pal_count_cut_inside_no_character", false,
       with_line(pal, 3, std::string(31, 'Z') + "\u00e9\u00e9"),
       "line 3: expected the count 16, not '" + std::string(31, 'Z') +
           "\u00e9\u2026'"},
      {"pal_15_colours", false, pal.substr(0, pal.rfind("255 240")),
       "the file has 15 colours; expected exactly 16"},
      {"pal_17_colours", false, pal + "1 2 3\r\n",
       "line 20: more than the 16 colours the count gives"},
      {"pal_256", false, with_line(pal, 6, "256 0 0"),
       "line 6: '256' is not 0-255"},
      {"pal_name_after_numbers", false, with_line(pal, 6, "34 253 146 red"),
       "line 6: expected three numbers 0-255 and nothing more"},
      {"pal_garbage", false, with_line(pal, 10, "x"),
       "line 10: expected three numbers 0-255"},
      {"pal_wrong_version", false, with_line(pal, 2, "0200"),
       "line 2: expected '0100'"},
      {"pal_is_a_gpl", false, gpl, "line 1: expected 'JASC-PAL'"},
  };
}

// Adds nothing to the base class; it only gives the table's rows a suite to run under.
class palette_parse : public testing::TestWithParam<parse_case> {};

// Each row runs as its own test, so one failing row doesn't hide the others.
TEST_P(palette_parse, accepts_or_says_which_line) {
  const parse_case &c = GetParam();
  rgb_palette expected, got;
  sample_colours(expected);
  std::string error;
  const bool parsed = c.gpl ? parse_gpl_palette(c.text, got, error)
                            : parse_pal_palette(c.text, got, error);
  if (c.error.empty()) {
    ASSERT_TRUE(parsed) << error;
    EXPECT_TRUE(same(expected, got));
  } else {
    EXPECT_FALSE(parsed);
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
}

// Without the name function, GoogleTest would number the rows, and a failure would not say which
// case it was.
INSTANTIATE_TEST_SUITE_P(table, palette_parse, testing::ValuesIn(parse_cases()),
                         [](const auto &param) { return param.param.name; });

// The iterators can't be list elements of type uint8_t, so the braces pick the range constructor:
// one byte per character, with no terminating zero.
std::vector<uint8_t> bytes_of(const std::string &text) {
  return {text.begin(), text.end()};
}

// A GIMP or JASC file of `count` colours, colour i (i, 2i mod 256, 255 - i).
std::string file_of(bool gpl, int count) {
  // Only the .pal header states the count; a .gpl has the same four lines for any count, so its
  // parser has to count the colours itself.
  std::string text =
      gpl ? "GIMP Palette\nName: any\nColumns: 16\n#\n"
          : "JASC-PAL\r\n0100\r\n" + std::to_string(count) + "\r\n";
  // The remainders keep every number within 0-255 past colour 255: colour 256 is 0 0 255. A file
  // of 257 colours is therefore refused for its count and not for a bad number.
  for (int i = 0; i < count; ++i)
    text += std::to_string(i % 256) + " " + std::to_string(2 * i % 256) + " " +
            std::to_string(255 - i % 256) + (gpl ? "\tIndex\n" : "\r\n");
  return text;
}

// `text` and a comment line that make it 512 bytes long.
std::string padded_to_512(const std::string &text) {
  // The 2 is for the '#' and the '\n'. The text must end its last line and be at most 510 bytes
  // long, or the unsigned subtraction wraps.
  return text + "#" + std::string(512 - text.size() - 2, '-') + "\n";
}

// The name is only printed in failure messages, so unlike that of parse_case it may hold spaces
// and colons.
struct any_palette_case {
  const char *name;
  std::vector<uint8_t> bytes;
  int colours;       // read, when error is empty
  std::string error; // the start of the message
};

std::vector<any_palette_case> any_palette_cases() {
  rgb_palette c;
  sample_colours(c);
  return {
      {"gpl of 16 as export palettes writes it",
       bytes_of(format_gpl_palette(0, 5, c)), 16, ""},
      {"pal of 16 as export palettes writes it",
       bytes_of(format_pal_palette(c)), 16, ""},
      {"gpl of 4", bytes_of(file_of(true, 4)), 4, ""},
      // Blanks before the first line, as the importer's reading allows.
      {"gpl after blanks", bytes_of("  \t" + file_of(true, 3)), 3, ""},
      {"pal after blanks", bytes_of(" " + file_of(false, 2)), 2, ""},
      {"gpl of 256", bytes_of(file_of(true, 256)), 256, ""},
      {"pal of 1", bytes_of(file_of(false, 1)), 1, ""},
      {"pal of 256", bytes_of(file_of(false, 256)), 256, ""},
      {"gpl of 257", bytes_of(file_of(true, 257)), 0,
       "line 261: a 257th colour; expected 1 to 256"},
      {"gpl of none", bytes_of("GIMP Palette\n"), 0,
       "the file has 0 colours; expected 1 to 256"},
      {"pal count 257", bytes_of(file_of(false, 257)), 0,
       "line 3: expected a count from 1 to 256, not '257'"},
      {"pal count 0", bytes_of("JASC-PAL\n0100\n0\n"), 0,
       "line 3: expected a count from 1 to 256, not '0'"},
      {"pal shorter than its count",
       bytes_of("JASC-PAL\n0100\n8\n" + file_of(false, 5).substr(19)), 0,
       "the file has 5 colours; its count says 8"},
      {"pal longer than its count", bytes_of(file_of(false, 8) + "1 2 3\r\n"),
       0, "line 12: more than the 8 colours the count gives"},
      {"gpl with a bad line", bytes_of(file_of(true, 8) + "1 2\n"), 0,
       "line 13: expected three numbers 0-255"},
      {"CGRAM: 512 bytes", std::vector<uint8_t>(512, 0x12), 256, ""},
      {"511 bytes", std::vector<uint8_t>(511, 0), 0,
       "not a GIMP or JASC palette, nor a CGRAM dump of 512 bytes (511 bytes)"},
      {"513 bytes", std::vector<uint8_t>(513, 0), 0, "not a GIMP"},
      {"nothing",
       {},
       0,
       "not a GIMP or JASC palette, nor a CGRAM dump of 512 bytes (0 bytes)"},
      // 512 bytes that begin as a palette file are read as one.
      {"512 bytes of a gpl", bytes_of(padded_to_512(file_of(true, 16))), 16,
       ""},
  };
}

TEST(palette_file, any_palette_file_by_its_content) {
  for (const any_palette_case &c : any_palette_cases()) {
    palette_file_colours got;
    std::string error;
    const bool parsed = parse_palette_file(c.bytes, got, error);
    if (c.error.empty()) {
      // Stops the whole test at the first row wrongly refused, since there would be no colours to
      // check; the other checks let the loop go on.
      ASSERT_TRUE(parsed) << c.name << ": " << error;
      EXPECT_EQ(static_cast<int>(got.colours.size()), c.colours) << c.name;
      // Palettes are groups of 16 colours, rounded up: 1, 4 and 16 colours make one palette, 256
      // make sixteen.
      EXPECT_EQ(got.palette_count(), (c.colours + 15) / 16) << c.name;
    } else {
      EXPECT_FALSE(parsed) << c.name;
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
    }
  }
}

// Colour 17 lies past the first sixteen, so this also covers the second palette: 17, 2 * 17 = 34
// and 255 - 17 = 238. Twenty colours count as two palettes, the second only partly filled.
TEST(palette_file, colours_in_the_files_order) {
  palette_file_colours got;
  std::string error;
  ASSERT_TRUE(parse_palette_file(bytes_of(file_of(false, 20)), got, error));
  ASSERT_EQ(got.colours.size(), 20u);
  EXPECT_EQ(got.colours[17].r, 17);
  EXPECT_EQ(got.colours[17].g, 34);
  EXPECT_EQ(got.colours[17].b, 238);
  EXPECT_EQ(got.palette_count(), 2);
}

// A CGRAM dump: word k at bytes 2k, 2k+1, little-endian BGR555, shown as
// the screen shows an image's word (5 bits shifted up 3); bit 15 ignored.
TEST(palette_file, a_cgram_dump_is_256_words) {
  // Words not set below stay 0, which is black.
  std::vector<uint8_t> cgram(512, 0);
  cgram[2] = 0x1F;      // word 1: 0x001F, red 31
  cgram[2 * 17] = 0xE0; // word 17: 0x83E0, green 31 and bit 15
  cgram[2 * 17 + 1] = 0x83;
  cgram[2 * 255 + 1] = 0x7C; // word 255: 0x7C00, blue 31
  cgram[2 * 100] = 0x21;     // word 100: 0x0421: r 1, g 1, b 1
  cgram[2 * 100 + 1] = 0x04;
  palette_file_colours got;
  std::string error;
  ASSERT_TRUE(parse_palette_file(cgram, got, error)) << error;
  ASSERT_EQ(got.colours.size(), 256u);
  EXPECT_EQ(got.palette_count(), 16);
  const auto is = [&](std::size_t k, int r, int g, int b) {
    return got.colours[k].r == r && got.colours[k].g == g &&
           got.colours[k].b == b;
  };
  // Full intensity is 31 * 8 = 248 and not 255, because the shift leaves the low three bits zero;
  // in the same way a channel of 1 becomes 8.
  EXPECT_TRUE(is(1, 248, 0, 0));
  EXPECT_TRUE(is(17, 0, 248, 0));
  EXPECT_TRUE(is(255, 0, 0, 248));
  EXPECT_TRUE(is(100, 8, 8, 8));
  EXPECT_TRUE(is(0, 0, 0, 0));
}

// Each refusal, whether from the file system, the size limit or the parser, must start with the
// path as it was given.
TEST(palette_file, read_from_a_file_bounded_with_its_name) {
  const temp_dir dir;
  palette_file_colours got;
  std::string error;
  const std::string good = dir.file("cgram.bin");
  write_file(good, std::vector<uint8_t>(512, 0));
  EXPECT_TRUE(read_palette_file(good, got, error)) << error;
  EXPECT_EQ(got.palette_count(), 16);

  const std::string huge = dir.file("huge.gpl");
  // One byte over the limit, the smallest size that must be refused.
  write_file(huge, std::vector<uint8_t>(longest_palette_file_bytes + 1, 'G'));
  EXPECT_FALSE(read_palette_file(huge, got, error));
  EXPECT_EQ(error, huge + ": over 64 KiB, too large for a palette file");

  EXPECT_FALSE(read_palette_file(dir.file("none.pal"), got, error));
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(error.rfind(dir.file("none.pal") + ": ", 0), 0u) << error;
  EXPECT_FALSE(read_palette_file(dir.path(), got, error));
  EXPECT_EQ(error, dir.path() + ": not a regular file");

  // This file can be read but not parsed: the parser's own message, with its line number, follows
  // the path.
  const std::string bad = dir.file("bad.pal");
  write_file(bad, bytes_of("JASC-PAL\n0100\nsixteen\n"));
  EXPECT_FALSE(read_palette_file(bad, got, error));
  EXPECT_EQ(error, bad + ": line 3: expected a count from 1 to 256, not "
                         "'sixteen'");
}

} // namespace
