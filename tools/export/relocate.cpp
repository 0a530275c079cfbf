// export relocate: where a hack keeps a clean image's sprites, as a catalogue.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "edit/image_info.h"
#include "edit/relocate.h"
#include "files/catalogue_file.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

const char relocate_help[] =
    "Finds where HACK keeps each sprite and palette of the catalogue as\n"
    "CLEAN holds them, comparing tiles 32 bytes at a time at any byte\n"
    "offset, and writes OUT.json, a catalogue for HACK, each sprite's class\n"
    "in its \"relocation\" key: unchanged, edited in place (at least half\n"
    "its tiles), moved, moved and edited, ambiguous (whole at several\n"
    "offsets: the nearest is taken), blank or missing (both kept where\n"
    "they were). Each packed block is followed through its first pointer\n"
    "(else found at its rom_offset) in both images and unpacked: unchanged,\n"
    "moved, edited in place, moved and edited (its unpacked bytes changed),\n"
    "or missing where it does not unpack; OUT.json gives it its offset in\n"
    "HACK, and its sprites are looked for within its bytes unpacked from\n"
    "HACK. Prints on standard error the count of each class, then a line\n"
    "for each sprite, palette and block not unchanged, each offset with its\n"
    "SNES address under its image's mapping; -q silences them, and\n"
    "with OUT.json - standard output holds the catalogue alone. --patch\n"
    "applies to HACK; --header to both. A report is no failure: status 0\n"
    "even with missing sprites.\n";

// Each block's class, for the catalogue written.
std::vector<std::string> block_notes(const relocation_result &found) {
  std::vector<std::string> notes;
  for (const block_found_at &f : found.blocks)
    notes.push_back(relocation_name(f.kind));
  return notes;
}

// The catalogue relocate writes for `found`: each sprite's class and its
// other whole places, listed up to listed_places and fewer for every
// sprite when the file would pass what a catalogue may hold (their count
// written all the same), so that it always reads back.
std::string relocated_catalogue(const catalogue &written,
                                const relocation_result &found,
                                const image_layout &layout) {
  for (std::size_t listed = listed_places;; listed /= 2) {
    std::vector<sprite_note> notes;
    for (const found_at &f : found.sprites) {
      const std::size_t kept = std::min(listed, f.also_at.size());
      notes.push_back(
          {relocation_name(f.kind),
           {f.also_at.begin(), f.also_at.begin() + static_cast<long>(kept)},
           f.also_at_count});
    }
    std::string text =
        format_catalogue(written, notes, layout, block_notes(found));
    if (text.size() <= catalogue_file_limit || listed == 0)
      return text;
  }
}

command_result export_relocate(const options &o) {
  command_result result;
  const std::string out = o.operands[2];
  const image_in_use clean =
      open_image({o.operands[0], {}, o.header, o.mapping, true}, o.entries);
  // The catalogue's addresses read once, in the clean image it describes.
  const image_in_use hack = open_image(
      {o.operands[1], o.patches, o.header, o.mapping, true}, clean.entries);
  warn_about_differing_layouts(o.operands[0], clean.layout, o.operands[1],
                               hack.layout);
  std::vector<file_identity> inputs = o.inputs;
  inputs.insert(inputs.end(), clean.inputs.begin(), clean.inputs.end());
  inputs.insert(inputs.end(), hack.inputs.begin(), hack.inputs.end());
  if (out != "-")
    check_output(out, o.force, inputs);
  const relocation_result found = relocate_catalogue(
      clean.bytes, clean.layout, hack.bytes, hack.layout, clean.entries);
  catalogue written = found.hack;
  written.names_image = true;
  written.image_size = std::max(0L, static_cast<long>(hack.bytes.size()) -
                                        hack.layout.cartridge_start());
  written.image_crc32 = cartridge_crc32_of(hack.bytes, hack.layout);
  const std::string text = relocated_catalogue(written, found, hack.layout);
  const std::string report =
      describe_relocation(found, clean.entries, clean.layout, hack.layout);
  result.hold(unchecked_patch_warnings(hack));
  // The catalogue is the output; the report, like a summary, goes to
  // standard error and -q silences it.
  if (out == "-")
    print_report(text);
  else
    write_output_bytes(out, o.force, text);
  if (!is_quiet())
    std::fputs(report.c_str(), stderr);
  return result;
}

} // namespace tilepeek::export_tool
