// Catalogue text read as untrusted input: what a value is, told by value
// as JSON Schema tells it; the limits, checked while the text is read;
// every refusal one printable line; the atlas's file names; and every
// catalogue read writing out to one that reads back the same.
#include "files/catalogue_file.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "rom/catalogue.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// `top` goes in as raw JSON between the version and the palettes, so a non-empty one must end in
// ", ". The pieces around it fix the columns the refusals below expect: `top` starts at column 48,
// and with `top` empty the sprite starts at column 83 and the value of its leading "rom_offset" at
// column 98. Changing a space here moves those numbers.
std::string catalogue_with(const std::string &sprite,
                           const std::string &top = "") {
  return R"({"format": "tilepeek-catalogue", "version": 1, )" + top +
         R"("palettes": ["0x200"], "sprites": [)" + sprite + "]}";
}

// A sprite of 2x3 tiles at 0x400 on palette 0, `key` given `value`.
std::string sprite_with(const std::string &key, const std::string &value) {
  // The key must be one of the four written here. For another, find gives npos and the last substr
  // throws std::out_of_range, so a misspelt key stops the test program instead of testing the
  // unchanged sprite.
  std::string s = R"({"rom_offset": "0x400", "width_tiles": 2, )"
                  R"("height_tiles": 3, "palette": 0})";
  const std::size_t at = s.find("\"" + key + "\"");
  // The value is taken to end at the first comma or brace after the key, which holds because none
  // of the default values contains either. The last key, "palette", ends at the brace.
  const std::size_t colon = s.find(':', at), end = s.find_first_of(",}", at);
  // colon + 2 keeps the colon and the space after it. `value` is JSON text, so a string brings its
  // own quotes: "width_tiles" with 2.0 gives `"width_tiles": 2.0, "height_tiles": 3`, and
  // "rom_offset" with a bare 1e3 turns the default string into a number.
  return s.substr(0, colon + 2) + value + s.substr(end);
}

// An atlas of two sprites of 1x1 tile on one palette, at file offsets
// `first` and `second`, each with the "file" given (JSON text, or none).
std::string atlas_with(bool header, const std::string &first,
                       const std::string &second,
                       const std::string &first_file = "",
                       const std::string &second_file = "") {
  // An empty `file` leaves the key out altogether, while an empty name is passed as the two quote
  // characters. Both sprites say "palette": 3 and "palette_offset": 4096, yet the tests below
  // expect a single palette, at index 0: the reader goes by the offset and numbers the palettes
  // itself.
  const auto sprite = [](const std::string &offset, const std::string &file) {
    return R"({"rom_offset": )" + offset +
           R"(, "width_tiles": 1, "height_tiles": 1, "palette": 3, )"
           R"("palette_offset": 4096)" +
           (file.empty() ? "" : ", \"file\": " + file) + "}";
  };
  // With the header flag false the offsets count from the first byte after a copier header, so the
  // reader adds 512: -256 becomes 0x100, and 4294966783 (0xFFFFFDFF) becomes 0xFFFFFFFF, the last
  // offset accepted. One more would no longer fit 32 bits.
  return std::string(R"({"copier_header": )") + (header ? "true" : "false") +
         R"(, "sprites": [)" + sprite(first, first_file) + ", " +
         sprite(second, second_file) + "]}";
}

// The 2x3 sprite at 0x400 with `extra` keys after its own.
std::string sprite_plus(const std::string &extra) {
  // The width of 2 matters to the rows that use this: it is the smallest stride allowed and the
  // stride taken when `extra` gives none.
  return R"({"rom_offset": "0x400", "width_tiles": 2, "height_tiles": 3, )"
         R"("palette": 0)" +
         (extra.empty() ? "" : ", " + extra) + "}";
}

// The document's own object is level 1, so 7 brackets inside it make the 8 levels allowed and the
// eighth is refused. With 90000 levels after `{"format": `, the first bracket is at column 12 and
// the refused one at 19. When `open` is `{"a":`, 5 characters wide, it is 13 + 7 * 5 = 48. The
// innermost of those objects has no value and is not valid JSON, but the reader stops long before
// it.
std::string nested(const std::string &open, int levels, const char *close) {
  std::string text;
  for (int i = 0; i < levels; ++i)
    text += open;
  for (int i = 0; i < levels; ++i)
    text += close;
  return text;
}

// A row shared by two tables, the general one and the one for blocks. Sizes in `text` are picked
// to reach a particular check: 60000 characters stay under 64 KiB, so the value is read and then
// refused as a hex number, while 1 << 20 characters are refused during reading, at the column
// where the value starts.
struct refused_case {
  // Becomes part of the test's name, so it may hold letters, digits and underscores alone and must
  // be unique within its table; googletest rejects the instantiation otherwise.
  const char *name;
  std::string text;
  std::string says; // the whole line
};

