// export palettes: the catalogue's palettes as GIMP and JASC files.
#include <string>
#include <utility>
#include <vector>

#include "draw/export_files.h"
#include "edit/image_info.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Makes the text of every palette file in memory, checks every path, and only then writes, so that
// a path refused by the check leaves none of the set written. The summary follows, with a warning
// when palettes reach outside the image.
const char palettes_help[] =
    "Writes paletteN.gpl and paletteN.pal for each palette number N of the\n"
    "catalogue's table. Colours in full 8-bit range.\n";

command_result export_palettes(const options &o) {
  command_result result;
  const image_in_use rom = open_operand(o);
  const std::string dir = o.operands[1];
  // Only these two names are put to check_output as they stand, ahead of creating the directory;
  // for other names the files inside are checked instead.
  if (dir == "-" || dir.empty())
    check_output(dir, o.force, inputs_of(rom, o));
  make_output_directory(dir);
  std::vector<std::pair<std::string, std::string>> files; // path, text
  for (const auto &[name, text] : make_palette_files(rom.view(), rom.entries))
    files.emplace_back(dir + "/" + name, text);
  // Kept apart from the writing loop: in a single loop, a refusal at the third path would come
  // after two files were written.
  for (const auto &[path, text] : files)
    check_output(path, o.force, inputs_of(rom, o));
  for (const auto &[path, text] : files)
    write_output_bytes(path, o.force, text);
  const int palettes = rom.entries.palette_count();
  result.say("wrote " + std::to_string(palettes) +
             (palettes == 1 ? " palette" : " palettes") +
             " as .gpl and .pal to " + as_directory(dir));
  const coverage_count c = count_palette_coverage(rom.layout, rom.entries);
  // Palettes partly outside and wholly outside are counted together: 2 and 1 give a warning about
  // 3.
  const int outside = c.part + c.none;
  if (outside > 0)
    result.say(
        "warning: " + std::to_string(outside) + " of the palettes lie " +
        "partly or wholly outside the image; the missing words read as white");
  warn_about_unchecked_patches(rom, result);
  return result;
}

} // namespace tilepeek::export_tool
