#include "files/catalogue_file.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "files/whole_file.h"

namespace tilepeek {

namespace {

using json = nlohmann::json;

constexpr const char format_name[] = "tilepeek-catalogue";
constexpr int format_version = 1;
constexpr uint64_t exact_limit = uint64_t{1} << 53; // doubles' exact integers

// A refusal on its way out: the line parse_catalogue gives.
struct bad_catalogue {
  std::string why;
};

[[noreturn]] void refuse(const std::string &where, const std::string &why) {
  throw bad_catalogue{where + why};
}

std::string key_place(const std::string &where, const char *key) {
  return where + "key \"" + key + "\": ";
}

// "an array", "a string", ...: what a value of the wrong type is.
std::string kind_of(const json &value) {
  const std::string name = value.type_name();
  if (value.is_null())
    return name;
  return (name[0] == 'a' || name[0] == 'o' ? "an " : "a ") + name;
}

const json &member(const json &object, const std::string &where,
                   const char *key) {
  const auto found = object.find(key);
  if (found == object.end())
    refuse(where, std::string("missing key \"") + key + "\"");
  return *found;
}

// A JSON integer of 0..2^53, or a hex string "0x..." of one.
uint64_t read_count(const json &value, const std::string &where) {
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (v > exact_limit)
      refuse(where, "a number over 2^53");
    return v;
  }
  if (value.is_number_integer())
    refuse(where, "a negative number");
  if (value.is_number_float())
    refuse(where, value.get<double>() >= static_cast<double>(exact_limit)
                      ? "a number over 2^53"
                      : "not a whole number");
  if (value.is_string()) {
    const std::string &text = value.get_ref<const std::string &>();
    const bool hex = text.size() > 2 && text.size() <= 18 && text[0] == '0' &&
                     (text[1] == 'x' || text[1] == 'X') &&
                     text.find_first_not_of("0123456789abcdefABCDEF", 2) ==
                         std::string::npos;
    if (!hex)
      refuse(where,
             "\"" + text + "\" is not a hex number such as \"0x110200\"");
    const uint64_t v = std::stoull(text.substr(2), nullptr, 16);
    if (text.size() > 16 || v > exact_limit)
      refuse(where, "a number over 2^53");
    return v;
  }
  refuse(where, kind_of(value) + ", not a number");
}

long read_offset(const json &value, const std::string &where) {
  const uint64_t v = read_count(value, where);
  if (v > static_cast<uint64_t>(largest_catalogue_offset))
    refuse(where, "an offset past 0xFFFFFFFF, beyond any image");
  return static_cast<long>(v);
}

// A JSON integer from `low` to `high`.
int read_small(const json &value, const std::string &where, int low, int high) {
  if (!value.is_number_integer() && !value.is_number_float())
    refuse(where, kind_of(value) + ", not a number");
  if (value.is_number_float())
    refuse(where, "not a whole number");
  const int64_t v = value.get<int64_t>();
  if (v < low || v > high)
    refuse(where, std::to_string(v) + " is outside " + std::to_string(low) +
                      " to " + std::to_string(high));
  return static_cast<int>(v);
}

const json &read_list(const json &top, const char *key, std::size_t largest) {
  const json &list = member(top, "", key);
  const std::string where = key_place("", key);
  if (!list.is_array())
    refuse(where, kind_of(list) + ", not a list");
  if (list.empty())
    refuse(where, "the list is empty");
  if (list.size() > largest)
    refuse(where, std::to_string(list.size()) + " entries, over the limit of " +
                      std::to_string(largest));
  return list;
}

std::string sprite_place(std::size_t number) {
  return "sprite " + std::to_string(number) + ": ";
}

// The size and palette keys every sprite has.
sprite_entry read_sprite(const json &s, const std::string &where, long offset,
                         int palette) {
  sprite_entry e{};
  e.rom_offset = static_cast<uint32_t>(offset);
  e.width_tiles = static_cast<uint8_t>(
      read_small(member(s, where, "width_tiles"),
                 key_place(where, "width_tiles"), 1, largest_width_tiles));
  e.height_tiles = static_cast<uint8_t>(
      read_small(member(s, where, "height_tiles"),
                 key_place(where, "height_tiles"), 1, largest_height_tiles));
  e.palette = static_cast<uint8_t>(palette);
  return e;
}

const json &sprite_object(const json &sprites, std::size_t n) {
  const json &s = sprites[n];
  if (!s.is_object())
    refuse(sprite_place(n), kind_of(s) + ", not an object");
  return s;
}

void read_catalogue_format(const json &top, catalogue &out) {
  const json &format = member(top, "", "format");
  if (!format.is_string() || format.get<std::string>() != format_name)
    refuse(key_place("", "format"),
           format.dump() + " is not \"" + format_name + "\"");
  const json &version = member(top, "", "version");
  if (!version.is_number_integer() || version.get<int64_t>() != format_version)
    refuse(key_place("", "version"),
           version.dump() + " is not a version this tilepeek knows (1)");
  if (const auto name = top.find("name"); name != top.end()) {
    if (!name->is_string())
      refuse(key_place("", "name"), kind_of(*name) + ", not a string");
    out.name = name->get<std::string>();
  }
  if (const auto image = top.find("image"); image != top.end()) {
    const std::string where = key_place("", "image");
    if (!image->is_object())
      refuse(where, kind_of(*image) + ", not an object");
    out.names_image = true;
    out.image_size = read_offset(member(*image, where, "size"),
                                 key_place("image: ", "size"));
    const uint64_t crc = read_count(member(*image, where, "crc32"),
                                    key_place("image: ", "crc32"));
    if (crc > 0xFFFFFFFFu)
      refuse(key_place("image: ", "crc32"), "more than 32 bits");
    out.image_crc32 = static_cast<uint32_t>(crc);
  }
  const json &palettes = read_list(top, "palettes", largest_catalogue_palettes);
  for (std::size_t p = 0; p < palettes.size(); ++p)
    out.palettes.push_back(
        read_offset(palettes[p], "palette " + std::to_string(p) + ": "));
  const json &sprites = read_list(top, "sprites", largest_catalogue_sprites);
  for (std::size_t n = 0; n < sprites.size(); ++n) {
    const json &s = sprite_object(sprites, n);
    const std::string where = sprite_place(n);
    const long offset = read_offset(member(s, where, "rom_offset"),
                                    key_place(where, "rom_offset"));
    const int palette =
        read_small(member(s, where, "palette"), key_place(where, "palette"), 0,
                   out.palette_count() - 1);
    out.sprites.push_back(read_sprite(s, where, offset, palette));
  }
}

// The atlas counts offsets in the file as it is: 512 lower for an image
// without the copier header. Its palettes are numbered as the catalogue
// it came from numbers them; a range of them keeps their order.
void read_atlas(const json &top, catalogue &out) {
  const json &header = member(top, "", "copier_header");
  if (!header.is_boolean())
    refuse(key_place("", "copier_header"),
           kind_of(header) + ", not true or false");
  const long shift = header.get<bool>() ? 0 : 512;
  const json &sprites = read_list(top, "sprites", largest_catalogue_sprites);
  std::map<int, long> palette_at; // the atlas's palette numbers
  std::vector<int> numbers;
  for (std::size_t n = 0; n < sprites.size(); ++n) {
    const json &s = sprite_object(sprites, n);
    const std::string where = sprite_place(n);
    const long offset = read_offset(member(s, where, "rom_offset"),
                                    key_place(where, "rom_offset")) +
                        shift;
    const int number =
        read_small(member(s, where, "palette"), key_place(where, "palette"), 0,
                   largest_catalogue_palettes - 1);
    const long palette = read_offset(member(s, where, "palette_offset"),
                                     key_place(where, "palette_offset")) +
                         shift;
    const auto [held, fresh] = palette_at.emplace(number, palette);
    if (!fresh && held->second != palette)
      refuse(key_place(where, "palette_offset"),
             "palette " + std::to_string(number) +
                 " lies at another offset for an earlier sprite");
    numbers.push_back(number);
    out.sprites.push_back(read_sprite(s, where, offset, 0));
  }
  std::map<int, int> index; // atlas number -> place in the table
  for (const auto &[number, offset] : palette_at) {
    index[number] = out.palette_count();
    out.palettes.push_back(offset);
  }
  for (std::size_t n = 0; n < out.sprites.size(); ++n)
    out.sprites[n].palette = static_cast<uint8_t>(index[numbers[n]]);
}

// "line L, column C" of byte `at` (0-based) of `text`.
std::string position_in(const std::string &text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string hex(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

} // namespace

bool parse_catalogue(const std::string &text, catalogue &out,
                     std::string &error) {
  out = catalogue{};
  json top;
  try {
    top = json::parse(text);
  } catch (const json::parse_error &e) {
    // e.byte counts from 1 and points just past where reading stopped.
    const std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
    error = position_in(text, at) +
            (at >= text.size() ? ": the JSON is cut short" : ": not JSON");
    return false;
  } catch (const json::out_of_range &) {
    // A number past a double's range ("1E400"); the library gives no place.
    error = "a number too large for JSON";
    return false;
  }
  try {
    if (!top.is_object())
      refuse("", kind_of(top) + ", not a catalogue (a JSON object)");
    if (top.contains("format"))
      read_catalogue_format(top, out);
    else if (top.contains("copier_header"))
      read_atlas(top, out);
    else
      refuse("", "not a tilepeek catalogue: no key \"format\"");
  } catch (const bad_catalogue &e) {
    out = catalogue{};
    error = e.why;
    return false;
  }
  return true;
}

bool read_catalogue_file(const std::string &path, catalogue &out,
                         std::string &error, struct stat *facts) {
  std::vector<uint8_t> bytes;
  std::string why;
  switch (
      read_regular_file(path, catalogue_file_limit, true, bytes, why, facts)) {
  case file_read::read:
    break;
  case file_read::too_large:
    error = path + ": over " + std::to_string(catalogue_file_limit >> 20) +
            " MiB, too large for a catalogue";
    return false;
  case file_read::failed:
    error = path + ": " + why;
    return false;
  }
  if (!parse_catalogue(std::string(bytes.begin(), bytes.end()), out, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

std::string format_catalogue(const catalogue &entries,
                             const std::vector<sprite_note> &notes) {
  using ordered = nlohmann::ordered_json;
  const auto dump = [](const ordered &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  std::string text = "{\n  \"format\": \"" + std::string(format_name) +
                     "\",\n  \"version\": " + std::to_string(format_version) +
                     ",\n";
  if (!entries.name.empty())
    text += "  \"name\": " + dump(entries.name) + ",\n";
  if (entries.names_image) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08lx",
                  static_cast<unsigned long>(entries.image_crc32));
    text += "  \"image\": " +
            dump(ordered{{"size", entries.image_size}, {"crc32", crc}}) + ",\n";
  }
  ordered palettes = ordered::array();
  for (const long offset : entries.palettes)
    palettes.push_back(hex(offset));
  text += "  \"palettes\": " + dump(palettes) + ",\n  \"sprites\": [\n";
  for (std::size_t n = 0; n < entries.sprites.size(); ++n) {
    const sprite_entry &e = entries.sprites[n];
    ordered s{{"rom_offset", hex(e.rom_offset)},
              {"width_tiles", e.width_tiles},
              {"height_tiles", e.height_tiles},
              {"palette", e.palette}};
    if (n < notes.size() && !notes[n].relocation.empty()) {
      s["relocation"] = notes[n].relocation;
      if (!notes[n].also_at.empty()) {
        ordered others = ordered::array();
        for (const long at : notes[n].also_at)
          others.push_back(hex(at));
        s["also_at"] = others;
      }
      if (notes[n].also_at_count > static_cast<long>(notes[n].also_at.size()))
        s["also_at_count"] = notes[n].also_at_count;
    }
    text += "    " + dump(s) + (n + 1 < entries.sprites.size() ? ",\n" : "\n");
  }
  text += "  ]\n}\n";
  return text;
}

} // namespace tilepeek
