// docs/catalogue.schema.json as a validator written elsewhere (python3's
// jsonschema) reads it: for a bad catalogue its first error names the
// same place as the tools' own message, so that a user who checks a file
// against the schema learns where it is wrong.
#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "edit/demo_image.h"
#include "rom/random_image.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace {

// The schema's best error for the JSON file `path`: its place as
// "key/index/key" (empty for the document), a tab, and its message; or
// "valid".
std::string schema_error(const std::string &path) {
  // The schema and the document reach the script as argv[1] and argv[2]. The schema itself is
  // checked first, outside the try: a malformed one, like a missing jsonschema module or
  // unreadable JSON, ends Python with a traceback and a non-zero status instead of passing for a
  // verdict on the document.
  const process_result r = run_process(
      {"/usr/bin/python3", "-c",
       "import json, sys, jsonschema\n"
       "schema = json.load(open(sys.argv[1]))\n"
       "jsonschema.Draft202012Validator.check_schema(schema)\n"
       "try:\n"
       "    jsonschema.validate(json.load(open(sys.argv[2])), schema)\n"
       "    print('valid')\n"
       "except jsonschema.ValidationError as e:\n"
       "    print('/'.join(map(str, e.absolute_path)) + '\\t' + e.message)\n",
       TILEPEEK_SOURCE_DIR "/docs/catalogue.schema.json", path},
      {}, 60);
  // A rejected document still exits 0, since the script catches ValidationError, so any other
  // status means that the validator itself could not do its work.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

// One document with the verdict expected from both readers. An empty `tool_says` marks a document
// both must accept; otherwise both must reject it, each naming the place in its own way.
struct schema_row {
  const char *name;
  std::string document;
  // Compared as a prefix, so a row may stop before the rest of the tool's message.
  std::string tool_says; // in the tool's one line, after "FILE: "
  // Keys and array indices joined by "/", counted from 0 as the tool counts sprites, palettes and
  // blocks. Read just for rejected documents.
  std::string place;     // where the schema's error lies
};

// These fragments are joined into the rows' documents. They must stay above `rows`: objects in one
// source file are initialised in order, and the table copies their text while it is being built.
const std::string palettes = R"("palettes": ["0x1000"])";
const std::string sprite =
    R"({"rom_offset": "0x110200", "width_tiles": 1, "height_tiles": 2, "palette": 0})";
// Left open, ending in a comma and a space, so each row adds at least one more key and the closing
// brace.
const std::string head = R"({"format": "tilepeek-catalogue", "version": 1, )";
// A sprite as an export's catalogue.json holds it: offsets as plain numbers, and a
// "palette_offset" of its own. `sprite` lacks that key, which is why it serves as the faulty
// second entry in the row about a missing palette offset.
const std::string atlas_sprite =
    R"({"rom_offset": 4096, "width_tiles": 1, "height_tiles": 2, "palette": 0, "palette_offset": 4096})";

// Several bad rows put a good entry first, so the fault lies at index 1 and a reader that always
// blamed entry 0 would be caught. A wrong value is placed at its key, as in
// "sprites/1/width_tiles"; a missing key has no place of its own, so the schema's error lies at
// the object that lacks it, as in "sprites/1".
const std::vector<schema_row> rows = {
    {"a catalogue file", head + palettes + R"(, "sprites": [)" + sprite + "]}",
     "", "valid"},
    {"an export's catalogue.json",
     R"({"copier_header": true, "sprites": [)" + atlas_sprite + "]}", "",
     "valid"},
    {"a sprite too wide",
     head + palettes + R"(, "sprites": [)" + sprite +
         R"(, {"rom_offset": 4096, "width_tiles": 9, "height_tiles": 2, "palette": 0}]})",
     R"(sprite 1: key "width_tiles": 9 is outside 1 to 8)",
     "sprites/1/width_tiles"},
    {"a negative offset",
     head + palettes + R"(, "sprites": [)" + sprite +
         R"(, {"rom_offset": -5, "width_tiles": 1, "height_tiles": 2, "palette": 0}]})",
     R"(sprite 1: key "rom_offset": a negative number)",
     "sprites/1/rom_offset"},
    {"a palette's offset not hex",
     head + R"("palettes": ["0x1000", "0x12G"], "sprites": [)" + sprite + "]}",
     R"(palette 1: "0x12G" is not a hex number)", "palettes/1"},
    {"addresses and a mapping",
     head +
         R"("mapping": "lorom", "palettes": ["$86:8000"], "sprites": [{"rom_offset": "$A2:8000", "width_tiles": 1, "height_tiles": 2, "palette": 0, "snes_address": "$A2:8000"}]})",
     "", "valid"},
    {"an address cut short",
     head +
         R"("mapping": "lorom", "palettes": ["$86:8000"], "sprites": [{"rom_offset": "$A2:800", "width_tiles": 1, "height_tiles": 2, "palette": 0}]})",
     R"(sprite 0: key "rom_offset": "$A2:800" is not an SNES address)",
     "sprites/0/rom_offset"},
    {"a mapping not known",
     head + R"("mapping": "mode21", )" + palettes + R"(, "sprites": [)" +
         sprite + "]}",
     R"(key "mapping": "mode21" is not lorom)", "mapping"},
    {"packed blocks",
     head + palettes +
         R"(, "blocks": [{"rom_offset": "0x8000", "compression": "lz2", "room": 512}, {"compression": "hal", "pointers": [{"at": "0x100", "form": "long"}, {"low": 1, "high": 2, "bank": 3, "form": "split"}]}], "sprites": [)" +
         sprite +
         R"(, {"block": 1, "block_offset": "0x40", "width_tiles": 1, "height_tiles": 2, "palette": 0}]})",
     "", "valid"},
    {"a block's compression not known",
     head + palettes +
         R"(, "blocks": [{"rom_offset": "0x8000", "compression": "lz3"}], "sprites": [)" +
         sprite + "]}",
     R"(block 0: key "compression": "lz3" is not one of lz1)",
     "blocks/0/compression"},
    {"a long pointer without its place",
     head + palettes +
         R"(, "blocks": [{"compression": "lz2", "pointers": [{"form": "long"}]}], "sprites": [)" +
         sprite + "]}",
     R"(block 0: pointer 0: missing key "at")", "blocks/0/pointers/0"},
    {"a sprite in a block with a rom_offset",
     head + palettes +
         R"(, "blocks": [{"rom_offset": "0x8000", "compression": "lz2"}], "sprites": [{"block": 0, "rom_offset": 5, "width_tiles": 1, "height_tiles": 2, "palette": 0}]})",
     R"(sprite 0: key "rom_offset": a sprite in a block)",
     "sprites/0/rom_offset"},
    {"another format",
     R"({"format": "tilepeek-catalog", "version": 1, )" + palettes +
         R"(, "sprites": [)" + sprite + "]}",
     R"(key "format": "tilepeek-catalog" is not "tilepeek-catalogue")",
     "format"},
    {"another version",
     R"({"format": "tilepeek-catalogue", "version": 2, )" + palettes +
         R"(, "sprites": [)" + sprite + "]}",
     R"(key "version": 2 is not a version)", "version"},
    {"an export's sprite without its palette offset",
     R"({"copier_header": true, "sprites": [)" + atlas_sprite + ", " + sprite +
         "]}",
     R"(sprite 1: missing key "palette_offset")", "sprites/1"},
    {"an export's sprite too tall",
     R"({"copier_header": false, "sprites": [{"rom_offset": 4096, "width_tiles": 1, "height_tiles": 11, "palette": 0, "palette_offset": 4096}]})",
     R"(sprite 0: key "height_tiles": 11 is outside 1 to 10)",
     "sprites/0/height_tiles"},
};

class catalogue_schema : public testing::TestWithParam<schema_row> {};

// The same file goes to the tool and to the schema, so a rule changed in one and not in the other
// fails here if a row covers it.
TEST_P(catalogue_schema, names_the_place_the_tool_names) {
  const schema_row &row = GetParam();
  const temp_dir dir;
  write_file(dir.file("rom.smc"),
             tilepeek::make_random_image(41, tilepeek::demo_image_size));
  const std::string path = dir.file("c.json");
  write_file(path,
             std::vector<uint8_t>(row.document.begin(), row.document.end()));
  const process_result r = run_process(
      {TILEPEEK_EXPORT, "info", dir.file("rom.smc"), "--catalogue", path},
      {"", {"DISPLAY"}, {}}, 60);
  const std::string error = schema_error(path);
  if (row.tool_says.empty()) {
    // Acceptance is tested on both sides, as a schema stricter than the tool would turn away
    // catalogues that work.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(error, "valid");
    return;
  }
  EXPECT_EQ(r.exit_status, 1);
  // rfind with position 0 can match at the very start alone, which makes this a test for the
  // prefix.
  EXPECT_EQ(r.err.rfind("tilepeek-export: " + path + ": " + row.tool_says, 0),
            0u)
      << r.err;
  // The first newline must be the last character, so no second message or warning follows.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  // Keeps the place before the tab and drops the validator's own wording. If the schema accepted
  // the document there is no tab, so the whole "valid" is compared and differs from the place.
  EXPECT_EQ(error.substr(0, error.find('\t')), row.place) << error;
}

// GoogleTest allows only letters, digits and underscores in a parameter's name, so "an export's
// sprite too tall" becomes "an_export_s_sprite_too_tall". Names must be unique, so two rows may
// not differ in punctuation alone.
std::string describe(const testing::TestParamInfo<schema_row> &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(rows, catalogue_schema, testing::ValuesIn(rows),
                         describe);

} // namespace
