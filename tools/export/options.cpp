// The export's option table, and its command line read into options.
#include "tools/export/options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "draw/palette_choice.h"
#include "draw/raw_view.h"
#include "files/export_names.h"
#include "tools/cli.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// clang-format off
const std::vector<tool_option> tool_options = {
    header_option,
    force_option,
    patch_option,
    jobs_option,
    catalogue_option,
    {"range",      true, key_range,      "--range A-B",       "catalogue numbers A to B, or just N (default\n0-1143)"},
    {"scale",      true, key_scale,      "--scale N",         "enlarge N times, 1 to 8 (default 1)"},
    {"columns",    true, key_columns,    "--columns N",       "sprites a row, 1 to 64 (default 16)"},
    {"background", true, key_background, "--background KIND", "transparent (the default), black, magenta\nor checker"},
    {"width",      true, key_width,      "--width W",         "tiles a row, 1 to 80/Z (default 16)"},
    {"zoom",       true, key_zoom,       "--zoom Z",          "each pixel Z x Z, 1 to 4 (default 2)"},
    {"palette",    true, key_palette,    "--palette P",       "grey, or a palette number of the catalogue's\ntable"},
    {"compression", true, key_compression, "--compression F", "the block's format: lz1, lz2, lz5 or hal"},
    {"min",        true, key_min,        "--min BYTES",       "list blocks that unpack to at least BYTES,\n1 to 65536 (default 512)"},
    {"new-catalogue", true, key_new_catalogue, "--new-catalogue FILE", "where NEW's sprites and palettes lie, as a\nrelocate writes it for a hack (default: as\nfor OLD); compared with OLD's number by number"},
};
// clang-format on

const char *option_name(int id) {
  for (const tool_option &s : tool_options)
    if (s.id == id)
      return s.name;
  return "?";
}

std::vector<tool_option> options_of(const std::vector<int> &keys) {
  std::vector<tool_option> listed;
  for (const tool_option &s : tool_options)
    if (std::find(keys.begin(), keys.end(), s.id) != keys.end())
      listed.push_back(s);
  return listed;
}

int parse_small(const std::string &text, int low, int high,
                const std::string &what) {
  return static_cast<int>(parse_decimal(text, static_cast<uint64_t>(low),
                                        static_cast<uint64_t>(high), what));
}

int parse_palette(const std::optional<std::string> &given,
                  const palette_table &table, int absent) {
  if (!given)
    return absent;
  const std::string &value = *given;
  if (value == "grey")
    return palette_grey;
  const int last = static_cast<int>(table.size()) - 1;
  try {
    return parse_small(value, 0, last, "--palette");
  } catch (const tool_failure &) {
    fail_usage("--palette must be grey or a palette number from 0 to " +
               std::to_string(last) + ", not '" + value + "'");
  }
}

[[noreturn]] void refuse_offset(const std::string &text) {
  fail_usage("OFFSET must be a byte offset in decimal or 0x hex, not '" + text +
             "'");
}

long parse_offset(const std::string &text, const image_layout &layout) {
  const bool hex =
      text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char *allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() ||
      digits.find_first_not_of(allowed) != std::string::npos ||
      digits.size() > 15)
    refuse_offset(text);
  const long offset = std::stol(digits, nullptr, hex ? 16 : 10);
  // The size shown is the file's; a headerless file's offsets end 512
  // bytes further on.
  const long end = layout.catalogue_size();
  if (offset >= std::max(end, 1L))
    fail_usage("OFFSET " + text + " is past the image's end (" +
               std::to_string(layout.file_size) + " bytes" +
               (layout.headerless
                    ? " without a copier header, which OFFSET counts: it "
                      "ends at "
                    : ", ") +
               format_raw_offset(end) + ")");
  return offset;
}

namespace {

// A..B or a single number, each a number of the catalogue in use.
// Messages quote the whole value.
void parse_range(const std::string &v, options &o) {
  const std::size_t dash = v.find('-');
  const std::string what = "--range's numbers";
  const int top = o.entries.count() - 1;
  try {
    o.first = parse_small(v.substr(0, dash), 0, top, what);
    o.last = dash == std::string::npos
                 ? o.first
                 : parse_small(v.substr(dash + 1), 0, top, what);
  } catch (const tool_failure &) {
    fail_usage("--range must be A-B or N, whole numbers from 0 to " +
               std::to_string(top) + ", not '" + v + "'");
  }
  if (o.last < o.first)
    fail_usage("--range " + v + " ends before it starts");
}

// --palette's form, checked before any file is read: grey or a number,
// and with the built-in table its range too. A catalogue not yet read
// bounds the number once it is.
void check_palette_form(const std::string &value, const options &o,
                        bool catalogue_unread) {
  if (!catalogue_unread) {
    parse_palette(value, o.entries.palettes, 0);
    return;
  }
  if (value != "grey" &&
      (value.empty() ||
       value.find_first_not_of("0123456789") != std::string::npos))
    fail_usage("--palette must be grey or a palette number, not '" + value +
               "'");
}

} // namespace

