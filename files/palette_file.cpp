/*
 * Writes palettes as GIMP or JASC text and reads them back as RGB colours, accepting a raw CGRAM
 * dump as well. Both text parsers cut the text into lines, read colours through one shared number
 * reader and take a range of allowed counts. The fixed-size entry points set that range to a
 * single number and copy out only after a full success, while the whole-file path allows any
 * palette length and picks the parser from the first bytes. Errors carry the line number where one
 * applies, and the file reader puts the path in front.
 */
#include "files/palette_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "files/printable.h"
#include "files/whole_file.h"

namespace tilepeek {

namespace {

// Passed along with the data pointer of an rgb_palette, so it must not exceed the number of
// colours that type holds. It is also the group size palette_count divides by.
constexpr int entries = 16;

// CR is not a blank here, so one that split_lines leaves in a line counts as an ordinary character
// and fails the number or header check.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `text` cut into lines without their LF or CRLF ends; a last line without
// an end counts, an empty tail after the last LF does not.
std::vector<std::string_view> split_lines(const std::string &text) {
  // The views point into `text`, which must outlive them and stay unchanged.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last)
      end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Only a CR directly before an LF is part of the line end; on a last line without LF it stays.
    if (!last && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    // After an unended last line this is one past the size, which only ends the loop and is never
    // used as an index.
    start = end + 1;
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string at_line(std::size_t index, const std::string &what) {
  return "line " + std::to_string(index + 1) + ": " + what;
}

// Reads three decimal numbers 0..255 separated by blanks from the front of
// `line`. `rest` is what follows the third (blanks skipped); the third must
// end at a blank or the end of the line.
bool read_colour(std::string_view line, rgb_colour &colour,
                 std::string_view &rest, std::string &error) {
  int values[3];
  std::size_t at = 0;
  for (int &value : values) {
    while (at < line.size() && is_blank(line[at]))
      ++at;
    const std::size_t first = at;
    long v = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
      // Once v passes 255 further digits are skipped but not added, so v is at most 2559 and
      // cannot overflow: "99999" stops at 999 and is still refused below. Leading zeros do no
      // harm, as "007" gives 7.
      if (v <= 255) // stays small however many digits follow
        v = v * 10 + (line[at] - '0');
      ++at;
    }
    // Catches a missing number (end of line, a sign, a letter) and digits that run into something
    // else, such as "12," or "12a". It comes before the range check, so "999x" is reported as
    // malformed, not as out of range.
    if (at == first || (at < line.size() && !is_blank(line[at]))) {
      error = "expected three numbers 0-255";
      return false;
    }
    if (v > 255) {
      error = "'" + excerpt(line.substr(first, at - first)) +
              "' is not 0-255; expected three numbers 0-255";
      return false;
    }
    value = static_cast<int>(v);
  }
  colour = {static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
            static_cast<uint8_t>(values[2])};
  // A GIMP line may carry a colour name here; the JASC parser requires it to be empty.
  rest = trim(line.substr(at));
  return true;
}

// substr shortens the length to what is there, so an `s` shorter than `prefix` compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// How many colours a palette file may hold: exactly a format's count for
// the palettes written back, 1 to 256 for a palette file a view shows.
struct colour_count {
  int least, most;

  std::string expected() const {
    return least == most
               ? "exactly " + std::to_string(most)
               : std::to_string(least) + " to " + std::to_string(most);
  }
  std::string error(int found) const {
    return "the file has " + std::to_string(found) + " colour" +
           (found == 1 ? "" : "s") + "; expected " + expected();
  }
};

constexpr colour_count any_palette{1, longest_palette_file};

// The tens digit is tested first because 11, 12 and 13 take "th" in every hundred: 17 gives
// "17th", 111 "111th", 257 "257th".
std::string ordinal(int n) {
  const int last = n % 10, tens = n / 10 % 10;
  const char *suffix = tens == 1   ? "th"
                       : last == 1 ? "st"
                       : last == 2 ? "nd"
                       : last == 3 ? "rd"
                                   : "th";
  return std::to_string(n) + suffix;
}

bool parse_gpl_colours(const std::string &text, colour_count count,
                       std::vector<rgb_colour> &colours, std::string &error) {
  colours.clear();
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty() || trim(lines[0]) != "GIMP Palette") {
    error = at_line(0, "expected 'GIMP Palette'");
    return false;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    // Skipped anywhere in the file, unlike the Name: and Columns: lines, which after the first
    // colour go to read_colour and are refused.
    if (line.empty() || line.front() == '#')
      continue;
    // GIMP's header lines come before the colours.
    if (colours.empty() &&
        (starts_with(line, "Name:") || starts_with(line, "Columns:")))
      continue;
    rgb_colour colour{};
    std::string_view name;
    std::string why;
    if (!read_colour(line, colour, name, why)) {
      error = at_line(i, why);
      return false;
    }
    // Tested before the push, so `colours` never grows past count.most; parse_exactly relies on
    // this for its copy. With exactly 16 allowed, the next valid colour line fails as "a 17th
    // colour".
    if (static_cast<int>(colours.size()) == count.most) {
      error = at_line(i, "a " + ordinal(count.most + 1) + " colour; expected " +
                             count.expected());
      return false;
    }
    colours.push_back(colour); // the name after the numbers is free text
  }
  if (static_cast<int>(colours.size()) < count.least) {
    error = count.error(static_cast<int>(colours.size()));
    return false;
  }
  return true;
}

// The JASC count line: the number itself for an exact count, else a
// number in the range.
bool read_jasc_count(std::string_view line, colour_count count, int &found) {
  // At most three digits reach std::stoi, so it can neither throw nor overflow.
  if (line.empty() || line.size() > 3 ||
      line.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  found = std::stoi(std::string(line));
  // An exact count must be spelled plainly: for 16, "16" passes and "016" does not. For a range,
  // "016" is read as 16, and "0" fails when the least is 1.
  return found >= count.least && found <= count.most &&
         (count.least != count.most || line == std::to_string(count.most));
}

bool parse_pal_colours(const std::string &text, colour_count count,
                       std::vector<rgb_colour> &colours, std::string &error) {
  colours.clear();
  const std::vector<std::string_view> lines = split_lines(text);
  const char *const header[] = {"JASC-PAL", "0100"};
  for (std::size_t i = 0; i < 2; ++i)
    if (i >= lines.size() || trim(lines[i]) != header[i]) {
      error = at_line(i, std::string("expected '") + header[i] + "'");
      return false;
    }
  const std::string what = count.least == count.most
                               ? "the count " + std::to_string(count.most)
                               : "a count from " + count.expected();
  int total = 0;
  // The size is tested first, so lines[2] is read only when it exists; the message below makes the
  // same distinction.
  if (lines.size() < 3 || !read_jasc_count(trim(lines[2]), count, total)) {
    error = at_line(2, lines.size() < 3 ? "expected " + what
                                        : "expected " + what + ", not '" +
                                              excerpt(trim(lines[2])) + "'");
    return false;
  }
  for (int k = 0; k < total; ++k) {
    const std::size_t i = 3 + static_cast<std::size_t>(k);
    if (i >= lines.size()) {
      error = count.least == count.most
                  ? count.error(k)
                  : "the file has " + std::to_string(k) +
                        " colours; its count says " + std::to_string(total);
      return false;
    }
    std::string_view rest;
    std::string why;
    rgb_colour colour{};
    if (!read_colour(trim(lines[i]), colour, rest, why)) {
      error = at_line(i, why);
      return false;
    }
    if (!rest.empty()) {
      error = at_line(i, "expected three numbers 0-255 and nothing more");
      return false;
    }
    colours.push_back(colour);
  }
  // Blank lines after the last colour are accepted; anything else contradicts the count.
  for (std::size_t i = 3 + static_cast<std::size_t>(total); i < lines.size();
       ++i)
    if (!trim(lines[i]).empty()) {
      error = at_line(i, "more than the " + std::to_string(total) +
                             " colours the count gives");
      return false;
    }
  return true;
}

// Exactly `count` colours into colours[0..count-1].
bool parse_exactly(bool (*parse)(const std::string &, colour_count,
                                 std::vector<rgb_colour> &, std::string &),
                   const std::string &text, rgb_colour *colours, int count,
                   std::string &error) {
  // With least equal to most, a parser succeeds only with exactly `count` colours, so the copy
  // fills the caller's array, which must have room for them, and no more. On failure the caller's
  // colours are untouched.
  std::vector<rgb_colour> read;
  if (!parse(text, colour_count{count, count}, read, error))
    return false;
  std::copy(read.begin(), read.end(), colours);
  return true;
}

} // namespace

std::string format_gpl_palette(int number, int rom_slot,
                               const rgb_palette &colours) {
  return format_gpl_palette(number, rom_slot, colours.data(), entries);
}

std::string format_gpl_palette(int number, int rom_slot,
                               const rgb_colour *colours, int count) {
  // A negative `rom_slot` leaves the slot out of the name. The header lines are ones
  // parse_gpl_colours skips, so this text can be read back.
  std::string gpl =
      "GIMP Palette\nName: tilepeek palette " + std::to_string(number) +
      (rom_slot < 0 ? std::string()
                    : " (ROM slot " + std::to_string(rom_slot) + ")") +
      "\nColumns: 16\n#\n";
  for (int i = 0; i < count; ++i) {
    char line[64];
    // The tab ends the third number for read_colour, which leaves "Index N" as the ignored colour
    // name.
    std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", colours[i].r,
                  colours[i].g, colours[i].b, i);
    gpl += line;
  }
  return gpl;
}

std::string format_pal_palette(const rgb_palette &colours) {
  return format_pal_palette(colours.data(), entries);
}

std::string format_pal_palette(const rgb_colour *colours, int count) {
  // The count is written without leading zeros, as read_jasc_count demands for an exact count, and
  // split_lines drops the CRLF ends.
  std::string pal = "JASC-PAL\r\n0100\r\n" + std::to_string(count) + "\r\n";
  for (int i = 0; i < count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %d\r\n", colours[i].r, colours[i].g,
                  colours[i].b);
    pal += line;
  }
  return pal;
}