// clang-format off
const refused_case refused_cases[] = {
    // Nesting: counted as it is read, never built; the place of the
    // ninth level's bracket.
    {"deep_format",        R"({"format": )" + nested("[", 90000, "]") + "}",                  "line 1, column 19: nested deeper than 8 levels"},
    {"deep_version",       R"({"version": )" + nested("{\"a\":", 90000, "}") + "}",           "line 1, column 48: nested deeper than 8 levels"},
    // Values quoted as written, cut to 32 characters, escapes kept.
    {"long_hex",           catalogue_with(sprite_with("rom_offset", "\"" + std::string(60000, 'g') + "\"")), "sprite 0: key \"rom_offset\": \"" + std::string(32, 'g') + "\u2026\" is not a hex number such as \"0x110200\""},
    {"controls_quoted",    catalogue_with(sprite_with("rom_offset", R"("\n\u001b[31m\u0000")")), R"(sprite 0: key "rom_offset": "\n\u001b[31m\u0000" is not a hex number such as "0x110200")"},
    {"format_quoted",      R"({"format": "tilepeek\u001b]0;x\u0007", "version": 1})",        R"(key "format": "tilepeek\u001b]0;x\u0007" is not "tilepeek-catalogue")"},
    {"format_list",        R"({"format": [1, [2, [3]]], "version": 1})",                      R"(key "format": an array is not "tilepeek-catalogue")"},
    {"version_object",     R"({"format": "tilepeek-catalogue", "version": {"v": 1}})",        "key \"version\": an object is not a version this tilepeek knows (1)"},
    {"long_number",        catalogue_with(sprite_with("width_tiles", "1" + std::string(100, '0'))), "sprite 0: key \"width_tiles\": 1" + std::string(31, '0') + "\u2026 is outside 1 to 8"},
    {"value_over_64_kib",  catalogue_with(sprite_with("rom_offset", "\"" + std::string(1 << 20, 'a') + "\"")), "line 1, column 98: a value of over 64 KiB"},
    {"number_over_64_kib", catalogue_with("", "\"x\": 1" + std::string(70000, '0') + ", "),   "line 1, column 53: a value of over 64 KiB"},
    {"number_alone",       "1" + std::string(70000, '0'),                                      "line 1, column 1: a value of over 64 KiB"},
    // Numbers by value.
    {"two_to_63",          catalogue_with(sprite_with("width_tiles", "9223372036854775808")),  "sprite 0: key \"width_tiles\": 9223372036854775808 is outside 1 to 8"},
    {"two_to_64_less_1",   catalogue_with(sprite_with("width_tiles", "18446744073709551615")), "sprite 0: key \"width_tiles\": 18446744073709551615 is outside 1 to 8"},
    {"two_to_64",          catalogue_with(sprite_with("width_tiles", "18446744073709551616")), "sprite 0: key \"width_tiles\": 18446744073709551616 is outside 1 to 8"},
    {"thousand_as_1e3",    catalogue_with(sprite_with("height_tiles", "1e3")),                 "sprite 0: key \"height_tiles\": 1e3 is outside 1 to 10"},
    {"fraction",           catalogue_with(sprite_with("height_tiles", "2.5")),                 "sprite 0: key \"height_tiles\": not a whole number"},
    {"negative_fraction",  catalogue_with(sprite_with("rom_offset", "-1e20")),                 "sprite 0: key \"rom_offset\": a negative number"},
    {"hex_over_2_to_53",   catalogue_with(sprite_with("rom_offset", "\"0x00020000000000001\"")), "sprite 0: key \"rom_offset\": a number over 2^53"},
    {"float_over_2_to_53", catalogue_with(sprite_with("rom_offset", "1e17")),                  "sprite 0: key \"rom_offset\": a number over 2^53"},
    {"past_a_double",      catalogue_with(sprite_with("rom_offset", "1e400")),                 "line 1, column 98: a number too large for JSON"},
    // Keys once an object, wherever the object is.
    {"text_after_it",     catalogue_with(sprite_with("palette", "0")) + "x",                   "line 1, column 159: not JSON"},
    {"duplicate_top",      R"({"format": "tilepeek-catalogue", "version": 1,
 "sprites": [], "palettes": ["0x200"], "sprites": [{}]})",                                   "line 2, column 40: key \"sprites\" appears twice in one object"},
    {"duplicate_in_sprite", catalogue_with(R"({"rom_offset": 1, "rom_offset": 2})"),          "line 1, column 101: key \"rom_offset\" appears twice in one object"},
    {"duplicate_escaped",  catalogue_with("", R"("x": {"a\"": 1, "a\u0022": 2}, )"),           R"(line 1, column 64: key "a\u0022" appears twice in one object)"},
    {"too_many_keys",      catalogue_with("", "\"x\": {" + [] { std::string k; for (int i = 0; i <= 1024; ++i) k += (i ? ", \"" : "\"") + std::to_string(i) + "\": 0"; return k; }() + "}, "), "line 1, column 10208: an object of more than 1024 keys"},
    // Atlas offsets out of range after the copier header's shift.
    {"atlas_wraps",        atlas_with(false, "4294967295", "4096"),                            "sprite 0: key \"rom_offset\": an offset past 0xFFFFFDFF, which with the copier header is past 0xFFFFFFFF, beyond any image"},
    {"atlas_hex_wraps",    atlas_with(false, "\"0xFFFFFE00\"", "4096"),                        "sprite 0: key \"rom_offset\": an offset past 0xFFFFFDFF, which with the copier header is past 0xFFFFFFFF, beyond any image"},
    {"atlas_before_header",atlas_with(false, "0", "-513"),                                     "sprite 1: key \"rom_offset\": -513 lies before the copier header's first byte, -512 in an image without it"},
    {"atlas_negative",     atlas_with(true, "0", "-1"),                                        "sprite 1: key \"rom_offset\": a negative number"},
    // File names: one a sprite, or none; plain; each once.
    {"file_then_none",     atlas_with(true, "0", "32", R"("0000.png")", ""),                      "sprite 1: missing key \"file\""},
    {"none_then_file",     atlas_with(true, "0", "32", "", R"("0001.png")"),                      "sprite 1: key \"file\": sprite 0 names no file; every sprite names its file, or none does"},
    {"file_twice",         atlas_with(true, "0", "32", R"("a.png")", R"("a.png")"),                  "sprite 1: key \"file\": \"a.png\" is named by sprite 0 too"},
    {"file_in_parent",     atlas_with(true, "0", "32", R"("a.png")", R"("../a.png")"),               "sprite 1: key \"file\": \"../a.png\" is not a plain file name"},
    {"file_dot_dot",       atlas_with(true, "0", "32", R"("..")", R"("a.png")"),                     "sprite 0: key \"file\": \"..\" is not a plain file name"},
    {"file_empty",         atlas_with(true, "0", "32", R"("")", R"("a.png")"),                       "sprite 0: key \"file\": \"\" is not a plain file name"},
    {"file_nul",           atlas_with(true, "0", "32", R"("a.png")", R"("b\u0000.png")"),            "sprite 1: key \"file\": \"b\\u0000.png\" is not a plain file name"},
    {"file_number",        atlas_with(true, "0", "32", "7", R"("a.png")"),                        "sprite 0: key \"file\": a number, not a string"},
    // Addresses and the mapping.
    {"address_cut_short",  catalogue_with(sprite_with("rom_offset", R"("$A2:82")")),            R"(sprite 0: key "rom_offset": "$A2:82" is not an SNES address such as "$A2:8200" or "$A28200")"},
    {"palette_address_bad", R"({"format": "tilepeek-catalogue", "version": 1, "palettes": ["$G0:8000"], "sprites": [{}]})", R"(palette 0: "$G0:8000" is not an SNES address such as "$A2:8200" or "$A28200")"},
    {"mapping_unknown",    catalogue_with(sprite_with("palette", "0"), R"("mapping": "mode20", )"), R"(key "mapping": "mode20" is not lorom, hirom, exlorom, exhirom or none)"},
    {"mapping_number",     catalogue_with(sprite_with("palette", "0"), R"("mapping": 1, )"),       R"(key "mapping": a number, not a string)"},
    // Tile formats by name, strides from the sprite's width to 256.
    {"format_unknown",     catalogue_with(R"({"rom_offset": 1, "width_tiles": 1, "height_tiles": 1, "palette": 0}, )" + sprite_plus(R"("format": "5bpp")")), "sprite 1: key \"format\": \"5bpp\" is not a tile format (\"2bpp\", \"3bpp\", \"4bpp\", \"8bpp\" or \"mode7\")"},
    {"format_upper_case",  catalogue_with(sprite_plus(R"("format": "MODE7")")),              "sprite 0: key \"format\": \"MODE7\" is not a tile format (\"2bpp\", \"3bpp\", \"4bpp\", \"8bpp\" or \"mode7\")"},
    {"format_number",      catalogue_with(sprite_plus(R"("format": 4)")),                   "sprite 0: key \"format\": a number, not a string"},
    {"stride_below_width", catalogue_with(sprite_plus(R"("stride_tiles": 1)")),             "sprite 0: key \"stride_tiles\": 1 is outside 2 to 256"},
    {"stride_over_256",    catalogue_with(sprite_plus(R"("stride_tiles": 257)")),           "sprite 0: key \"stride_tiles\": 257 is outside 2 to 256"},
    {"stride_fraction",    catalogue_with(sprite_plus(R"("stride_tiles": 16.5)")),          "sprite 0: key \"stride_tiles\": not a whole number"},
    {"stride_string",      catalogue_with(sprite_plus(R"("stride_tiles": "16")")),          "sprite 0: key \"stride_tiles\": a string, not a number"},
};
// clang-format on

