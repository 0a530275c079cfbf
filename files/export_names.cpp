/*
 * Makes the file names an export uses for sprites and palettes, reads them back, and writes the
 * JSON text that lists the sprites. Both parsers go through one helper that strips a fixed prefix
 * and an extension and accepts only decimal digits between them. The JSON writer names each
 * sprite's file with the same function that makes the names, so the two agree. Nothing here
 * touches the disk or keeps state between calls.
 */
#include "files/export_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tilepeek {

bool has_extension(const std::string &path, const std::string &extension) {
  if (path.size() < extension.size())
    return false;
  // The size check above keeps this subtraction from wrapping below zero.
  const std::size_t from = path.size() - extension.size();
  for (std::size_t i = 0; i < extension.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(path[from + i])) !=
        std::tolower(static_cast<unsigned char>(extension[i])))
      return false;
  return true;
}

namespace {

// The digits of `name` between `prefix` and `suffix` (an extension,
// matched in any case), or "" if it is not so made.
std::string digits_between(const std::string &name, const std::string &prefix,
                           const std::string &suffix) {
  // Demanding at least one character between the two keeps prefix and suffix from overlapping and
  // the length below from wrapping. The prefix must match case exactly.
  if (name.size() <= prefix.size() + suffix.size() ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      !has_extension(name, suffix))
    return "";
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; })
             ? digits
             : "";
}

} // namespace

std::string sprite_file_name(int number) {
  // Fits any 32-bit int: at most 11 characters, ".png" and the terminator. 7 gives "0007.png",
  // 12345 gives "12345.png".
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", number);
  return name;
}

// Returns -1 for a name sprite_file_name would not make, extension case aside: "0042.PNG" is 42,
// but "42.png" and "01234.png" are refused. The nine-digit cap keeps std::stoi within a 32-bit
// int.
int parse_sprite_file_name(const std::string &name) {
  const std::string digits = digits_between(name, "", ".png");
  // Four digits, or as many as a number from 10000 takes (never led by 0).
  const bool named =
      digits.size() == 4 ||
      (digits.size() > 4 && digits.size() <= 9 && digits[0] != '0');
  return named ? std::stoi(digits) : -1;
}

std::string palette_file_name(int number, bool gpl) {
  return "palette" + std::to_string(number) + (gpl ? ".gpl" : ".pal");
}

// Gives the digits as text, so leading zeros and any length survive; on false, both outputs are
// left untouched.
bool parse_palette_file_name(const std::string &name, std::string &digits,
                             bool &gpl) {
  for (const bool g : {true, false}) {
    const std::string found =
        digits_between(name, "palette", g ? ".gpl" : ".pal");
    if (!found.empty()) {
      digits = found;
      gpl = g;
      return true;
    }
  }
  return false;
}

std::string format_catalogue_json(bool copier_header, int scale,
                                  const std::vector<catalogue_row> &rows) {
  std::string json = "{\n  \"copier_header\": ";
  json += copier_header ? "true" : "false";
  json += ",\n  \"scale\": " + std::to_string(scale) + ",\n  \"sprites\": [\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const catalogue_row &r = rows[i];
    char place[96];
    // A negative block means the sprite is placed by its own ROM offset. The joined address string
    // is a temporary that lives until the snprintf call ends, so its c_str() must stay inside that
    // call.
    if (r.block >= 0)
      std::snprintf(place, sizeof place, "\"block\": %d, \"block_offset\": %ld",
                    r.block, r.block_offset);
    else
      std::snprintf(
          place, sizeof place, "\"rom_offset\": %ld%s", r.rom_offset,
          r.snes_address.empty()
              ? ""
              : (", \"snes_address\": \"" + r.snes_address + "\"").c_str());
    char line[360];
    // The last row gets no comma, since JSON allows none before the closing bracket.
    std::snprintf(line, sizeof line,
                  "    {\"number\": %d, \"file\": \"%s\", %s, "
                  "\"width_tiles\": %d, \"height_tiles\": %d, "
                  "\"format\": \"%s\", \"stride_tiles\": %d, \"palette\": %d, "
                  "\"palette_slot\": %d, \"palette_offset\": %ld}%s\n",
                  r.number, sprite_file_name(r.number).c_str(), place,
                  r.width_tiles, r.height_tiles, r.format, r.stride_tiles,
                  r.palette, r.palette_slot, r.palette_offset,
                  i + 1 < rows.size() ? "," : "");
    json += line;
  }
  json += "  ]\n}\n";
  return json;
}

} // namespace tilepeek
