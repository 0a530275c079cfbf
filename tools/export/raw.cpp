// export raw: the viewer's raw tile view from a byte offset.
#include <string>

#include "draw/palette_choice.h"
#include "draw/raw_view.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

const char raw_help[] =
    "Usage: tilepeek-export raw ROM OFFSET OUT.bmp|OUT.png [OPTIONS]\n"
    "The viewer's raw tile view, pixel for pixel as its screenshot with the\n"
    "pointer off the tiles: the image from OFFSET (decimal or 0x hex, any\n"
    "byte, counted with the copier header as the catalogue counts; or an\n"
    "SNES address such as $A2:8200 under the image's mapping) as\n"
    "4bpp tiles of 32 bytes, W a row, each pixel Z x Z, under the grey\n"
    "ramp (the default) or a palette of the catalogue's table; bytes past\n"
    "the image's end read as 0xFF.\n";

command_result export_raw(const options &o) {
  command_result result;
  const std::string out = o.operands[2];
  const image_source rom(o.operands[0], o.header, o.patches,
                         patch_given_as::rom, mapping_of(o, o.entries));
  raw_view_settings view;
  view.offset = parse_offset(o.operands[1], rom.layout);
  view.image_empty = rom.layout.catalogue_size() == 0;
  view.mapping = rom.layout.mapping;
  view.width = o.width;
  view.zoom = o.zoom;
  const palette_table &palettes = o.entries.palettes;
  view.palette = parse_palette(o.palette, palettes, palette_grey);
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the raw view");
  });
  write_screen(out, o.force, [&](BITMAP *target) {
    draw_raw_view(target, rom.file, palettes, view);
  });
  result.say("wrote " + out + ": the raw view " +
             (view.image_empty ? std::string("of an empty image")
                               : "from " + format_raw_offset(view.offset) +
                                     address_note(rom.layout, view.offset)) +
             ", " + std::to_string(view.width) + " tiles a row at zoom " +
             std::to_string(view.zoom) + ", " +
             palette_choice_name(view.palette));
  warn_about_unchecked_patches(rom, o, result);
  return result;
}

} // namespace tilepeek::export_tool