class refused_catalogue : public testing::TestWithParam<refused_case> {};

// Runs once for each row of both tables. The parse must fail, give exactly the row's line, and
// leave nothing in the catalogue it was handed.
TEST_P(refused_catalogue, says_so_in_one_printable_line) {
  catalogue read;
  // Put there so that the last check means something: a refusal has to clear what the caller's
  // catalogue held before, not just leave a fresh one empty.
  read.name = "left over";
  std::string error;
  ASSERT_FALSE(parse_catalogue(GetParam().text, read, error));
  EXPECT_EQ(error, GetParam().says);
  // The cast is needed where char is signed: the bytes of the ellipsis that marks a cut value are
  // above 0x7F, would be negative, and would count as below 0x20.
  EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  })) << error;
  // The bound is in bytes and does not grow with the input, which in one row is over a megabyte: a
  // quoted value is cut to 32 characters, and a syntax or size refusal gives a place instead of
  // the text.
  EXPECT_LT(error.size(), 200u);
  EXPECT_TRUE(read.name.empty() && read.sprites.empty());
}

// `rows` is the prefix that tells this instantiation from `blocks` further down, which runs the
// same test body over another table. Two instantiations of one suite need different prefixes.
INSTANTIATE_TEST_SUITE_P(rows, refused_catalogue,
                         testing::ValuesIn(refused_cases),
                         [](const auto &row) { return row.param.name; });

// Each row is a text that must be accepted, with what sprite 0 must hold afterwards. The numbers
// are compared by value, so 2.0 is 2, 1e3 is 1000, -0 is 0, and a hex string with a hundred
// leading zeros before 400 is still 0x400: the limit is on the value, not on the count of digits.
struct read_case {
  const char *name;
  std::string text;
  // The offset after any copier header shift, so an atlas row that gives -256 expects 0x100 here.
  long rom_offset; // sprite 0's
  int width_tiles, palette;
};

