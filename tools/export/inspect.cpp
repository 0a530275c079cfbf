// export inspect: the viewer's sprite inspector for one sprite.
#include <string>

#include "draw/inspector.h"
#include "rom/palette.h"
#include "rom/tiles.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Draws one sprite's inspector and saves it as BMP or PNG by the ending of OUT. The sprite number
// is checked before the image is opened, and the output name before anything is drawn.
const char inspect_help[] =
    "The viewer's sprite inspector for sprite N (0 to the catalogue's last:\n"
    "1143 in the built-in one), pixel for pixel as its screenshot: a .bmp\n"
    "through the same writer, or a .png.\n";

command_result export_inspect(const options &o) {
  command_result result;
  // The catalogue was settled when the options were read, so its count is the true bound: 1144
  // sprites allow 0 to 1143.
  const int number = parse_small(o.operands[1], 0, o.entries.count() - 1, "N");
  const std::string out = o.operands[2];
  const image_in_use rom = open_operand(o);
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the inspector");
  });
  // The canvas and palette are working space for this one drawing, so they live no longer than the
  // callback.
  write_screen(out, o.force, [&](BITMAP *target) {
    sprite_canvas canvas;
    sprite_palette colours;
    draw_inspector(target, rom.view(), number, canvas, colours, rom.entries);
  });
  result.say("wrote " + out + ": the inspector for sprite " +
             std::to_string(number));
  // The range is the single sprite drawn, so the others raise no warning.
  warn_about_missing_sprites(rom, number, number, result);
  warn_about_unchecked_patches(rom, result);
  return result;
}

} // namespace tilepeek::export_tool