bool parse_gpl_palette(const std::string &text, rgb_palette &colours,
                       std::string &error) {
  return parse_gpl_palette(text, colours.data(), entries, error);
}

bool parse_gpl_palette(const std::string &text, rgb_colour *colours, int count,
                       std::string &error) {
  return parse_exactly(parse_gpl_colours, text, colours, count, error);
}

bool parse_pal_palette(const std::string &text, rgb_palette &colours,
                       std::string &error) {
  return parse_pal_palette(text, colours.data(), entries, error);
}

bool parse_pal_palette(const std::string &text, rgb_colour *colours, int count,
                       std::string &error) {
  return parse_exactly(parse_pal_colours, text, colours, count, error);
}

int palette_file_colours::palette_count() const {
  // Rounds up, so a partly filled last palette counts: 16 colours give 1, 17 give 2, none give 0.
  return static_cast<int>((colours.size() + entries - 1) / entries);
}

bool parse_palette_file(const std::vector<uint8_t> &bytes,
                        palette_file_colours &out, std::string &error) {
  // The content decides the format, not the file name, and the text formats are tried before the
  // size, so a 512-byte GIMP file is still parsed as text. `out` is meaningful only when true is
  // returned, since a text parser that fails midway leaves the colours read so far.
  const std::string text(bytes.begin(), bytes.end());
  // As the parsers read the first line: blanks before it do not count.
  const std::size_t start =
      std::min(text.find_first_not_of(" \t"), text.size());
  // For an empty or all-blank file the search finds nothing, and the min above turns that into the
  // text's size; substr would throw on a larger position.
  const std::string_view first = std::string_view(text).substr(start);
  const auto begins = [&](std::string_view magic) {
    return first.substr(0, magic.size()) == magic;
  };
  if (begins("GIMP Palette"))
    return parse_gpl_colours(text, any_palette, out.colours, error);
  if (begins("JASC-PAL"))
    return parse_pal_colours(text, any_palette, out.colours, error);
  // The exact size is what lets the loop below read bytes[at + 1] without a check of its own.
  if (bytes.size() != cgram_bytes) {
    error = "not a GIMP or JASC palette, nor a CGRAM dump of 512 bytes (" +
            std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  out.colours.clear();
  for (std::size_t at = 0; at < cgram_bytes; at += 2) {
    int r = 0, g = 0, b = 0; // as the screen shows an image's colour
    // Each colour word is stored low byte first: bytes 1F 7C make 0x7C1F.
    convert_colour_word(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8),
                        r, g, b);
    out.colours.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                           static_cast<uint8_t>(b)});
  }
  return true;
}

bool read_palette_file(const std::string &path, palette_file_colours &out,
                       std::string &error, struct stat *facts) {
  std::vector<uint8_t> bytes;
  std::string why;
  const file_read read = read_regular_file(path, longest_palette_file_bytes,
                                           true, bytes, why, facts);
  if (read == file_read::too_large)
    why = "over " + std::to_string(longest_palette_file_bytes / 1024) +
          " KiB, too large for a palette file";
  // Parsing runs only after a successful read, so `why` holds the reason from whichever step
  // failed.
  if (read != file_read::read || !parse_palette_file(bytes, out, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

std::string format_hex_colour(const rgb_colour &colour) {
  // Exactly "#", six hex digits and the terminator: 255, 128, 0 gives "#ff8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g,
                colour.b);
  return text;
}

} // namespace tilepeek