// clang-format off
const read_case read_cases[] = {
    {"eight_levels",      catalogue_with(sprite_with("palette", "0"), "\"x\": " + nested("[", 7, "]") + ", "), 0x400, 2, 0},
    {"two_point_zero",    catalogue_with(sprite_with("width_tiles", "2.0")),          0x400, 2, 0},
    {"thousand_as_1e3",   catalogue_with(sprite_with("rom_offset", "1e3")),           1000,  2, 0},
    {"minus_zero_offset", catalogue_with(sprite_with("rom_offset", "-0")),            0,     2, 0},
    {"minus_zero_float",  catalogue_with(sprite_with("rom_offset", "-0.0")),          0,     2, 0},
    {"minus_zero_palette",catalogue_with(sprite_with("palette", "-0")),               0x400, 2, 0},
    {"leading_zeros",     catalogue_with(sprite_with("rom_offset", "\"0x0000000000000001\"")), 1, 2, 0},
    {"many_zeros",        catalogue_with(sprite_with("rom_offset", "\"0x" + std::string(100, '0') + "400\"")), 0x400, 2, 0},
    {"two_to_53",         catalogue_with(sprite_with("rom_offset", "\"0xFFFFFFFF\"")), 0xFFFFFFFFL, 2, 0},
    {"version_1_0",       R"({"format": "tilepeek-catalogue", "version": 1.0, "palettes": [512], "sprites": [{"rom_offset": 64, "width_tiles": 8, "height_tiles": 10, "palette": 0}]})", 64, 8, 0},
    {"long_unknown",      catalogue_with(sprite_with("palette", "0"), "\"x\": \"" + std::string(60000, 'a') + "\", "), 0x400, 2, 0},
    {"atlas_at_0x100",    atlas_with(false, "-256", "-512"),                          0x100, 1, 0},
    {"atlas_at_the_end",  atlas_with(false, "4294966783", "0"),                       0xFFFFFFFFL, 1, 0},
};
// clang-format on

class read_catalogue : public testing::TestWithParam<read_case> {};

// Reads a text, writes the result and reads that again. An atlas row comes back out in the
// catalogue's own form, with offsets already shifted, so the second read must not shift them a
// second time.
TEST_P(read_catalogue, reads_by_value_and_writes_what_reads_back) {
  catalogue read;
  std::string error;
  ASSERT_TRUE(parse_catalogue(GetParam().text, read, error)) << error;
  // An ASSERT, not an EXPECT, because the lines below index sprite 0 and would read past an empty
  // vector.
  ASSERT_GE(read.count(), 1);
  EXPECT_EQ(read.sprites[0].rom_offset,
            static_cast<uint32_t>(GetParam().rom_offset));
  EXPECT_EQ(read.sprites[0].width_tiles, GetParam().width_tiles);
  EXPECT_EQ(read.sprites[0].palette, GetParam().palette);
  // A separate catalogue, so that a field the writer drops shows up as a difference instead of
  // surviving from the first read.
  catalogue again;
  ASSERT_TRUE(parse_catalogue(format_catalogue(read), again, error)) << error;
  EXPECT_EQ(again.palettes, read.palettes);
  // Must stop the test on a mismatch: the loop dereferences what find returns for each n in both
  // catalogues.
  ASSERT_EQ(again.count(), read.count());
  for (int n = 0; n < read.count(); ++n)
    EXPECT_EQ(again.find(n)->rom_offset, read.find(n)->rom_offset) << n;
}

INSTANTIATE_TEST_SUITE_P(rows, read_catalogue, testing::ValuesIn(read_cases),
                         [](const auto &row) { return row.param.name; });

// Six sprites of 2x3 tiles that differ in format and stride alone, two of them with no format and
// four with no stride of at least one kind of default: a missing format is 4bpp, a missing stride
// is the sprite's width.
TEST(catalogue_formats, each_sprite_keeps_its_format_and_stride) {
  const std::string text = catalogue_with(
      sprite_plus(R"("format": "2bpp")") + ", " +
      sprite_plus(R"("format": "mode7", "stride_tiles": 16)") + ", " +
      sprite_plus(R"("stride_tiles": 256)") + ", " + sprite_plus("") + ", " +
      sprite_plus(R"("format": "3bpp", "stride_tiles": 2)") + ", " +
      sprite_plus(R"("format": "8bpp")"));
  catalogue read;
  std::string error;
  ASSERT_TRUE(parse_catalogue(text, read, error)) << error;
  // The three arrays run parallel to the sprites in `text`; a sprite added there needs an entry in
  // each, and the count below raised.
  const tile_format formats[] = {tile_format::bpp2, tile_format::mode7,
                                 tile_format::bpp4, tile_format::bpp4,
                                 tile_format::bpp3, tile_format::bpp8};
  // The third and fourth sprites are both 4bpp and differ here: 256 is the largest stride
  // accepted, and the 2 after it comes from the width.
  const int strides[] = {2, 16, 256, 2, 2, 2};
  // 2x3 tiles: from the first byte to the end of the last tile.
  const long spans[] = {
      16 * 6, 64 * (16 * 2 + 2), 32 * (256 * 2 + 2), 32 * 6, 24 * 6, 64 * 6};
  ASSERT_EQ(read.count(), 6);
  catalogue again;
  ASSERT_TRUE(parse_catalogue(format_catalogue(read), again, error)) << error;
  for (std::size_t n = 0; n < 6; ++n) {
    // The same checks on the first reading and on the one that went through the writer, so a
    // default filled in by the reader must mean the same once it is written out.
    for (const catalogue *c : {&read, &again}) {
      EXPECT_EQ(c->sprites[n].format, formats[n]) << n;
      EXPECT_EQ(sprite_stride(c->sprites[n]), strides[n]) << n;
      // The span is the bytes of a tile times stride * (height - 1) + width, since the last row
      // ends with the sprite and not with the stride. For mode7 with stride 16 that is 64 * (16 *
      // 2 + 2) = 2176 bytes; with stride equal to width it is simply 6 tiles.
      EXPECT_EQ(sprite_byte_count(c->sprites[n]), spans[n]) << n;
    }
  }
  const std::string written = format_catalogue(read);
  // The closing brace in the searched text also fixes that nothing follows the stride when the
  // sprite has no note.
  EXPECT_NE(written.find(R"("palette":0,"format":"mode7","stride_tiles":16})"),
            std::string::npos)
      << written;
  // This is the sprite that gave neither key: the writer spells both defaults out. The brace after
  // the 2 matters, for without it the text would also match the start of the stride 256 of the
  // sprite before it.
  EXPECT_NE(written.find(R"("palette":0,"format":"4bpp","stride_tiles":2})"),
            std::string::npos)
      << written;
}