options read_options(const command_line &parsed, const sub_command &command) {
  options o;
  o.operands.assign(parsed.operands.begin() + 1, parsed.operands.end());
  std::string catalogue_path; // read before --range, which it bounds
  std::string new_catalogue_path;
  for (const auto &[id, value] : parsed.options)
    if ((id == key_catalogue || id == key_new_catalogue) && value.empty())
      fail_usage(std::string("option '--") + option_name(id) +
                 "' needs a non-empty file name");
    else if (id == key_catalogue)
      catalogue_path = value;
    else if (id == key_new_catalogue)
      new_catalogue_path = value;
  if (catalogue_path.empty())
    o.entries = builtin_catalogue();
  std::vector<std::string> ranges; // for a catalogue not yet read
  for (const auto &[id, value] : parsed.options) {
    if (id == key_quiet || id == key_help || id == key_version)
      continue;
    if (std::find(command.keys.begin(), command.keys.end(), id) ==
        command.keys.end())
      fail_usage(std::string("option '--") + option_name(id) + "' is not for " +
                 command.name);
    switch (id) {
    case key_force:
      o.force = true;
      break;
    case key_header:
      o.header = parse_header_choice(value);
      break;
    case key_patch:
      add_patch_option(o.patches, value);
      break;
    case key_jobs:
      o.jobs = parse_jobs(value);
      break;
    case key_range:
      if (catalogue_path.empty())
        parse_range(value, o);
      else
        ranges.push_back(value);
      break;
    case key_scale:
      o.scale = parse_small(value, 1, 8, "--scale");
      break;
    case key_columns:
      o.columns = parse_small(value, 1, 64, "--columns");
      break;
    case key_width:
      o.width = parse_small(value, 1, raw_widest_pixels, "--width");
      break;
    case key_zoom:
      o.zoom = parse_small(value, 1, raw_largest_zoom, "--zoom");
      break;
    case key_palette:
      o.palette = value;
      check_palette_form(value, o, !catalogue_path.empty());
      break;
    case key_background:
      o.background = parse_choice<sheet_background>(
          value, "--background",
          {{"transparent", sheet_background::transparent},
           {"black", sheet_background::black},
           {"magenta", sheet_background::magenta},
           {"checker", sheet_background::checker}});
      break;
    case key_compression:
      o.packing = compression_named(value);
      if (!o.packing)
        fail_usage("--compression must be one of " + compression_names() +
                   ", not '" + value + "'");
      break;
    case key_min:
      o.least = parse_decimal(value, 1, unpacked_limit, "--min");
      break;
    default:
      break;
    }
  }
  if (std::find(command.keys.begin(), command.keys.end(), key_compression) !=
          command.keys.end() &&
      !o.packing)
    fail_usage(std::string(command.name) + " needs --compression F (one of " +
               compression_names() + ")");
  if (o.width > raw_widest(o.zoom))
    fail_usage("--width must be a whole number from 1 to " +
               std::to_string(raw_widest(o.zoom)) + " at zoom " +
               std::to_string(o.zoom) + ", not '" + std::to_string(o.width) +
               "'");
  if (o.operands.size() != command.operands)
    fail_usage(o.operands.size() < command.operands ? "missing operands"
                                                    : "too many operands");
  if (!catalogue_path.empty())
    o.entries = read_catalogue_option(catalogue_path, o.inputs);
  o.new_entries = new_catalogue_path.empty()
                      ? o.entries
                      : read_catalogue_option(new_catalogue_path, o.inputs);
  for (const std::string &range : ranges)
    parse_range(range, o);
  parse_palette(o.palette, o.entries.palettes, 0); // its range, now known
  if (o.last < 0)
    o.last = o.entries.count() - 1;
  return o;
}

} // namespace tilepeek::export_tool
