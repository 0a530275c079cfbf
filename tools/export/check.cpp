// export check: the catalogue in use checked against an image.
#include <string>

#include "edit/catalogue_check.h"
#include "edit/image_info.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Opens the image with its patches, compares it with the catalogue that comes back with it, and
// prints the problems and a summary as one report. The exit status comes from the list of problems
// alone. Warnings about patches travel separately, in the result.
const char check_help[] =
    "Reads every entry of the catalogue in use against ROM and prints a\n"
    "line for each problem: sprites or palettes past the end or across the\n"
    "copier header, each pair of sprites or of palettes that overlap\n"
    "without sharing their bytes exactly, each palette that overlaps a\n"
    "sprite, blank sprites (every byte one value), a catalogue image\n"
    "size or CRC-32 that is not ROM's, each packed block that does not\n"
    "unpack (its reason and packed offset), each pointer that points\n"
    "elsewhere, and each sprite past its block's end; past 100 overlaps\n"
    "of sprites, and of palettes, one line counts the rest; under a\n"
    "mapping each offset has its SNES address after it. Then a summary.\n"
    "Both are its output, on standard output whatever -q says. Exit\n"
    "status 0 when there are no problems, 1 otherwise.\n";

command_result export_check(const options &o) {
  command_result result;
  const image_in_use image = open_image(
      {o.operands[0], o.patches, o.header, o.mapping, true}, o.entries);
  // The catalogue checked is image.entries, the one open_image returned, not o.entries as the
  // options left it.
  const catalogue_check check = check_catalogue(
      image.bytes, image.layout, cartridge_crc32_of(image.bytes, image.layout),
      image.entries);
  std::string report;
  for (const std::string &line : check.problems)
    report += line + "\n";
  // Printed here and not added with result.say, since the report is the command's output and not a
  // remark about it.
  print_report(report + summarise_check(check) + "\n");
  // Held lines are printed by run after the command returns, so they follow the report and leave
  // the status alone.
  result.hold(unchecked_patch_warnings(image));
  result.status = check.problems.empty() ? 0 : exit_trouble;
  return result;
}

} // namespace tilepeek::export_tool