// The file names are kept in `files`, one for each sprite and in sprite order, or the list is
// empty.
TEST(atlas_files, are_each_sprites_file_in_order_and_none_elsewhere) {
  catalogue read;
  std::string error;
  ASSERT_TRUE(parse_catalogue(
      atlas_with(false, "-256", "0", R"("0007.png")", R"("b\u00e9.png")"), read,
      error))
      << error;
  EXPECT_EQ(read.files,
            (std::vector<std::string>{"0007.png", "b\xC3\xA9.png"}));
  EXPECT_EQ(read.sprites[0].rom_offset, 0x100u);
  EXPECT_EQ(read.sprites[1].rom_offset, 0x200u);
  // The palette offset gets the same 512 as the sprites. Both sprites name 4096, and one entry is
  // left of the two.
  EXPECT_EQ(read.palettes, (std::vector<long>{4096 + 512}));
  // Reads into the catalogue that still holds the two names, so the empty list shows that a
  // successful read replaces the earlier names too.
  ASSERT_TRUE(parse_catalogue(atlas_with(true, "0", "32"), read, error));
  EXPECT_TRUE(read.files.empty());
  ASSERT_TRUE(parse_catalogue(catalogue_with(sprite_with("palette", "0")), read,
                              error));
  EXPECT_TRUE(read.files.empty());
}

// The file written: every key in its place, offsets as hex strings, one
// sprite a line with its format and stride, relocate's notes beside their
// sprites.
TEST(format_catalogue, writes_the_file_and_reads_back_its_name_and_image) {
  catalogue entries;
  entries.name = "Two \"Sprites\"";
  // This flag, not the size or the CRC, decides whether the "image" key is written. Further down
  // it is turned off with both numbers still set, and the key must be gone.
  entries.names_image = true;
  entries.image_size = 0x8000;
  // The leading zeros are there on purpose: a CRC is written with all eight digits, "0x00c0ffee",
  // whereas offsets are written without padding.
  entries.image_crc32 = 0x00C0FFEE;
  entries.palettes = {0x30200, 0x1001};
  // Each entry is offset, width, height and palette index. Format and stride are left out, and the
  // text must still give them, as 4bpp and as the widths 2 and 8.
  entries.sprites = {{0x110200, 2, 3, 1}, {0x200, 8, 10, 0}};
  // Notes are matched to sprites by index. The first stays empty and adds no keys to its sprite.
  std::vector<sprite_note> notes(2);
  // The count of 5 is larger than the two offsets listed, so it has to be written from its own
  // field and not from the length of the list.
  notes[1] = {"ambiguous", {0x400, 0x600}, 5};
  const std::string text = format_catalogue(entries, notes);
  // Compared byte for byte, so a change of spacing, key order or letter case in the writer fails
  // here even when the result would read back the same.
  EXPECT_EQ(text, "{\n"
                  "  \"format\": \"tilepeek-catalogue\",\n"
                  "  \"version\": 1,\n"
                  "  \"name\": \"Two \\\"Sprites\\\"\",\n"
                  "  \"image\": {\"size\":32768,\"crc32\":\"0x00c0ffee\"},\n"
                  "  \"palettes\": [\"0x30200\",\"0x1001\"],\n"
                  "  \"sprites\": [\n"
                  "    {\"rom_offset\":\"0x110200\",\"width_tiles\":2,"
                  "\"height_tiles\":3,\"palette\":1,\"format\":\"4bpp\","
                  "\"stride_tiles\":2},\n"
                  "    {\"rom_offset\":\"0x200\",\"width_tiles\":8,"
                  "\"height_tiles\":10,\"palette\":0,\"format\":\"4bpp\","
                  "\"stride_tiles\":8,\"relocation\":\"ambiguous\","
                  "\"also_at\":[\"0x400\",\"0x600\"],\"also_at_count\":5}\n"
                  "  ]\n"
                  "}\n");
  catalogue read;
  std::string error;
  // The text holds the note's keys "relocation", "also_at" and "also_at_count", so this also needs
  // the reader to accept a sprite that carries them.
  ASSERT_TRUE(parse_catalogue(text, read, error)) << error;
  EXPECT_EQ(read.name, entries.name);
  EXPECT_TRUE(read.names_image);
  EXPECT_EQ(read.image_size, entries.image_size);
  EXPECT_EQ(read.image_crc32, entries.image_crc32);
  EXPECT_EQ(read.palettes, entries.palettes);
  ASSERT_EQ(read.count(), 2);
  EXPECT_EQ(read.sprites[1].rom_offset, 0x200u);
  EXPECT_EQ(read.sprites[1].height_tiles, 10);
  // Without name or image, neither key is written, and none is read.
  entries.name.clear();
  entries.names_image = false;
  // Written without the notes argument, which is why no "relocation" may appear.
  const std::string bare = format_catalogue(entries);
  EXPECT_EQ(bare.find("\"name\""), std::string::npos);
  EXPECT_EQ(bare.find("\"image\""), std::string::npos);
  EXPECT_EQ(bare.find("relocation"), std::string::npos);
  // `read` still holds the name and image of the first text, so the two checks that follow show
  // that keys absent from a file reset their fields.
  ASSERT_TRUE(parse_catalogue(bare, read, error)) << error;
  EXPECT_EQ(read.name, "");
  EXPECT_FALSE(read.names_image);
}

