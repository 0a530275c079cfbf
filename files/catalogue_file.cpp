/*
 * Turns the JSON text of a catalogue, or of an atlas that lists sprites, into a catalogue in
 * memory, and writes a catalogue back as text. Reading has two stages: a SAX reader gathers the
 * known keys as raw values with their types, then the read_ functions check those values and fill
 * the catalogue. The first stage reports a fault by returning false to the parser; the second
 * throws bad_catalogue, which parse_catalogue catches. SNES addresses are set aside until the
 * image's mapping is known, so resolve_catalogue_addresses must run before offsets are used or
 * written. The values read are views into the text, which must outlive both stages.
 */
#include "files/catalogue_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "files/printable.h"
#include "files/whole_file.h"
#include "rom/layout.h"

namespace tilepeek {

namespace {

using json = nlohmann::json;

// The reader compares against this name and the version below, and format_catalogue writes both,
// so the two directions stay in step. The refusal of another version spells its "(1)" out by hand.
constexpr const char format_name[] = "tilepeek-catalogue";
constexpr int format_version = 1;
// 2^53 + 1 as a double rounds to 2^53, so past this limit the value read may not be the one
// written. The limit itself is accepted, as the tests are for greater than.
constexpr uint64_t exact_limit = uint64_t{1} << 53; // doubles' exact integers

// A refusal on its way out: the line parse_catalogue gives.
struct bad_catalogue {
  std::string why;
};

// Leaves by throwing, so a check needs no result of its own, and read_count may end on a call to
// this without returning. `where` already ends in ": ", and is empty when the fault belongs to the
// text as a whole.
[[noreturn]] void refuse(const std::string &where, const std::string &why) {
  throw bad_catalogue{where + why};
}

// Places nest by passing one as the start of the next: key_place("sprite 3: ", "palette") gives
// `sprite 3: key "palette": `. An empty `where` means a key of the top object.
std::string key_place(const std::string &where, const char *key) {
  return where + "key \"" + key + "\": ";
}

// Text from the file as a message quotes it: cut to 32 characters and
// made printable on one line.
std::string quoted_text(std::string_view text) {
  // The cut comes first, so its length is counted in the text as written and not in what printable
  // makes of it.
  return "\"" + printable(excerpt(text)) + "\"";
}

// `missing` is what a value starts as, so a key that did not come is told apart from one given as
// null: an optional key may be missing, but null is refused as a wrong type.
enum class json_type : uint8_t {
  missing,
  null,
  boolean,
  number,
  string,
  array,
  object
};

// One value where the catalogue wants a number, a string or true or
// false, as read. Numbers are told as JSON Schema tells them: by value,
// so 2.0 and 1e3 are whole and -0 is 0.
struct scalar {
  json_type type = json_type::missing;
  bool truth = false;    // a boolean's value
  // Stays false for a string that is not hex, which is how read_count knows that it holds no
  // number.
  bool whole = false;    // a number with no fraction, or a "0x..." string
  bool negative = false; // a number below 0
  bool over_53 = false;  // whole, and its magnitude over 2^53
  // Without its sign, which `negative` holds. It is 0 for a fraction and for a double over 2^53,
  // so `whole` and `over_53` must be tested before it is used.
  uint64_t magnitude = 0;
  // As written in the text, a string without its quotes: what a message
  // quotes, so that escapes stay escapes.
  std::string_view written;
};

// "an array", "a string", ...: what a value of the wrong type is.
std::string kind_of(json_type type) {
  switch (type) {
  case json_type::null:
    return "null";
  case json_type::boolean:
    return "a boolean";
  case json_type::number:
    return "a number";
  case json_type::string:
    return "a string";
  case json_type::array:
    return "an array";
  case json_type::object:
    return "an object";
  case json_type::missing:
    break;
  }
  return "nothing";
}

// A value as a message shows it: a number as written, a string quoted,
// and a list or an object by its kind, never in full.
std::string shown(const scalar &value) {
  switch (value.type) {
  case json_type::number:
    return printable(excerpt(value.written));
  case json_type::string:
    return quoted_text(value.written);
  case json_type::boolean:
    // A boolean's text is not kept in `written`, so its word is made again from `truth`.
    return value.truth ? "true" : "false";
  default:
    return kind_of(value.type);
  }
}

// Hands back the scalar it was given, so it can be wrapped round a value: read_small(member(...),
// ...) tests for the key and reads it in one expression. Here `where` is the place of the object,
// while the function outside takes the key's own place from key_place.
const scalar &member(const scalar &value, const std::string &where,
                     const char *key) {
  if (value.type == json_type::missing)
    refuse(where, std::string("missing key \"") + key + "\"");
  return value;
}

// A JSON integer of 0..2^53, or a hex string "0x..." of one.
uint64_t read_count(const scalar &value, const std::string &where) {
  // A fraction has magnitude 0, so without the test of `whole` 2.5 would be read as 0.
  if (value.type == json_type::number) {
    if (!value.whole)
      refuse(where, "not a whole number");
    if (value.negative)
      refuse(where, "a negative number");
    if (value.over_53)
      refuse(where, "a number over 2^53");
    return value.magnitude;
  }
  // read_hex has already turned the digits into the magnitude, so "0x110200" arrives here as
  // 1114624. Such a string has no sign, so `negative` is not asked.
  if (value.type == json_type::string) {
    if (!value.whole)
      refuse(where, quoted_text(value.written) +
                        " is not a hex number such as \"0x110200\"");
    if (value.over_53)
      refuse(where, "a number over 2^53");
    return value.magnitude;
  }
  refuse(where, kind_of(value.type) + ", not a number");
}

// A string "$BB:AAAA" or "$BBAAAA": an SNES address, read once the
// image's mapping is known.
bool is_address(const scalar &value) {
  return value.type == json_type::string && !value.written.empty() &&
         value.written[0] == '$';
}

// Settles the spelling only. Whether the address has an offset in the image is found out in
// resolve_catalogue_addresses.
uint32_t read_address(const scalar &value, const std::string &where) {
  const auto address = parse_snes_address(std::string(value.written));
  if (!address)
    refuse(where, quoted_text(value.written) +
                      " is not an SNES address such as \"$A2:8200\" or "
                      "\"$A28200\"");
  return *address;
}

// The bound keeps the offset within the 32 bits of a sprite's rom_offset, to which callers cast
// it.
long read_offset(const scalar &value, const std::string &where) {
  const uint64_t v = read_count(value, where);
  if (v > static_cast<uint64_t>(largest_catalogue_offset))
    refuse(where, "an offset past 0xFFFFFFFF, beyond any image");
  return static_cast<long>(v);
}

// An atlas offset `shift` bytes below its catalogue offset: an image
// without the copier header numbers the header's 512 bytes -512 to -1.
long read_atlas_offset(const scalar &value, const std::string &where,
                       long shift) {
  // With no shift a negative offset has no meaning, and read_offset refuses it.
  if (shift == 0)
    return read_offset(value, where);
  // With a shift of 512, -512 gives 0 and -1 gives 511. A written -0 is not negative and takes the
  // path below, as hex strings do, so 0 gives 512.
  if (value.type == json_type::number && value.whole && value.negative &&
      !value.over_53) {
    if (value.magnitude > static_cast<uint64_t>(shift))
      refuse(where, shown(value) + " lies before the copier header's first "
                                   "byte, -512 in an image without it");
    return shift - static_cast<long>(value.magnitude);
  }
  // The limit is lowered by the shift before the two are added, so the sum stays within
  // 0xFFFFFFFF: with a shift of 512 the last offset accepted is 0xFFFFFDFF.
  const uint64_t v = read_count(value, where);
  if (v > static_cast<uint64_t>(largest_catalogue_offset - shift))
    refuse(where, "an offset past 0xFFFFFDFF, which with the copier header "
                  "is past 0xFFFFFFFF, beyond any image");
  return static_cast<long>(v) + shift;
}

// A JSON integer from `low` (0 or more) to `high`.
int read_small(const scalar &value, const std::string &where, int low,
               int high) {
  // Unlike read_count this takes no hex string: sizes, palette numbers and block numbers are given
  // as plain numbers.
  if (value.type != json_type::number)
    refuse(where, kind_of(value.type) + ", not a number");
  if (!value.whole)
    refuse(where, "not a whole number");
  // over_53 has to be asked too, since a double such as 1e300 has magnitude 0 and would pass as 0
  // where `low` is 0. The bounds are compared unsigned, so neither may be negative.
  if (value.negative || value.over_53 ||
      value.magnitude < static_cast<uint64_t>(low) ||
      value.magnitude > static_cast<uint64_t>(high))
    refuse(where, shown(value) + " is outside " + std::to_string(low) + " to " +
                      std::to_string(high));
  return static_cast<int>(value.magnitude);
}

// The keys of one sprite as read.
struct sprite_keys {
  // Overwritten with the entry's real type as soon as it is met; sprite_object refuses one that is
  // not an object.
  json_type type = json_type::object;
  scalar rom_offset, width_tiles, height_tiles, palette, palette_offset, file;
  scalar block, block_offset, tile_format, stride_tiles;
  std::string file_name;   // "file", decoded
  std::string format_text; // "format", decoded
};

// A list as read: its type, how many entries it has and, up to the
// limit, the entries themselves.
template <typename Entry> struct list_read {
  json_type type = json_type::missing;
  // Goes on counting past the limit while `entries` stops growing, so a refusal can tell the full
  // number. The two agree only once the count has been checked against the limit.
  std::size_t count = 0;
  std::vector<Entry> entries;
};

// The keys of one of a block's pointers, and of one block, as read.
struct pointer_keys {
  json_type type = json_type::object;
  scalar at, low, high, bank, form;
  std::string form_text; // decoded
};
struct block_keys {
  json_type type = json_type::object;
  scalar rom_offset, compression, room;
  std::string compression_text; // decoded
  list_read<pointer_keys> pointers;
};

// Everything of a catalogue's text that a catalogue is made of; the rest
// is skipped as it is read.
struct catalogue_read {
  json_type top = json_type::missing;
  scalar format, version, name, copier_header, mapping;
  std::string format_text, name_text, mapping_text; // decoded
  json_type image = json_type::missing;
  scalar image_size, image_crc32;
  list_read<scalar> palettes;
  list_read<sprite_keys> sprites;
  list_read<block_keys> blocks;
};

// For a list the text must have, with 1 to `largest` entries. It must run before `entries` is
// indexed up to `count`, as the list holds fewer once the limit is passed. "blocks" and "pointers"
// may be missing or empty, so they have checks of their own.
template <typename Entry>
void check_list(const list_read<Entry> &list, const char *key,
                std::size_t largest) {
  const std::string where = key_place("", key);
  if (list.type == json_type::missing)
    refuse("", std::string("missing key \"") + key + "\"");
  if (list.type != json_type::array) {
    refuse(where, kind_of(list.type) + ", not a list");
  }
  if (list.count == 0)
    refuse(where, "the list is empty");
  if (list.count > largest)
    refuse(where, std::to_string(list.count) + " entries, over the limit of " +
                      std::to_string(largest));
}

// `number` is the sprite's index in the list, counted from 0.
std::string sprite_place(std::size_t number) {
  return "sprite " + std::to_string(number) + ": ";
}

// `n` must be under a count that check_list has passed. An entry that is, say, null still has a
// sprite_keys with its keys missing, so its type is tested here before a missing key is complained
// of.
const sprite_keys &sprite_object(const catalogue_read &read, std::size_t n) {
  const sprite_keys &s = read.sprites.entries[n];
  if (s.type != json_type::object) {
    refuse(sprite_place(n), kind_of(s.type) + ", not an object");
  }
  return s;
}

// The size and palette keys every sprite has.
sprite_entry read_sprite(const sprite_keys &s, const std::string &where,
                         long offset, int palette) {
  // Serves catalogue and atlas alike, so the offset and the palette come in worked out. read_atlas
  // passes palette 0 and sets the real one at its end.
  sprite_entry e{};
  e.rom_offset = static_cast<uint32_t>(offset);
  e.width_tiles = static_cast<uint8_t>(
      read_small(member(s.width_tiles, where, "width_tiles"),
                 key_place(where, "width_tiles"), 1, largest_width_tiles));
  e.height_tiles = static_cast<uint8_t>(
      read_small(member(s.height_tiles, where, "height_tiles"),
                 key_place(where, "height_tiles"), 1, largest_height_tiles));
  e.palette = static_cast<uint8_t>(palette);
  // Without the key the sprite keeps the format a new sprite_entry has.
  if (s.tile_format.type != json_type::missing) {
    const std::string place = key_place(where, "format");
    if (s.tile_format.type != json_type::string)
      refuse(place, kind_of(s.tile_format.type) + ", not a string");
    if (!tile_format_named(s.format_text, e.format))
      refuse(place, shown(s.tile_format) +
                        " is not a tile format (\"2bpp\", \"3bpp\", "
                        "\"4bpp\", \"8bpp\" or \"mode7\")");
  }
  // The stride may not be under the sprite's own width, so width_tiles must be read before it: a
  // sprite 4 tiles wide takes strides from 4 up. Where the key is left out, format_catalogue gets
  // the stride to write from sprite_stride.
  if (s.stride_tiles.type != json_type::missing)
    e.stride_tiles = static_cast<uint16_t>(
        read_small(s.stride_tiles, key_place(where, "stride_tiles"),
                   e.width_tiles, largest_stride_tiles));
  return e;
}

// An offset, or an SNES address kept in `entries.addresses` as `place`
// says whose it is, to be read once the image's mapping is known (0 until
// then).
long read_place(const scalar &value, const std::string &where,
                catalogue &entries, catalogue_address place) {
  if (!is_address(value))
    return read_offset(value, where);
  // `place` comes with its owner's index already set and gets its address here;
  // resolve_catalogue_addresses uses that index to store the offset.
  place.address = read_address(value, where);
  entries.addresses.push_back(place);
  return 0;
}

std::string block_place(std::size_t number) {
  return "block " + std::to_string(number) + ": ";
}

// A key the form of a pointer does not have, refused so that a pointer
// half-written as another form is not read as this one.
void refuse_other_keys(const pointer_keys &p, const std::string &where,
                       const char *form, bool split) {
  // The forms differ in which of these keys they own. With `split` true the key out of place is
  // "at"; with it false, "low", "high" and "bank" are. The comparison (key is "at") == split picks
  // out just those.
  const std::pair<const scalar *, const char *> others[] = {
      {&p.at, "at"}, {&p.low, "low"}, {&p.high, "high"}, {&p.bank, "bank"}};
  for (const auto &[value, key] : others)
    if (value->type != json_type::missing &&
        (std::string(key) == "at") == split)
      refuse(key_place(where, key),
             std::string("a ") + form + " pointer has no key \"" + key + "\"");
}

// The form is read first because it decides which other keys must be there and which must not:
// "split" needs low, high and bank, while "long" and "short" need only "at".
block_pointer read_pointer(const pointer_keys &p, const std::string &where) {
  if (p.type != json_type::object)
    refuse(where, kind_of(p.type) + ", not an object");
  const scalar &form = member(p.form, where, "form");
  block_pointer out;
  if (form.type == json_type::string && p.form_text == "long")
    out.form = pointer_form::long_address;
  else if (form.type == json_type::string && p.form_text == "short")
    out.form = pointer_form::short_address;
  else if (form.type == json_type::string && p.form_text == "split")
    out.form = pointer_form::split;
  else
    refuse(key_place(where, "form"),
           shown(form) + " is not \"long\", \"short\" or \"split\"");
  const bool split = out.form == pointer_form::split;
  refuse_other_keys(p, where, p.form_text.c_str(), split);
  if (!split) {
    // Read by read_offset and not read_place, so an SNES address such as "$A2:8200" is refused for
    // a pointer, though a block's rom_offset may be one.
    out.at = read_offset(member(p.at, where, "at"), key_place(where, "at"));
    return out;
  }
  out.low = read_offset(member(p.low, where, "low"), key_place(where, "low"));
  out.high =
      read_offset(member(p.high, where, "high"), key_place(where, "high"));
  out.bank =
      read_offset(member(p.bank, where, "bank"), key_place(where, "bank"));
  return out;
}

// `number` is the block's index, stored with an SNES address so that its offset can be filled in
// later. A block must have a rom_offset or at least one pointer; both together are accepted.
packed_block read_block(const block_keys &b, int number,
                        const std::string &where, catalogue &entries) {
  if (b.type != json_type::object)
    refuse(where, kind_of(b.type) + ", not an object");
  packed_block out;
  const scalar &format = member(b.compression, where, "compression");
  // A value that is not a string and a name that is not known both end as nullopt, so one message
  // serves for the two.
  const std::optional<compression> named =
      format.type == json_type::string ? compression_named(b.compression_text)
                                       : std::nullopt;
  if (!named)
    refuse(key_place(where, "compression"),
           shown(format) + " is not one of " + compression_names());
  out.format = *named;
  if (b.pointers.type != json_type::missing) {
    if (b.pointers.type != json_type::array)
      refuse(key_place(where, "pointers"),
             kind_of(b.pointers.type) + ", not a list");
    // Must come before the loop, which indexes `entries` by `count`.
    if (b.pointers.count > largest_block_pointers)
      refuse(key_place(where, "pointers"),
             std::to_string(b.pointers.count) + " entries, over the limit of " +
                 std::to_string(largest_block_pointers));
    for (std::size_t k = 0; k < b.pointers.count; ++k)
      out.pointers.push_back(
          read_pointer(b.pointers.entries[k],
                       where + "pointer " + std::to_string(k) + ": "));
  }
  // Without pointers the offset is required, and member refuses its absence. With pointers it is
  // read only if it is there.
  if (b.rom_offset.type != json_type::missing || out.pointers.empty())
    out.rom_offset = read_place(member(b.rom_offset, where, "rom_offset"),
                                key_place(where, "rom_offset"), entries,
                                {-1, -1, 0, number});
  // pointers[0] exists here: with no pointers the offset was either read or refused just above.
  if (!out.rom_offset && out.pointers[0].form == pointer_form::short_address)
    refuse(where + "pointer 0: ",
           "a short pointer holds no bank; give the block's rom_offset");
  // A block without "room" leaves the optional unset, and block_json then writes no such key. A
  // room of 0 is refused, so a room that is set is at least 1.
  if (b.room.type != json_type::missing) {
    const uint64_t room = read_count(b.room, key_place(where, "room"));
    if (room == 0 || room > static_cast<uint64_t>(largest_catalogue_offset))
      refuse(key_place(where, "room"),
             shown(b.room) + " is outside 1 to 0xFFFFFFFF");
    out.room = static_cast<long>(room);
  }
  return out;
}

// Blocks are optional and an empty list is accepted, hence no check_list. read_block may add to
// out.addresses while it runs, and the block itself is appended after it returns, at the index it
// was told.
void read_blocks(const catalogue_read &read, catalogue &out) {
  const list_read<block_keys> &blocks = read.blocks;
  if (blocks.type == json_type::missing)
    return;
  if (blocks.type != json_type::array)
    refuse(key_place("", "blocks"), kind_of(blocks.type) + ", not a list");
  if (blocks.count > largest_catalogue_blocks)
    refuse(key_place("", "blocks"),
           std::to_string(blocks.count) + " entries, over the limit of " +
               std::to_string(largest_catalogue_blocks));
  for (std::size_t b = 0; b < blocks.count; ++b)
    out.blocks.push_back(read_block(blocks.entries[b], static_cast<int>(b),
                                    block_place(b), out));
}

// A sprite's place: its rom_offset, or its block and block_offset.
void read_sprite_place(const sprite_keys &s, int number,
                       const std::string &where, catalogue &out,
                       sprite_entry &e) {
  // A sprite lies either at a rom_offset of its own or at a block_offset in a block. A key from
  // the other way is refused and not passed over, so a half-edited sprite is not read from the
  // wrong place.
  if (s.block.type == json_type::missing) {
    if (s.block_offset.type != json_type::missing)
      refuse(key_place(where, "block_offset"), "the sprite names no \"block\"");
    e.rom_offset = static_cast<uint32_t>(
        read_place(member(s.rom_offset, where, "rom_offset"),
                   key_place(where, "rom_offset"), out, {number, -1, 0}));
    return;
  }
  // With no blocks the upper bound below would be -1, which read_small compares as a huge unsigned
  // number, so an index would pass with no block behind it.
  if (out.blocks.empty())
    refuse(key_place(where, "block"), "the catalogue lists no blocks");
  e.block = read_small(s.block, key_place(where, "block"), 0,
                       static_cast<int>(out.blocks.size()) - 1);
  if (s.rom_offset.type != json_type::missing)
    refuse(key_place(where, "rom_offset"),
           "a sprite in a block lies at its block_offset, not at a rom_offset");
  // Where the key is left out, block_offset keeps the value a new sprite_entry has.
  if (s.block_offset.type != json_type::missing) {
    const uint64_t at =
        read_count(s.block_offset, key_place(where, "block_offset"));
    if (at >= unpacked_limit)
      refuse(key_place(where, "block_offset"),
             shown(s.block_offset) +
                 " is past 0xFFFF, beyond any block's unpacked bytes");
    e.block_offset = static_cast<uint32_t>(at);
  }
}

// "mapping": one of the names mapping_named knows.
void read_mapping_key(const catalogue_read &read, catalogue &out) {
  // Left out, the mapping stays unset, and format_catalogue then writes no such key either.
  if (read.mapping.type == json_type::missing)
    return;
  const std::string where = key_place("", "mapping");
  if (read.mapping.type != json_type::string)
    refuse(where, kind_of(read.mapping.type) + ", not a string");
  out.mapping = mapping_named(read.mapping_text);
  if (!out.mapping)
    refuse(where, quoted_text(read.mapping.written) +
                      " is not lorom, hirom, exlorom, exhirom or none");
}

// The order matters: palettes and blocks are read before sprites, since a sprite's palette and
// block numbers are checked against how many of them `out` holds. parse_catalogue calls this only
// when "format" is there, so its absence is not a case here.
void read_catalogue_format(const catalogue_read &read, catalogue &out) {
  const scalar &format = read.format;
  if (format.type != json_type::string || read.format_text != format_name)
    refuse(key_place("", "format"),
           shown(format) + " is not \"" + format_name + "\"");
  const scalar &version = member(read.version, "", "version");
  // Compared by value, so 1.0 is version 1 too, while the string "1" is not.
  if (version.type != json_type::number || !version.whole || version.negative ||
      version.magnitude != format_version)
    refuse(key_place("", "version"),
           shown(version) + " is not a version this tilepeek knows (1)");
  if (read.name.type != json_type::missing) {
    if (read.name.type != json_type::string)
      refuse(key_place("", "name"), kind_of(read.name.type) + ", not a string");
    out.name = read.name_text;
  }
  // The image may be left out, but once it is there both its size and its crc32 are required. A
  // missing key is reported under `key "image": `, a bad value under `image: key "size": ` or the
  // same for crc32.
  if (read.image != json_type::missing) {
    const std::string where = key_place("", "image");
    if (read.image != json_type::object) {
      refuse(where, kind_of(read.image) + ", not an object");
    }
    out.names_image = true;
    out.image_size = read_offset(member(read.image_size, where, "size"),
                                 key_place("image: ", "size"));
    const uint64_t crc = read_count(member(read.image_crc32, where, "crc32"),
                                    key_place("image: ", "crc32"));
    // read_count lets values up to 2^53 through. Without this test the cast would drop the high
    // bits, and 0x100000001 would be stored as 1.
    if (crc > 0xFFFFFFFFu)
      refuse(key_place("image: ", "crc32"), "more than 32 bits");
    out.image_crc32 = static_cast<uint32_t>(crc);
  }
  read_mapping_key(read, out);
  check_list(read.palettes, "palettes", largest_catalogue_palettes);
  for (std::size_t p = 0; p < read.palettes.count; ++p) {
    const scalar &value = read.palettes.entries[p];
    const std::string where = "palette " + std::to_string(p) + ": ";
    // An address is set aside with the palette's index, and a 0 still goes into the table. So
    // palette numbers match the list's order before the offset is known.
    if (is_address(value))
      out.addresses.push_back(
          {-1, static_cast<int>(p), read_address(value, where)});
    out.palettes.push_back(is_address(value) ? 0 : read_offset(value, where));
  }
  read_blocks(read, out);
  check_list(read.sprites, "sprites", largest_catalogue_sprites);
  for (std::size_t n = 0; n < read.sprites.count; ++n) {
    const sprite_keys &s = sprite_object(read, n);
    const std::string where = sprite_place(n);
    // Takes only the place. read_sprite makes a fresh entry, so block and block_offset are copied
    // over after it, and the offset goes in as an argument.
    sprite_entry place{};
    read_sprite_place(s, static_cast<int>(n), where, out, place);
    const int palette =
        read_small(member(s.palette, where, "palette"),
                   key_place(where, "palette"), 0, out.palette_count() - 1);
    sprite_entry e = read_sprite(s, where, place.rom_offset, palette);
    e.block = place.block;
    e.block_offset = place.block_offset;
    out.sprites.push_back(e);
  }
}

// An atlas sprite's "file": a plain name in the atlas's directory, which
// the importer opens, named by no other sprite.
void read_file_name(sprite_keys &s, std::size_t n, bool named,
                    std::map<std::string_view, std::size_t> &names,
                    catalogue &out) {
  // Sprite 0 decides, through `named`, whether files are named, and the others must agree with it.
  // `names` maps each name so far to its sprite; its keys are views of the strings in out.files.
  const std::string where = sprite_place(n);
  const std::string place = key_place(where, "file");
  if (!named) {
    if (s.file.type != json_type::missing)
      refuse(place, "sprite 0 names no file; every sprite names its file, "
                    "or none does");
    return;
  }
  const scalar &file = member(s.file, where, "file");
  if (file.type != json_type::string)
    refuse(place, kind_of(file.type) + ", not a string");
  const std::string &name = s.file_name;
  // The length 2 puts the NUL into the set of refused bytes; built from the literal alone, the
  // string would end before it. A decoded name can hold a NUL through an escape, and C file
  // functions would take the name to end there.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos)
    refuse(place, quoted_text(file.written) + " is not a plain file name");
  // Counts the bytes of the decoded name, not its characters or its escapes as written.
  if (name.size() > 255)
    refuse(place, quoted_text(file.written) +
                      " is over 255 bytes, too long for a file name");
  // out.files has room for every sprite, so its strings stay put.
  out.files.push_back(std::move(s.file_name));
  // emplace leaves an earlier entry as it is, so held->second is the sprite that used the name
  // first.
  const auto [held, fresh] = names.emplace(out.files.back(), n);
  if (!fresh)
    refuse(place, quoted_text(file.written) + " is named by sprite " +
                      std::to_string(held->second) + " too");
}

// The atlas counts offsets in the file as it is: 512 lower for an image
// without the copier header. Its palettes are numbered as the catalogue
// it came from numbers them; a range of them keeps their order.
void read_atlas(catalogue_read &read, catalogue &out) {
  const scalar &header = member(read.copier_header, "", "copier_header");
  if (header.type != json_type::boolean)
    refuse(key_place("", "copier_header"),
           kind_of(header.type) + ", not true or false");
  const long shift = header.truth ? 0 : copier_header_bytes;
  check_list(read.sprites, "sprites", largest_catalogue_sprites);
  std::map<int, long> palette_at; // the atlas's palette numbers
  std::map<std::string_view, std::size_t> names;
  // A reallocation would move the strings, and a short string keeps its characters inside the
  // object, so the views in `names` would be left pointing at freed memory. check_list has bounded
  // the count by now.
  out.files.reserve(read.sprites.count);
  std::vector<int> numbers;
  // The list is known not to be empty here. If entry 0 is not an object its file counts as
  // missing, and the loop refuses the entry at once.
  const bool named = read.sprites.entries[0].file.type != json_type::missing;
  for (std::size_t n = 0; n < read.sprites.count; ++n) {
    const sprite_keys &s = sprite_object(read, n);
    const std::string where = sprite_place(n);
    // An atlas cannot describe a block, so a sprite that names one is refused before its offset is
    // read.
    if (s.block.type != json_type::missing)
      refuse(key_place(where, "block"),
             "an atlas does not list the packed blocks; give the catalogue "
             "file that names them");
    const long offset =
        read_atlas_offset(member(s.rom_offset, where, "rom_offset"),
                          key_place(where, "rom_offset"), shift);
    const int number = read_small(member(s.palette, where, "palette"),
                                  key_place(where, "palette"), 0,
                                  largest_catalogue_palettes - 1);
    const long palette =
        read_atlas_offset(member(s.palette_offset, where, "palette_offset"),
                          key_place(where, "palette_offset"), shift);
    // The first sprite of a palette number settles its offset. Later ones must give the same,
    // compared after the shift is added.
    const auto [held, fresh] = palette_at.emplace(number, palette);
    if (!fresh && held->second != palette)
      refuse(key_place(where, "palette_offset"),
             "palette " + std::to_string(number) +
                 " lies at another offset for an earlier sprite");
    // Kept apart from the sprite because its place in the table is known only after all sprites
    // are read.
    numbers.push_back(number);
    out.sprites.push_back(read_sprite(s, where, offset, 0));
    read_file_name(read.sprites.entries[n], n, named, names, out);
  }
  // The map is walked in rising order of the atlas's numbers, which closes gaps but keeps the
  // order. Sprites with palettes 7, 3, 7 give a table of 3's offset at 0 and 7's at 1, and end
  // with palettes 1, 0, 1.
  std::map<int, int> index; // atlas number -> place in the table
  for (const auto &[number, offset] : palette_at) {
    index[number] = out.palette_count();
    out.palettes.push_back(offset);
  }
  for (std::size_t n = 0; n < out.sprites.size(); ++n)
    out.sprites[n].palette = static_cast<uint8_t>(index[numbers[n]]);
}

// "line L, column C" of byte `at` (0-based) of `text`.
std::string position_in(std::string_view text, std::size_t at) {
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

// How far the parser has read, and the string or bare token (a number, a
// word) it is in: one of over largest_catalogue_value bytes stops the
// parse there, before the parser has gathered it all.
struct reading {
  // Can be one past the end of a number, as the parser takes the byte after it to see that it has
  // ended.
  std::size_t taken = 0;    // bytes the parser has taken
  std::size_t value_at = 0; // where the string or token being read began
  bool in_string = false, escaped = false, too_long = false;

  // Follows strings closely enough to know that brackets and commas inside them end nothing.
  // Outside a string a separator moves value_at past itself, so a long run of spaces measures 0,
  // and a number after a colon is measured from its first digit.
  void take(char c) {
    const std::size_t at = taken++;
    if (in_string) {
      // Only the byte after a backslash is passed over. In "a\\" the second backslash is that
      // byte, so the quote that follows closes the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
      value_at = at;
    } else if (std::string_view("{}[],: \t\r\n").find(c) !=
               std::string_view::npos) {
      value_at = taken;
    }
    // For a string the opening quote counts, and the closing one once it is taken.
    too_long = taken - value_at > largest_catalogue_value;
  }
};

// A pointer into the text that tells `reading` each byte the parser
// takes, and ends the text early once a value is too long.
struct counted_pointer {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;
  const char *at;
  // Held by pointer because the parser copies its iterators: a count kept in the object itself
  // would differ from copy to copy.
  reading *state;
  reference operator*() const { return *at; }
  counted_pointer &operator++() {
    // The byte is told to the state as the pointer passes it, so `taken` stays the offset of the
    // parser's place in the text. The reader relies on that to find a value as written.
    state->take(*at++);
    return *this;
  }
  bool operator==(const counted_pointer &other) const {
    // Once a value is too long each comparison comes out equal, which the parser takes for the end
    // of the text, so it asks for no more bytes.
    return at == other.at || state->too_long;
  }
  bool operator!=(const counted_pointer &other) const {
    return !(*this == other);
  }
};

// Where the next value goes.
enum class slot : uint8_t {
  // A value that goes here is still parsed, but it is dropped with all that is nested in it.
  ignored,
  top,
  image,
  palettes,
  sprites,
  sprite,
  format,
  version,
  name,
  copier_header,
  mapping,
  image_size,
  image_crc32,
  palette,
  rom_offset,
  width_tiles,
  height_tiles,
  sprite_palette,
  palette_offset,
  file,
  blocks,
  block,
  compression,
  room,
  pointers,
  pointer,
  at,
  low,
  high,
  bank,
  form,
  sprite_block,
  block_offset,
  sprite_format,
  stride_tiles
};

// The keys a slot's object holds that the catalogue reads.
struct key_slot {
  slot object;
  const char *key;
  slot value;
};
// Looked up by object and name together: "format" is one slot in the top object and another in a
// sprite. rom_offset is one slot for sprites and blocks, told apart by scalar_at. Unlisted keys
// are passed over, among them "snes_address" and "relocation", which format_catalogue writes. A
// new key needs a row here and a scalar that scalar_at finds for its slot.
constexpr key_slot known_keys[] = {
    {slot::top, "format", slot::format},
    {slot::top, "version", slot::version},
    {slot::top, "name", slot::name},
    {slot::top, "copier_header", slot::copier_header},
    {slot::top, "mapping", slot::mapping},
    {slot::top, "image", slot::image},
    {slot::top, "palettes", slot::palettes},
    {slot::top, "sprites", slot::sprites},
    {slot::image, "size", slot::image_size},
    {slot::image, "crc32", slot::image_crc32},
    {slot::sprite, "rom_offset", slot::rom_offset},
    {slot::sprite, "width_tiles", slot::width_tiles},
    {slot::sprite, "height_tiles", slot::height_tiles},
    {slot::sprite, "palette", slot::sprite_palette},
    {slot::sprite, "palette_offset", slot::palette_offset},
    {slot::sprite, "file", slot::file},
    {slot::sprite, "format", slot::sprite_format},
    {slot::sprite, "stride_tiles", slot::stride_tiles},
    {slot::sprite, "block", slot::sprite_block},
    {slot::sprite, "block_offset", slot::block_offset},
    {slot::top, "blocks", slot::blocks},
    {slot::block, "rom_offset", slot::rom_offset},
    {slot::block, "compression", slot::compression},
    {slot::block, "room", slot::room},
    {slot::block, "pointers", slot::pointers},
    {slot::pointer, "at", slot::at},
    {slot::pointer, "low", slot::low},
    {slot::pointer, "high", slot::high},
    {slot::pointer, "bank", slot::bank},
    {slot::pointer, "form", slot::form},
};

// The streaming reader: nlohmann's SAX events, kept only where the
// catalogue reads them, the limits checked as they come. Each callback
// returns false to stop the parse, with `error` set.
// The streaming reader: nlohmann's SAX events, kept only where the
// catalogue reads them, the limits checked as they come. Each callback
// returns false to stop the parse, with `error` set.
class catalogue_reader {
public:
  // Neither argument is copied, so both must outlive the reader. `state` must be the one the
  // counted_pointer passes bytes to, as values are found in the text through its `taken`.
  catalogue_reader(std::string_view text, const reading &state)
      : text_(text), state_(state) {}

  // Filled as the events come, with types noted but fitness not judged; it is whole only when the
  // parse has succeeded.
  catalogue_read read;
  std::string error;

  bool null() { return put(scalar_of(json_type::null)); }
  bool boolean(bool value) {
    scalar s = scalar_of(json_type::boolean);
    s.truth = value;
    return put(s);
  }
  bool number_integer(json::number_integer_t value) {
    scalar s = scalar_of(json_type::number);
    s.whole = true;
    s.negative = value < 0;
    // Negated as unsigned because the lowest 64-bit integer has no positive counterpart:
    // -9223372036854775808 gives 9223372036854775808 without a signed overflow.
    s.magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                            : static_cast<uint64_t>(value);
    s.over_53 = s.magnitude > exact_limit;
    return put(s);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    scalar s = scalar_of(json_type::number);
    s.whole = true;
    s.magnitude = value;
    s.over_53 = value > exact_limit;
    return put(s);
  }
  // Numbers with a fraction or an exponent come here, and so do integers too large for 64 bits.
  // 1e3 is whole with magnitude 1000; 2.5 is not whole.
  bool number_float(json::number_float_t value, const std::string &) {
    scalar s = scalar_of(json_type::number);
    s.whole = std::floor(value) == value;
    s.negative = value < 0;
    const double size = std::fabs(value);
    s.over_53 = s.whole && size > static_cast<double>(exact_limit);
    // Left 0 over 2^53, since converting a double beyond uint64_t's range is undefined. over_53
    // then tells the reading functions to refuse it.
    s.magnitude = s.whole && !s.over_53 ? static_cast<uint64_t>(size) : 0;
    return put(s);
  }
  bool string(std::string &value) {
    scalar s = scalar_of(json_type::string);
    // Must come before the switch, which may move `value` away.
    read_hex(value, s);
    // The strings used whole; any other is kept as written, for quoting.
    switch (next_slot()) {
    case slot::format:
      read.format_text = std::move(value);
      break;
    case slot::name:
      read.name_text = std::move(value);
      break;
    case slot::mapping:
      read.mapping_text = std::move(value);
      break;
    case slot::file:
      // Makes sure there is a sprite entry before back() is called; the other nested strings are
      // guarded in the same way.
      if (scalar_at(slot::file) != nullptr)
        read.sprites.entries.back().file_name = std::move(value);
      break;
    case slot::compression:
      if (scalar_at(slot::compression) != nullptr)
        read.blocks.entries.back().compression_text = std::move(value);
      break;
    case slot::form:
      if (scalar_at(slot::form) != nullptr)
        read.blocks.entries.back().pointers.entries.back().form_text =
            std::move(value);
      break;
    case slot::sprite_format:
      if (scalar_at(slot::sprite_format) != nullptr)
        read.sprites.entries.back().format_text = std::move(value);
      break;
    default:
      break;
    }
    return put(s);
  }
  // nlohmann's SAX interface asks for this. Its binary formats have such values; JSON text does
  // not.
  bool binary(json::binary_t &) { return put(scalar_of(json_type::string)); }

  // The size argument is ignored, as JSON text does not tell it ahead of the entries.
  bool start_object(std::size_t) { return open(json_type::object); }
  bool start_array(std::size_t) { return open(json_type::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string &name) {
    container &c = open_.back();
    // The key's closing quote is the last byte taken at this point, so its opening quote is found
    // by looking back from there.
    const std::size_t at = string_start(state_.taken);
    if (c.keys.size() >= largest_catalogue_keys)
      return stop(position_in(text_, at) + ": an object of more than " +
                  std::to_string(largest_catalogue_keys) + " keys");
    if (!c.keys.insert(name).second)
      return stop(position_in(text_, at) + ": key " +
                  quoted_text(text_.substr(at + 1, state_.taken - at - 2)) +
                  " appears twice in one object");
    // Cleared first, so the value of an unknown key does not go to the slot of the key before it.
    c.next = slot::ignored;
    for (const key_slot &k : known_keys)
      if (k.object == c.held && name == k.key)
        c.next = k.value;
    return true;
  }

  bool parse_error(std::size_t position, const std::string &,
                   const nlohmann::detail::exception &e) {
    // To the parser an early end looks like JSON cut short, so the real cause is asked for first.
    if (state_.too_long)
      return stop_too_long();
    // `position` counts from 1 and points just past where reading stopped.
    const std::size_t at = position > 0 ? position - 1 : 0;
    if (dynamic_cast<const json::out_of_range *>(&e) != nullptr) {
      // A number past a double's range ("1E400"), told by its first byte.
      const std::string_view number = number_before(state_.taken);
      return stop(position_in(text_, static_cast<std::size_t>(number.data() -
                                                              text_.data())) +
                  ": a number too large for JSON");
    }
    // A place at or past the last byte means that the parser wanted more text than there was.
    return stop(position_in(text_, at) + (at >= text_.size()
                                              ? ": the JSON is cut short"
                                              : ": not JSON"));
  }

private:
  // An object or list being read: what it is, and for an object the keys
  // seen so far (at most largest_catalogue_keys, together no longer than
  // the text) and where the value of the last one goes.
  struct container {
    slot held;
    slot next = slot::ignored;
    std::unordered_set<std::string> keys;
  };

  std::string_view text_;
  const reading &state_;
  // The innermost comes last. Its size is the depth that `open` limits, and it is empty while the
  // top value is still to come.
  std::vector<container> open_;

  // A scalar of `type` as written just before the parser's place.
  scalar scalar_of(json_type type) const {
    // For a string the closing quote has just been taken. With `taken` 10 and the opening quote at
    // byte 6, the text is bytes 7 and 8, which is substr(7, 2).
    scalar s;
    s.type = type;
    if (type == json_type::string) {
      const std::size_t at = string_start(state_.taken);
      s.written = text_.substr(at + 1, state_.taken - at - 2);
    } else if (type == json_type::number) {
      s.written = number_before(state_.taken);
    }
    return s;
  }

  bool stop(std::string why) {
    error = std::move(why);
    return false;
  }

public:
  // The text was ended early at a value too long to keep. Returns false.
  bool stop_too_long() {
    // value_at still marks where the long value began, as no byte is taken after the cut.
    return stop(position_in(text_, state_.value_at) + ": a value of over " +
                std::to_string(largest_catalogue_value >> 10) + " KiB");
  }

private:
  // A string "0x..." of hex digits, any number of them leading zeros.
  static void read_hex(const std::string &text, scalar &s) {
    // Anything else, "0x" alone included, leaves `whole` false, so the string does not count as a
    // number.
    if (text.size() < 3 || text[0] != '0' ||
        (text[1] != 'x' && text[1] != 'X') ||
        text.find_first_not_of("0123456789abcdefABCDEF", 2) !=
            std::string::npos)
      return;
    s.whole = true;
    // For "0x000" the search finds nothing and gives npos, which min turns into the end of the
    // text. `first` at the end thus means the value 0.
    const std::size_t first =
        std::min(text.find_first_not_of('0', 2), text.size());
    // 2^53 is 0x20000000000000, fourteen digits.
    if (text.size() - first > 14) {
      // The first digit counted is not 0, so fifteen digits are at least 2^56. Leaving here also
      // keeps stoull within 64 bits.
      s.over_53 = true;
      return;
    }
    s.magnitude =
        first == text.size() ? 0 : std::stoull(text.substr(first), nullptr, 16);
    s.over_53 = s.magnitude > exact_limit;
  }

  // The string whose closing quote is byte `end - 1`: where its opening
  // quote is, the last one before it that no backslash escapes.
  std::size_t string_start(std::size_t end) const {
    // Starts at the byte before the closing quote, so for an empty string it is on the opening
    // quote at once.
    std::size_t at = end > 1 ? end - 2 : 0;
    while (at > 0) {
      if (text_[at] == '"') {
        std::size_t slashes = 0;
        // An even run of backslashes is pairs that stand for themselves and leaves the quote bare;
        // an odd run escapes it. In "a\"b" the inner quote has one before it, so the search goes
        // on.
        while (slashes < at && text_[at - 1 - slashes] == '\\')
          ++slashes;
        if (slashes % 2 == 0)
          return at;
      }
      --at;
    }
    // Byte 0 is not tested in the loop: when the search gets this far, the string begins the text.
    return at;
  }

  // The number that ends at `end`, or one byte before it: the parser
  // takes the byte after a number to see that it has ended.
  std::string_view number_before(std::size_t end) const {
    const auto in_number = [&](std::size_t at) {
      return std::string_view("0123456789+-.eE").find(text_[at]) !=
             std::string_view::npos;
    };
    // With "12," taken up to the comma, `end` drops from 3 to 2 and the number is bytes 0 and 1. A
    // number that ends the text has no byte after it, and `end` stays.
    if (end > 0 && !in_number(end - 1))
      --end;
    std::size_t at = end;
    while (at > 0 && in_number(at - 1))
      --at;
    return text_.substr(at, end - at);
  }

  // Where the next value goes, from the container it is in.
  slot next_slot() const {
    if (open_.empty())
      return slot::top;
    const container &c = open_.back();
    switch (c.held) {
    // In a list each value goes to the slot of the list's entries; in an object, further down, to
    // where its last key said.
    case slot::palettes:
      return slot::palette;
    case slot::sprites:
      return slot::sprite;
    case slot::blocks:
      return slot::block;
    case slot::pointers:
      return slot::pointer;
    case slot::top:
    case slot::image:
    case slot::sprite:
    case slot::block:
    case slot::pointer:
      return c.next;
    default:
      return slot::ignored;
    }
  }

  // The scalar of the slot `at`, or nullptr where nothing is kept.
  scalar *scalar_at(slot at) {
    catalogue_read &r = read;
    // These slots come only from keys of the top object and of "image", each of which has one
    // scalar, so the container need not be looked at.
    switch (at) {
    case slot::format:
      return &r.format;
    case slot::version:
      return &r.version;
    case slot::name:
      return &r.name;
    case slot::copier_header:
      return &r.copier_header;
    case slot::mapping:
      return &r.mapping;
    case slot::image_size:
      return &r.image_size;
    case slot::image_crc32:
      return &r.image_crc32;
    default:
      break;
    }
    if (open_.empty())
      return nullptr;
    // The innermost container decides whose scalar it is, since blocks and sprites share the slot
    // rom_offset.
    if (open_.back().held == slot::block)
      return block_scalar(at);
    if (open_.back().held == slot::pointer)
      return pointer_scalar(at);
    // A sprite past the limit is held as `ignored`, so its keys end here and do not overwrite the
    // last sprite kept.
    if (r.sprites.entries.empty() || open_.back().held != slot::sprite)
      return nullptr;
    sprite_keys &s = r.sprites.entries.back();
    switch (at) {
    case slot::rom_offset:
      return &s.rom_offset;
    case slot::width_tiles:
      return &s.width_tiles;
    case slot::height_tiles:
      return &s.height_tiles;
    case slot::sprite_palette:
      return &s.palette;
    case slot::palette_offset:
      return &s.palette_offset;
    case slot::file:
      return &s.file;
    case slot::sprite_format:
      return &s.tile_format;
    case slot::stride_tiles:
      return &s.stride_tiles;
    case slot::sprite_block:
      return &s.block;
    case slot::block_offset:
      return &s.block_offset;
    default:
      return nullptr;
    }
  }

  // The scalar of slot `at` in the block being read (held, so there is one).
  scalar *block_scalar(slot at) {
    block_keys &b = read.blocks.entries.back();
    switch (at) {
    case slot::rom_offset:
      return &b.rom_offset;
    case slot::compression:
      return &b.compression;
    case slot::room:
      return &b.room;
    default:
      return nullptr;
    }
  }

  // A pointer is held only when it and its block were both kept, so neither call of back() meets
  // an empty list.
  scalar *pointer_scalar(slot at) {
    pointer_keys &p = read.blocks.entries.back().pointers.entries.back();
    switch (at) {
    case slot::at:
      return &p.at;
    case slot::low:
      return &p.low;
    case slot::high:
      return &p.high;
    case slot::bank:
      return &p.bank;
    case slot::form:
      return &p.form;
    default:
      return nullptr;
    }
  }

  // Keeps value `s` where it goes; a list or an object only by its type.
  bool put(scalar s) {
    const slot at = next_slot();
    switch (at) {
    case slot::top:
      read.top = s.type;
      break;
    case slot::image:
      read.image = s.type;
      break;
    case slot::palettes:
      read.palettes.type = s.type;
      break;
    case slot::sprites:
      read.sprites.type = s.type;
      break;
    case slot::palette:
      // The count rises for each entry, but only those up to the limit are stored, so an overlong
      // list costs no memory beyond it.
      if (++read.palettes.count <=
          static_cast<std::size_t>(largest_catalogue_palettes))
        read.palettes.entries.push_back(std::move(s));
      break;
    case slot::sprite:
      if (++read.sprites.count <=
          static_cast<std::size_t>(largest_catalogue_sprites)) {
        // An entry is made whatever the value's type, so indices match the list's and a wrong one
        // can be refused by its number.
        read.sprites.entries.emplace_back();
        read.sprites.entries.back().type = s.type;
      }
      break;
    case slot::blocks:
      read.blocks.type = s.type;
      break;
    case slot::block:
      if (++read.blocks.count <= largest_catalogue_blocks) {
        read.blocks.entries.emplace_back();
        read.blocks.entries.back().type = s.type;
      }
      break;
    case slot::pointers:
      read.blocks.entries.back().pointers.type = s.type;
      break;
    case slot::pointer: {
      list_read<pointer_keys> &pointers = read.blocks.entries.back().pointers;
      if (++pointers.count <= largest_block_pointers) {
        pointers.entries.emplace_back();
        pointers.entries.back().type = s.type;
      }
      break;
    }
    default:
      // No scalar means that the catalogue does not read the value. It is dropped and the parse
      // goes on.
      if (scalar *kept = scalar_at(at))
        *kept = std::move(s);
    }
    return true;
  }

  bool open(json_type type) {
    // Counts ignored containers too, so nesting under an unknown key is limited as well.
    if (open_.size() >= deepest_catalogue)
      return stop(position_in(text_, state_.taken > 0 ? state_.taken - 1 : 0) +
                  ": nested deeper than " + std::to_string(deepest_catalogue) +
                  " levels");
    // Asked before the new container is pushed: afterwards next_slot would speak of a value inside
    // it.
    const slot at = next_slot();
    // Must come before `held` is chosen, because put raises the counts tested below. The entry
    // that reaches the limit is still held; the one after it is not.
    if (!put(scalar_of(type)))
      return false;
    // Stays `ignored` where the type does not suit the slot, such as a list given for "image". put
    // has noted the wrong type, so the second stage can refuse it.
    slot held = slot::ignored;
    if (type == json_type::object &&
        (at == slot::top || at == slot::image ||
         (at == slot::sprite &&
          read.sprites.count <=
              static_cast<std::size_t>(largest_catalogue_sprites)) ||
         (at == slot::block && read.blocks.count <= largest_catalogue_blocks) ||
         (at == slot::pointer &&
          read.blocks.entries.back().pointers.count <= largest_block_pointers)))
      held = at;
    if (type == json_type::array &&
        (at == slot::palettes || at == slot::sprites || at == slot::blocks ||
         at == slot::pointers))
      held = at;
    open_.push_back({held, slot::ignored, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }
};

// 512 gives "0x200", a form read_hex reads back. The 24 bytes hold the prefix, the sixteen digits
// of a 64-bit long and the ending zero.
std::string hex(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

// A block's pointers, each with its form's keys.
nlohmann::ordered_json pointers_json(const std::vector<block_pointer> &list) {
  using ordered = nlohmann::ordered_json;
  // Starts as an array, so each pointer is added as one object. A form is written with just the
  // keys that read_pointer asks for, since refuse_other_keys would refuse the rest.
  ordered pointers = ordered::array();
  for (const block_pointer &p : list) {
    if (p.form == pointer_form::split)
      pointers.push_back({{"low", hex(p.low)},
                          {"high", hex(p.high)},
                          {"bank", hex(p.bank)},
                          {"form", "split"}});
    else
      pointers.push_back(
          {{"at", hex(p.at)},
           {"form", p.form == pointer_form::long_address ? "long" : "short"}});
  }
  return pointers;
}

// The block's line, relocate's note `relocation` last when there is one.
nlohmann::ordered_json block_json(const packed_block &block,
                                  const std::string &relocation) {
  using ordered = nlohmann::ordered_json;
  // Unset parts are left out, not written as null, which read_block would refuse. `room` is a
  // plain number while offsets are hex strings; read_count takes both.
  ordered b = ordered::object();
  if (block.rom_offset)
    b["rom_offset"] = hex(*block.rom_offset);
  b["compression"] = compression_name(block.format);
  if (block.room)
    b["room"] = *block.room;
  if (!block.pointers.empty())
    b["pointers"] = pointers_json(block.pointers);
  if (!relocation.empty())
    b["relocation"] = relocation;
  return b;
}

} // namespace

bool parse_catalogue(std::string_view text, catalogue &out,
                     std::string &error) {
  // Emptied here and again on a refusal, so the caller gets either a whole catalogue or an empty
  // one.
  out = catalogue{};
  reading state;
  catalogue_reader reader(text, state);
  const counted_pointer first{text.data(), &state};
  const counted_pointer last{text.data() + text.size(), &state};
  const bool parsed = json::sax_parse(first, last, &reader);
  // A value alone that is too long ends the text where it is cut, which
  // may still parse.
  if (parsed && state.too_long)
    reader.stop_too_long();
  if (!parsed || state.too_long) {
    error = reader.error;
    return false;
  }
  try {
    catalogue_read &read = reader.read;
    if (read.top != json_type::object) {
      refuse("", kind_of(read.top) + ", not a catalogue (a JSON object)");
    }
    // "format" marks a catalogue, and "copier_header" without it an atlas. A text with both is
    // read as a catalogue, and its copier_header is not looked at.
    if (read.format.type != json_type::missing)
      read_catalogue_format(read, out);
    else if (read.copier_header.type != json_type::missing)
      read_atlas(read, out);
    else
      refuse("", "not a tilepeek catalogue: no key \"format\"");
  } catch (const bad_catalogue &e) {
    out = catalogue{};
    error = e.why;
    return false;
  }
  return true;
}

// `out` is set by parse_catalogue alone: a file that cannot be read, or is too large, leaves it as
// it was, while a refused text leaves it empty. `bytes` may go at the end, since the catalogue
// holds its own strings.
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
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()),
                              bytes.size());
  if (!parse_catalogue(text, out, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// Gives each address set aside its offset, by the owner's index: the sprite's if that is 0 or
// more, else the block's, else the palette's. A text that gave no addresses has nothing to do
// here.
bool resolve_catalogue_addresses(catalogue &entries, const image_layout &layout,
                                 std::string &error) {
  for (const catalogue_address &a : entries.addresses) {
    long offset = 0;
    const address_fault fault = layout.offset_of_address(a.address, offset);
    if (fault != address_fault::none) {
      error = (a.sprite >= 0
                   ? key_place(sprite_place(static_cast<std::size_t>(a.sprite)),
                               "rom_offset")
               : a.block >= 0
                   ? key_place(block_place(static_cast<std::size_t>(a.block)),
                               "rom_offset")
                   : "palette " + std::to_string(a.palette) + ": ") +
              describe_address_fault(fault, a.address, layout.mapping.kind);
      return false;
    }
    if (a.sprite >= 0)
      entries.sprites[static_cast<std::size_t>(a.sprite)].rom_offset =
          static_cast<uint32_t>(offset);
    else if (a.block >= 0)
      entries.blocks[static_cast<std::size_t>(a.block)].rom_offset = offset;
    else
      entries.palettes[static_cast<std::size_t>(a.palette)] = offset;
  }
  // Cleared once all are stored, so a second call changes nothing. After a failure the list is
  // kept whole, though offsets before the failing one are already in place.
  entries.addresses.clear();
  return true;
}

// Addresses still set aside in `entries` are not looked at here, so they must be resolved first: a
// place that waits for one would be written as 0x0. The ordered JSON type keeps keys in the order
// they are set below.
std::string format_catalogue(const catalogue &entries,
                             const std::vector<sprite_note> &notes,
                             const image_layout &layout,
                             const std::vector<std::string> &block_notes) {
  using ordered = nlohmann::ordered_json;
  // Writes each value on a single line. The `replace` handler puts a replacement character where a
  // string is not valid UTF-8; the default handler would throw.
  const auto dump = [](const ordered &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // The outer braces and lists are put together by hand, so that each block and each sprite gets
  // one line. The commas are therefore set by hand too.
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
  if (entries.mapping)
    text += "  \"mapping\": " + dump(mapping_name(*entries.mapping)) + ",\n";
  ordered palettes = ordered::array();
  for (const long offset : entries.palettes)
    palettes.push_back(hex(offset));
  text += "  \"palettes\": " + dump(palettes) + ",\n";
  if (!entries.blocks.empty()) {
    text += "  \"blocks\": [\n";
    // block_notes may be shorter than the blocks, or empty; a block without a note gets an empty
    // one, which block_json leaves out. The last line takes no comma, as JSON allows none there.
    for (std::size_t b = 0; b < entries.blocks.size(); ++b)
      text += "    " +
              dump(block_json(entries.blocks[b],
                              b < block_notes.size() ? block_notes[b] : "")) +
              (b + 1 < entries.blocks.size() ? ",\n" : "\n");
    text += "  ],\n";
  }
  text += "  \"sprites\": [\n";
  for (std::size_t n = 0; n < entries.sprites.size(); ++n) {
    const sprite_entry &e = entries.sprites[n];
    ordered s = ordered::object();
    // Writes either the block's two keys or the rom_offset, as read_sprite_place refuses a sprite
    // that has both.
    if (e.in_block()) {
      s["block"] = e.block;
      s["block_offset"] = hex(e.block_offset);
    } else {
      s["rom_offset"] = hex(e.rom_offset);
      // For people to read: the key is not among known_keys, so changing it by hand has no effect.
      // It is left out where the layout gives the offset no address.
      if (const auto address = layout.snes_address(e.rom_offset))
        s["snes_address"] = format_snes_address(*address);
    }
    s["width_tiles"] = e.width_tiles;
    s["height_tiles"] = e.height_tiles;
    s["palette"] = e.palette;
    s["format"] = facts_of(e.format).name;
    // The format and the stride are written for each sprite, even where the text it came from left
    // them out.
    s["stride_tiles"] = sprite_stride(e);
    // `notes` may be shorter than the sprites. Without a relocation text the other places are not
    // written either.
    if (n < notes.size() && !notes[n].relocation.empty()) {
      s["relocation"] = notes[n].relocation;
      if (!notes[n].also_at.empty()) {
        ordered others = ordered::array();
        for (const long at : notes[n].also_at)
          others.push_back(hex(at));
        s["also_at"] = others;
      }
      // Written only when there are more places than also_at lists, so a missing count means that
      // the list is complete.
      if (notes[n].also_at_count > static_cast<long>(notes[n].also_at.size()))
        s["also_at_count"] = notes[n].also_at_count;
    }
    text += "    " + dump(s) + (n + 1 < entries.sprites.size() ? ",\n" : "\n");
  }
  text += "  ]\n}\n";
  return text;
}

} // namespace tilepeek
