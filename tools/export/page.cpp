// export page: the viewer's page from a start number, as BMP or PNG.
#include <string>

#include "draw/page_layout.h"
#include "draw/palette_choice.h"
#include "draw/screen_picture.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

const char page_help[] =
    "Usage: tilepeek-export page ROM START OUT.bmp|OUT.png [OPTIONS]\n"
    "The page the viewer shows from START (0 to 1104), pixel for pixel as\n"
    "its screenshot: a .bmp through the same writer, or a .png. With\n"
    "--palette, every sprite in that palette (grey: the grey ramp), as p\n"
    "chooses it on the viewer's page.\n";

command_result export_page(const options &o) {
  command_result result;
  const int start = parse_small(o.operands[1], 0,
                                last_page_start_of(o.entries.count()), "START");
  const std::string out = o.operands[2];
  const image_source rom(o.operands[0], o.header, o.patches,
                         patch_given_as::rom, mapping_of(o, o.entries));
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the page");
  });
  const palette_table &palettes = o.entries.palettes;
  const int palette = parse_palette(o.palette, palettes, palette_as_catalogued);
  write_screen(out, o.force,
               page_drawing(rom.file, start, palettes, palette, o.entries));
  result.say("wrote " + out + ": the page from " + std::to_string(start) +
             (palette == palette_as_catalogued
                  ? ""
                  : " in " + palette_choice_name(palette)));
  warn_about_missing_sprites(rom, o, start, start + page_size - 1, result);
  warn_about_unchecked_patches(rom, o, result);
  return result;
}

} // namespace tilepeek::export_tool
