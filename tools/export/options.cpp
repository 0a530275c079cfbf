// The export's command line read into options, each value checked.
#include "tools/export/options.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "draw/raw_view.h"
#include "files/catalogue_file.h"
#include "files/export_names.h"
#include "rom/palette_choice.h"
#include "tools/cli.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Turns the parsed command line into an options value, refusing bad values with a usage message.
// read_options works in passes, because the catalogue and the palette file set the bounds for
// sprite and palette numbers: file names are picked out first, then each option is taken in turn,
// then the files are read, and last come the numbers that had to wait for them. Palette and offset
// parsing stay callable from outside, since a position in the image can be settled only once its
// layout is known.
const char *option_name(int id) {
  for (const tool_option &s : tool_options)
    if (s.id == id)
      return s.name;
  return "?";
}

// Both bounds must be 0 or more: they are cast to unsigned, where a negative one would turn into a
// huge number.
int parse_small(const std::string &text, int low, int high,
                const std::string &what) {
  return static_cast<int>(parse_decimal(text, static_cast<uint64_t>(low),
                                        static_cast<uint64_t>(high), what));
}

namespace {

constexpr std::string_view palette_at_prefix = "at:";

bool is_palette_at(const std::string &value) {
  return value.starts_with(palette_at_prefix);
}

} // namespace

palette_choice parse_palette(const std::optional<std::string> &given,
                             const palette_table &table, palette_choice absent,
                             int file_palettes) {
  if (!given)
    return absent;
  const std::string &value = *given;
  if (value == "grey")
    return palette_choice::grey();
  // Says only which form was used. The text after "at:" is not looked at here;
  // parse_palette_offset reads it when there is a layout.
  if (is_palette_at(value))
    return palette_choice::at_offset();
  // The palette file's palettes are numbered on from the table's: 8 in the table and 2 in the file
  // make 9 the last number.
  const int last = static_cast<int>(table.size()) + file_palettes - 1;
  try {
    return palette_choice::number(parse_small(value, 0, last, "--palette"));
  } catch (const tool_failure &) {
    // Replaces the number parser's message with one that lists every form the option takes.
    fail_usage("--palette must be grey, at:OFFSET or a palette number from 0 "
               "to " +
               std::to_string(last) + ", not '" + value + "'");
  }
}

long parse_palette_offset(const std::optional<std::string> &given,
                          const image_layout &layout) {
  // -1 means that no offset was asked for; it cannot be mistaken for a position, as those start at
  // 0.
  if (!given || !is_palette_at(*given))
    return -1;
  try {
    return parse_offset(given->substr(palette_at_prefix.size()), layout);
  } catch (const tool_failure &failure) {
    // Puts the option in front and keeps the reason, so the user sees which value was at fault.
    fail_usage("--palette " + *given + ": " + failure.message);
  }
}

// Never returns, so callers can go on to use the value they have just tested.
[[noreturn]] void refuse_offset(const std::string &text) {
  fail_usage("OFFSET must be a byte offset in decimal or 0x hex, or an SNES "
             "address such as $A2:8200, not '" +
             text + "'");
}

long offset_written(const std::string &text) {
  // An address is checked for form only, so a mistyped one is refused before any image is opened.
  if (looks_like_address(text)) {
    if (!parse_snes_address(text))
      refuse_offset(text);
    return 0; // read once the image's mapping is known
  }
  // A bare "0x" is too short to count as hex, so it is read as decimal and refused for its x.
  const bool hex =
      text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char *allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Signs and spaces are refused along with other stray characters. Fifteen digits, even in hex,
  // stay below 2^60, so the conversion cannot overflow a 64-bit long.
  if (digits.empty() ||
      digits.find_first_not_of(allowed) != std::string::npos ||
      digits.size() > 15)
    refuse_offset(text);
  // The base is given outright, so a leading zero does not mean octal: "010" is ten.
  return std::stol(digits, nullptr, hex ? 16 : 10);
}

long parse_offset(const std::string &text, const image_layout &layout) {
  if (looks_like_address(text)) {
    const auto address = parse_snes_address(text);
    if (!address)
      refuse_offset(text);
    long offset = 0;
    const address_fault fault = layout.offset_of_address(*address, offset);
    // Addresses are judged by the layout's own fault and return here; the size test below is for
    // plain offsets.
    if (fault != address_fault::none)
      fail_usage("OFFSET " +
                 describe_address_fault(fault, *address, layout.mapping.kind));
    return offset;
  }
  const long offset = offset_written(text);
  // The size shown is the file's; a headerless file's offsets end 512
  // bytes further on.
  const long end = layout.catalogue_size();
  // The end itself is already outside: with an end of 1536, 1535 passes and 1536 does not. Taking
  // at least 1 lets offset 0 through for an empty image.
  if (offset >= std::max(end, 1L))
    fail_usage("OFFSET " + text + " is past the image's end (" +
               std::to_string(layout.file_size) + " bytes" +
               (layout.headerless
                    ? " without a copier header, which OFFSET counts: it "
                      "ends at "
                    : ", ") +
               format_offset(end) + ")");
  return offset;
}

