#include "files/palette_file.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "files/printable.h"

namespace tilepeek {

namespace {

constexpr int entries = 16;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `text` cut into lines without their LF or CRLF ends; a last line without
// an end counts, an empty tail after the last LF does not.
std::vector<std::string_view> split_lines(const std::string &text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last)
      end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!last && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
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
      if (v <= 255) // stays small however many digits follow
        v = v * 10 + (line[at] - '0');
      ++at;
    }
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
  rest = trim(line.substr(at));
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string count_error(int found, int count) {
  return "the file has " + std::to_string(found) + " colour" +
         (found == 1 ? "" : "s") + "; expected exactly " +
         std::to_string(count);
}

// "5th", "9th", "17th", "257th": the colour past a format's count.
std::string one_past(int count) { return std::to_string(count + 1) + "th"; }

} // namespace

std::string format_gpl_palette(int number, int rom_slot,
                               const rgb_palette &colours) {
  return format_gpl_palette(number, rom_slot, colours.data(), entries);
}

std::string format_gpl_palette(int number, int rom_slot,
                               const rgb_colour *colours, int count) {
  std::string gpl =
      "GIMP Palette\nName: tilepeek palette " + std::to_string(number) +
      (rom_slot < 0 ? std::string()
                    : " (ROM slot " + std::to_string(rom_slot) + ")") +
      "\nColumns: 16\n#\n";
  for (int i = 0; i < count; ++i) {
    char line[64];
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
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty() || trim(lines[0]) != "GIMP Palette") {
    error = at_line(0, "expected 'GIMP Palette'");
    return false;
  }
  int found = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    if (line.empty() || line.front() == '#')
      continue;
    // GIMP's header lines come before the colours.
    if (found == 0 &&
        (starts_with(line, "Name:") || starts_with(line, "Columns:")))
      continue;
    rgb_colour colour{};
    std::string_view name;
    std::string why;
    if (!read_colour(line, colour, name, why)) {
      error = at_line(i, why);
      return false;
    }
    if (found == count) {
      error = at_line(i, "a " + one_past(count) + " colour; expected exactly " +
                             std::to_string(count));
      return false;
    }
    colours[found++] = colour; // the name after the numbers is free text
  }
  if (found != count) {
    error = count_error(found, count);
    return false;
  }
  return true;
}

bool parse_pal_palette(const std::string &text, rgb_palette &colours,
                       std::string &error) {
  return parse_pal_palette(text, colours.data(), entries, error);
}

bool parse_pal_palette(const std::string &text, rgb_colour *colours, int count,
                       std::string &error) {
  const std::string counted = std::to_string(count);
  const std::vector<std::string_view> lines = split_lines(text);
  const char *const header[] = {"JASC-PAL", "0100"};
  for (std::size_t i = 0; i < 2; ++i)
    if (i >= lines.size() || trim(lines[i]) != header[i]) {
      error = at_line(i, std::string("expected '") + header[i] + "'");
      return false;
    }
  if (lines.size() < 3 || trim(lines[2]) != counted) {
    error = at_line(2, lines.size() < 3
                           ? "expected the count " + counted
                           : "expected the count " + counted + ", not '" +
                                 excerpt(trim(lines[2])) + "'");
    return false;
  }
  for (int k = 0; k < count; ++k) {
    const std::size_t i = 3 + static_cast<std::size_t>(k);
    if (i >= lines.size()) {
      error = count_error(k, count);
      return false;
    }
    std::string_view rest;
    std::string why;
    if (!read_colour(trim(lines[i]), colours[k], rest, why)) {
      error = at_line(i, why);
      return false;
    }
    if (!rest.empty()) {
      error = at_line(i, "expected three numbers 0-255 and nothing more");
      return false;
    }
  }
  for (std::size_t i = 3 + static_cast<std::size_t>(count); i < lines.size();
       ++i)
    if (!trim(lines[i]).empty()) {
      error =
          at_line(i, "more than the " + counted + " colours the count gives");
      return false;
    }
  return true;
}

std::string format_hex_colour(const rgb_colour &colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g,
                colour.b);
  return text;
}

} // namespace tilepeek
