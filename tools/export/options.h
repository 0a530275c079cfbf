// The export's options: their table, the values a command reads, and the
// checks of numbers, palettes and offsets given on its command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "draw/sprite_pictures.h"
#include "files/output_files.h"
#include "files/palette_file.h"
#include "options/option_table.h"
#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/layout.h"
#include "rom/palette_choice.h"
#include "rom/tile_format.h"
#include "tools/cli.h"

namespace tilepeek::export_tool {

enum option_key {
  key_range = first_tool_key,
  key_scale,
  key_columns,
  key_background,
  key_width,
  key_zoom,
  key_palette,
  key_new_catalogue,
  key_format,
  key_colours,
  key_palette_file,
  key_compression,
  key_min,
};

// Every option of every command, declared once with its help.
extern const std::vector<tool_option> tool_options;

// What the options give a command; --force, --header, --patch and --jobs
// as the import reads them too (shared_settings).
struct options : shared_settings {
  std::vector<std::string> operands; // after the command's name
  catalogue entries;                 // --catalogue's, or the built-in one
  catalogue new_entries;            // diff's NEW: --new-catalogue's, or entries
  bool new_catalogue_given = false; // new_entries read from --new-catalogue
  std::vector<file_identity> inputs; // the catalogues' files
  int first = 0, last = -1;          // -1: the catalogue's last
  int scale = 1;
  int columns = 16;
  sheet_background background = sheet_background::transparent;
  int width = 16, zoom = 2;               // raw
  tile_format format = tile_format::bpp4; // raw's --format
  bool colours = false;                   // raw's --colours
  std::optional<std::string> palette;     // --palette, as given
  palette_file_colours file_palettes;     // --palette-file's, after the table's
  std::optional<compression> packing;     // --compression
  std::size_t least = 512;                // scan's --min
};

// What a command that does not fail ends with: its exit status (check: 1
// for problems), the lines said after it (say), in order: its summary and
// the warnings about its outputs; then the warnings held to the end of the
// run (warn_at_end), after those the image's opening held.
struct command_result {
  int status = 0;
  std::vector<std::string> said;
  std::vector<std::string> held;
  void say(const std::string &line) { said.push_back(line); }
  void hold(const std::vector<std::string> &lines) {
    held.insert(held.end(), lines.begin(), lines.end());
  }
};

struct sub_command {
  const char *name;
  const char *help;      // what follows its usage line, before its options
  std::vector<int> keys; // options it takes beyond help, version, quiet
  std::vector<operand_row> operands; // after the name
  bool draws; // needs the graphics library (its font, bitmaps)
  command_result (*run)(const options &);
  std::vector<option_wording> wording = {}; // shared options' help, its own
};

// The commands, in the order help lists them (table.cpp).
const std::vector<sub_command> &sub_commands();

// The whole table as one program: every option, every command with its
// operands and options, the common ones among them.
const program_table &export_program();

// The long name of option `id`, for messages.
const char *option_name(int id);

// `text` as a number from `low` to `high` (parse_decimal), else a usage
// error naming `what`.
int parse_small(const std::string &text, int low, int high,
                const std::string &what);

// --palette's value: "grey", "at:OFFSET" (the words at an offset, its
// OFFSET read by parse_palette_offset), or a palette number of `table` or
// of the `file_palettes` after it (--palette-file's); `absent` when the
// option was not given.
palette_choice parse_palette(const std::optional<std::string> &given,
                             const palette_table &table, palette_choice absent,
                             int file_palettes = 0);

// The OFFSET of --palette at:OFFSET, `given`, inside the image laid out
// as `layout` (parse_offset's forms and bounds), or -1 for another value.
long parse_palette_offset(const std::optional<std::string> &given,
                          const image_layout &layout);

// The usage error for an OFFSET that is no byte offset in decimal or 0x
// hex (a sign among them), nor an SNES address.
[[noreturn]] void refuse_offset(const std::string &text);

// OFFSET as written: a byte offset in decimal or 0x hex, no sign, or an
// SNES address (0 returned, read once the mapping is known); a usage
// error otherwise. Checked before the image is read.
long offset_written(const std::string &text);

// OFFSET: a byte offset in decimal or 0x hex, inside the image laid out
// as `layout`, counted as the catalogue counts: with the copier header; 0
// alone for an empty image, which the viewer's raw view shows at 0 too.
// Or an SNES address ("$A2:8200", "$A28200") that the layout's mapping
// reads to a byte of the image; any other is a usage error naming it.
long parse_offset(const std::string &text, const image_layout &layout);

// The options `parsed` gives `command`, each checked, and the catalogues
// they name read (their SNES addresses are read as the image each
// describes is loaded).
options read_options(const command_line &parsed, const sub_command &command);

} // namespace tilepeek::export_tool