namespace {

// A..B or a single number, each a number of the catalogue in use.
// Messages quote the whole value.
void parse_range(const std::string &v, options &o) {
  // "5-9" gives 5 and 9. With no dash the first part is the whole text, so "7" gives 7 for both
  // ends.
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
  // Kept outside the try so that its message is not replaced by the general one. Equal ends are
  // fine: "4-4" is one sprite.
  if (o.last < o.first)
    fail_usage("--range " + v + " ends before it starts");
}

// --palette's form, checked before any file is read: grey or a number,
// and with the built-in table its range too; a catalogue not yet read
// bounds the number once it is.
void check_palette_form(const std::string &value, const options &o,
                        bool catalogue_unread) {
  // Called for its checks alone; the choice it returns is dropped, and the text is parsed again
  // when it is needed.
  if (!catalogue_unread) {
    parse_palette(value, o.entries.palettes, palette_choice::grey());
    return;
  }
  // Any run of digits passes for now, even 999999; read_options tests the range after the files
  // are read.
  if (value != "grey" && !is_palette_at(value) &&
      (value.empty() ||
       value.find_first_not_of("0123456789") != std::string::npos))
    fail_usage("--palette must be grey, at:OFFSET or a palette number, not '" +
               value + "'");
}

} // namespace

options read_options(const command_line &parsed, const sub_command &command) {
  options o;
  // The first operand is the command's name, so there must be at least one; run has made sure of
  // that.
  o.operands.assign(parsed.operands.begin() + 1, parsed.operands.end());
  std::string catalogue_path; // read before --range, which it bounds
  std::string new_catalogue_path;
  std::string palette_file; // read with the catalogues: it bounds --palette
  // Going through the names first makes the order of options irrelevant: --range may stand before
  // or after --catalogue. An empty name is refused because below an empty path means "not given".
  // If an option is repeated, the last one counts.
  for (const auto &[id, value] : parsed.options)
    if ((id == key_catalogue || id == key_new_catalogue ||
         id == key_palette_file) &&
        value.empty())
      fail_usage(std::string("option '--") + option_name(id) +
                 "' needs a non-empty file name");
    else if (id == key_catalogue)
      catalogue_path = value;
    else if (id == key_new_catalogue)
      new_catalogue_path = value;
    else if (id == key_palette_file)
      palette_file = value;
  // Needed before the next loop, which checks ranges and palette numbers against these entries.
  if (catalogue_path.empty())
    o.entries = builtin_catalogue();
  // The numbers of a catalogue not yet read are checked once it is.
  std::vector<std::string> ranges;
  for (const auto &[id, value] : parsed.options) {
    // These three are accepted with every command and set nothing here.
    if (id == key_quiet || id == key_help || id == key_version)
      continue;
    // An option known to the program but not listed for this command is refused, not ignored.
    if (std::find(command.keys.begin(), command.keys.end(), id) ==
        command.keys.end())
      fail_usage(std::string("option '--") + option_name(id) + "' is not for " +
                 command.name);
    if (take_shared_option(id, value, o))
      continue;
    switch (id) {
    case key_range:
      // With a catalogue file still unread, o.entries has no count to check against, so the text
      // is kept for later.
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
      check_palette_form(value, o,
                         !catalogue_path.empty() || !palette_file.empty());
      break;
    case key_format:
      if (!tile_format_named(value, o.format))
        fail_usage("--format must be 2bpp, 3bpp, 4bpp, 8bpp or mode7, not '" +
                   value + "'");
      break;
    case key_colours:
      o.colours = true;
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
    // The file names get no case of their own, as the first loop has already taken them.
    default:
      break;
    }
  }
  // unpack, pack and scan work on a block of one format; raw shows one
  // only when --compression is given.
  if (std::find(command.keys.begin(), command.keys.end(), key_compression) !=
          command.keys.end() &&
      !o.packing && std::string_view(command.name) != "raw")
    fail_usage(std::string(command.name) + " needs --compression F (one of " +
               compression_names() + ")");
  // Waits until the loop is over because the limit depends on --zoom, which may come after
  // --width.
  if (o.width > raw_widest(o.zoom))
    fail_usage("--width must be a whole number from 1 to " +
               std::to_string(raw_widest(o.zoom)) + " at zoom " +
               std::to_string(o.zoom) + ", not '" + std::to_string(o.width) +
               "'");
  // Tested before the files are read, so a wrong number of operands is reported without opening
  // them.
  if (o.operands.size() != command.operands.size())
    fail_usage(o.operands.size() < command.operands.size()
                   ? "missing operands"
                   : "too many operands");
  if (!catalogue_path.empty())
    o.entries = read_catalogue_option(catalogue_path, o.inputs);
  // Falls back to a copy of o.entries, so it must follow the read above. The flag below still
  // tells a catalogue that was given from this copy.
  o.new_entries = new_catalogue_path.empty()
                      ? o.entries
                      : read_catalogue_option(new_catalogue_path, o.inputs);
  o.new_catalogue_given = !new_catalogue_path.empty();
  // Now the count is known. Each range is checked, and the last one decides first and last.
  for (const std::string &range : ranges)
    parse_range(range, o);
  if (!palette_file.empty()) {
    std::string error;
    struct stat facts {};
    if (!read_palette_file(palette_file, o.file_palettes, error, &facts))
      fail(error);
    // Device and inode identify the file itself, so an output that reaches it by another name or a
    // link can still be recognised.
    o.inputs.push_back({facts.st_dev, facts.st_ino});
  }
  // Run for its failure only; the choice is dropped. The count from the palette file must be in by
  // now, or its numbers would be refused.
  parse_palette(o.palette, o.entries.palettes, palette_choice::grey(),
                o.file_palettes.palette_count()); // its range, now known
  // A negative `last` means that no range was given, so it becomes the last sprite of the
  // catalogue finally in use.
  if (o.last < 0)
    o.last = o.entries.count() - 1;
  return o;
}

} // namespace tilepeek::export_tool