// A file read as the programs read one: its facts for the output checks,
// and every failure one line that starts with its name.
TEST(read_catalogue_file, names_the_file_in_every_failure) {
  const temp_dir dir;
  const std::string good = dir.file("good.json"), bad = dir.file("bad.json");
  const std::string text = catalogue_with(sprite_with("palette", "0"));
  write_file(good, std::vector<uint8_t>(text.begin(), text.end()));
  write_file(bad, {'{', '\n', '"'});
  catalogue read;
  std::string error;
  // The word `struct` is required: stat is also the name of the function called below, and that
  // name hides the type.
  struct stat facts {};
  ASSERT_TRUE(read_catalogue_file(good, read, error, &facts)) << error;
  struct stat st {};
  ASSERT_EQ(stat(good.c_str(), &st), 0);
  // The inode from a separate stat call must match, which ties the facts handed back to the very
  // file that was read. The calls in the loop leave this argument out.
  EXPECT_EQ(facts.st_ino, st.st_ino);
  EXPECT_EQ(read.sprites[0].rom_offset, 0x400u);
  struct row {
    std::string path, says;
  };
  // The first text is the system's own wording for a missing file. The last stops after the place,
  // so the reason that follows it is free to change.
  const row rows[] = {
      {dir.file("none.json"),
       dir.file("none.json") + ": No such file or directory"},
      {dir.path(), dir.path() + ": not a regular file"},
      {bad, bad + ": line 2, column 2: "},
  };
  for (const row &r : rows) {
    EXPECT_FALSE(read_catalogue_file(r.path, read, error));
    // rfind with position 0 can match at the start alone, so this is a test for "begins with".
    EXPECT_EQ(error.rfind(r.says, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

} // namespace

namespace {

// Sprite 0 at a FastROM address, sprite 1 at a slow one, palette 0 at
// the first ROM byte: read once the image's mapping is known.
const char addressed[] =
    R"({"format": "tilepeek-catalogue", "version": 1, "mapping": "lorom",)"
    R"( "palettes": ["$80:8000"], "sprites": [)"
    R"({"rom_offset": "$A2:8200", "width_tiles": 1, "height_tiles": 1, "palette": 0},)"
    R"({"rom_offset": "$7e8000", "width_tiles": 1, "height_tiles": 1, "palette": 0}]})";

} // namespace

// Follows addresses from text to offsets and back. Parsing leaves them pending in `addresses`;
// resolve_catalogue_addresses turns them into file offsets once a layout with a mapping is at
// hand; the writer, given that layout, puts the address next to the offset.
TEST(catalogue_addresses, are_read_under_the_mapping_and_written_beside) {
  catalogue read;
  std::string error;
  ASSERT_TRUE(parse_catalogue(addressed, read, error)) << error;
  ASSERT_EQ(read.mapping, mapping_kind::lorom);
  // One for the palette and one for each of the two sprites.
  ASSERT_EQ(read.addresses.size(), 3u);
  image_layout layout{false, 0x400200}; // 4 MiB behind a copier header
  // Bank 0x7E is RAM under lorom: refused, naming it.
  layout.mapping = chosen_mapping({}, {std::nullopt, read.mapping});
  // Resolving changes the catalogue it is given, so the refusal is tried on a copy and `read`
  // keeps its pending addresses for the later steps.
  catalogue refused = read;
  EXPECT_FALSE(resolve_catalogue_addresses(refused, layout, error));
  // The address is shown in one form whatever the file wrote: "$7e8000" comes out as $7E:8000.
  EXPECT_EQ(error, "sprite 1: key \"rom_offset\": $7E:8000 lies in no ROM "
                   "under lorom");
  // The option wins over the catalogue: under hirom, $7E is RAM too, and
  // $A2:8200 reads 0x228200.
  read.addresses.pop_back();
  // The address just dropped was this sprite's, the one that could not be resolved. The plain
  // offset in its place is below 0x200, inside the copier header, which the check on the written
  // text relies on.
  read.sprites[1].rom_offset = 0x123;
  catalogue under_hirom = read;
  image_layout hirom = layout;
  // The first value of the pair is the option and the second the catalogue's own mapping. Earlier
  // the option was nullopt and lorom was used; here both are present.
  hirom.mapping = chosen_mapping({}, {mapping_kind::hirom, read.mapping});
  ASSERT_TRUE(resolve_catalogue_addresses(under_hirom, hirom, error)) << error;
  // Under hirom, bank $A2 stands for bank 0x22 of 64 KiB: 0x22 * 0x10000 + 0x8200 = 0x228200. The
  // 0x200 added is the copier header, since offsets are into the file.
  EXPECT_EQ(under_hirom.sprites[0].rom_offset, 0x228200u + 0x200);
  ASSERT_TRUE(resolve_catalogue_addresses(read, layout, error)) << error;
  EXPECT_TRUE(read.addresses.empty());
  // Under lorom, $A2 mirrors $22 and each bank holds 32 KiB: 0x22 * 0x8000 + (0x8200 - 0x8000) =
  // 0x110200, and the header makes it 0x110400.
  EXPECT_EQ(read.sprites[0].rom_offset, 0x110400u); // $22:8200 + the header
  EXPECT_EQ(read.palettes[0], 0x200);
  const std::string written = format_catalogue(read, {}, layout);
  EXPECT_NE(written.find("\"mapping\": \"lorom\""), std::string::npos);
  // The address is worked out from the offset, not remembered: the file said $A2:8200 and the
  // writer gives its slow mirror, $22:8200.
  EXPECT_NE(
      written.find(R"({"rom_offset":"0x110400","snes_address":"$22:8200",)"),
      std::string::npos)
      << written;
  // Inside the copier header there is no address to write.
  EXPECT_NE(written.find(R"({"rom_offset":"0x123","width_tiles")"),
            std::string::npos)
      << written;
  // Without a mapping, an address says the image has none.
  catalogue unmapped;
  ASSERT_TRUE(parse_catalogue(addressed, unmapped, error));
  // The catalogue itself names lorom, and that is not enough: the mapping used is the layout's, so
  // chosen_mapping has to be applied to the layout first. The palette is named although sprite 0
  // has an address too, so palettes are resolved before sprites.
  EXPECT_FALSE(resolve_catalogue_addresses(unmapped, image_layout{}, error));
  EXPECT_EQ(error, "palette 0: $80:8000 is an SNES address, and the image has "
                   "no mapping (--mapping gives one)");
}

namespace {

// A catalogue of `blocks` (the list's JSON text) and one sprite `sprite`.
std::string with_blocks(const std::string &blocks, const std::string &sprite) {
  // Uses the `top` slot, which is why the comma and space follow the list.
  return catalogue_with(sprite, "\"blocks\": " + blocks + ", ");
}

// A valid sprite for the rows whose fault is in the block list. It has to be defined above the
// tables that use it, because globals in one file are initialised in order and a table built
// earlier would copy a string not yet constructed.
const std::string in_block_0 =
    R"({"block": 0, "block_offset": "0x200", "width_tiles": 2, "height_tiles": 2, "palette": 0})";

// clang-format off
const refused_case refused_block_cases[] = {
    {"blocks_object",      with_blocks("{}", in_block_0),                                         "key \"blocks\": an object, not a list"},
    {"no_compression",     with_blocks(R"([{"rom_offset": "0x8000"}])", in_block_0),              "block 0: missing key \"compression\""},
    {"unknown_compression",with_blocks(R"([{"rom_offset": "0x8000", "compression": "lz3"}])", in_block_0), "block 0: key \"compression\": \"lz3\" is not one of lz1, lz2, lz5, hal"},
    {"no_place",           with_blocks(R"([{"compression": "lz2"}])", in_block_0),                "block 0: missing key \"rom_offset\""},
    {"room_zero",          with_blocks(R"([{"rom_offset": 1, "compression": "lz2", "room": 0}])", in_block_0), "block 0: key \"room\": 0 is outside 1 to 0xFFFFFFFF"},
    {"pointers_number",    with_blocks(R"([{"rom_offset": 1, "compression": "lz2", "pointers": 3}])", in_block_0), "block 0: key \"pointers\": a number, not a list"},
    {"no_form",            with_blocks(R"([{"compression": "lz2", "pointers": [{"at": 5}]}])", in_block_0), "block 0: pointer 0: missing key \"form\""},
    {"unknown_form",       with_blocks(R"([{"compression": "lz2", "pointers": [{"at": 5, "form": "far"}]}])", in_block_0), "block 0: pointer 0: key \"form\": \"far\" is not \"long\", \"short\" or \"split\""},
    {"long_without_at",    with_blocks(R"([{"compression": "lz2", "pointers": [{"form": "long"}]}])", in_block_0), "block 0: pointer 0: missing key \"at\""},
    {"long_with_low",      with_blocks(R"([{"compression": "lz2", "pointers": [{"at": 5, "low": 6, "form": "long"}]}])", in_block_0), "block 0: pointer 0: key \"low\": a long pointer has no key \"low\""},
    {"split_with_at",      with_blocks(R"([{"compression": "lz2", "pointers": [{"at": 5, "form": "split"}]}])", in_block_0), "block 0: pointer 0: key \"at\": a split pointer has no key \"at\""},
    {"split_no_bank",      with_blocks(R"([{"compression": "lz2", "pointers": [{"low": 5, "high": 6, "form": "split"}]}])", in_block_0), "block 0: pointer 0: missing key \"bank\""},
    {"short_no_bank",      with_blocks(R"([{"compression": "lz2", "pointers": [{"at": 5, "form": "short"}]}])", in_block_0), "block 0: pointer 0: a short pointer holds no bank; give the block's rom_offset"},
    {"second_pointer_bad", with_blocks(R"([{"compression": "lz2", "pointers": [{"at": 5, "form": "long"}, {"at": "x", "form": "long"}]}])", in_block_0), "block 0: pointer 1: key \"at\": \"x\" is not a hex number such as \"0x110200\""},
    {"sprite_block_past",  with_blocks(R"([{"rom_offset": 1, "compression": "lz2"}])", R"({"block": 1, "width_tiles": 1, "height_tiles": 1, "palette": 0})"), "sprite 0: key \"block\": 1 is outside 0 to 0"},
    {"sprite_no_blocks",   catalogue_with(R"({"block": 0, "width_tiles": 1, "height_tiles": 1, "palette": 0})"), "sprite 0: key \"block\": the catalogue lists no blocks"},
    {"block_and_offset",   with_blocks(R"([{"rom_offset": 1, "compression": "lz2"}])", R"({"block": 0, "rom_offset": 4, "width_tiles": 1, "height_tiles": 1, "palette": 0})"), "sprite 0: key \"rom_offset\": a sprite in a block lies at its block_offset, not at a rom_offset"},
    {"offset_no_block",    catalogue_with(R"({"rom_offset": 4, "block_offset": 4, "width_tiles": 1, "height_tiles": 1, "palette": 0})"), "sprite 0: key \"block_offset\": the sprite names no \"block\""},
    {"offset_past_block",  with_blocks(R"([{"rom_offset": 1, "compression": "lz2"}])", R"({"block": 0, "block_offset": "0x10000", "width_tiles": 1, "height_tiles": 1, "palette": 0})"), "sprite 0: key \"block_offset\": \"0x10000\" is past 0xFFFF, beyond any block's unpacked bytes"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(blocks, refused_catalogue,
                         testing::ValuesIn(refused_block_cases),
                         [](const auto &row) { return row.param.name; });

// Three blocks cover the combinations: one with a place, a room and all three pointer forms, one
// with no place but a long pointer, and one with a place and no pointers. The sprites mix in-block
// and plain ones.
TEST(catalogue_blocks, read_with_every_pointer_form_and_written_back) {
  const std::string text = with_blocks(
      R"([{"rom_offset": "0x68000", "compression": "lz2", "room": 2048,
            "pointers": [{"at": "0x1A3F0", "form": "long"},
                         {"low": "0x1A400", "high": "0x1A432", "bank": "0x1A464", "form": "split"},
                         {"at": 77, "form": "short"}]},
           {"compression": "hal", "pointers": [{"at": "0x100", "form": "long"}]},
           {"rom_offset": 4096, "compression": "lz19"}])",
      in_block_0 +
          R"(, {"rom_offset": "0x400", "width_tiles": 1, "height_tiles": 1, "palette": 0},
         {"block": 2, "width_tiles": 1, "height_tiles": 1, "palette": 0})");
  // The first pass checks the text as read, the second what comes back after writing, against the
  // same expectations, so a pointer form the writer spoiled fails on the second pass.
  for (int pass = 0; pass < 2; ++pass) {
    catalogue read;
    std::string error;
    ASSERT_TRUE(parse_catalogue(text, read, error)) << error;
    if (pass == 1) {
      const std::string written = format_catalogue(read);
      ASSERT_TRUE(parse_catalogue(written, read, error)) << error;
    }
    ASSERT_EQ(read.blocks.size(), 3u);
    const packed_block &b = read.blocks[0];
    EXPECT_EQ(b.rom_offset, 0x68000L);
    EXPECT_EQ(b.format, compression::lz2);
    EXPECT_EQ(b.room, 2048L);
    ASSERT_EQ(b.pointers.size(), 3u);
    EXPECT_EQ(b.pointers[0].form, pointer_form::long_address);
    // Pointer places may be hex strings, as here, or plain numbers, as the 77 of the third
    // pointer.
    EXPECT_EQ(b.pointers[0].at, 0x1A3F0);
    EXPECT_EQ(b.pointers[1].form, pointer_form::split);
    EXPECT_EQ(b.pointers[1].low, 0x1A400);
    EXPECT_EQ(b.pointers[1].high, 0x1A432);
    EXPECT_EQ(b.pointers[1].bank, 0x1A464);
    // A short pointer holds no bank, so it is accepted here because the block gives its
    // rom_offset; the row short_no_bank has the same pointer without one and is refused.
    EXPECT_EQ(b.pointers[2].form, pointer_form::short_address);
    EXPECT_EQ(b.pointers[2].at, 77);
    // Having a pointer but no offset is allowed, and parsing does not follow the pointer to fill
    // one in: the field stays unset, and must still be unset after the writing pass.
    EXPECT_FALSE(read.blocks[1].rom_offset.has_value());
    EXPECT_FALSE(read.blocks[1].room.has_value());
    EXPECT_EQ(read.blocks[1].format, compression::hal);
    // The text says "lz19" for this block and "hal" for the one before; both names are read as the
    // same format.
    EXPECT_EQ(read.blocks[2].format, compression::hal);
    EXPECT_TRUE(read.blocks[2].pointers.empty());
    ASSERT_EQ(read.count(), 3);
    EXPECT_EQ(read.sprites[0].block, 0);
    EXPECT_EQ(read.sprites[0].block_offset, 0x200u);
    EXPECT_FALSE(read.sprites[1].in_block());
    EXPECT_EQ(read.sprites[1].rom_offset, 0x400u);
    EXPECT_EQ(read.sprites[2].block, 2);
    // The sprite gives a block and no block_offset, which means the start of the block's unpacked
    // bytes.
    EXPECT_EQ(read.sprites[2].block_offset, 0u);
  }
}

} // namespace
