// export page: the viewer's page from a start number, as BMP or PNG.
#include <string>

#include "draw/page_layout.h"
#include "draw/raw_view.h"
#include "draw/screen_picture.h"
#include "rom/palette_choice.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Draws one page of sprites from a start number and writes it as a picture. The image is opened
// first, since the palette and the drawing both depend on its catalogue and layout; the palette
// choice then settles which catalogue the drawing sees, the image's own or a copy with one palette
// more.
const char page_help[] =
    "The page the viewer shows from START (0 to 40 before the catalogue's\n"
    "end: 1104 in the built-in one), pixel for pixel as its screenshot: a\n"
    ".bmp through the same writer, or a .png. With --palette, every sprite\n"
    "in that palette (grey: the grey ramp), as p chooses it on the viewer's\n"
    "page, or in the colour words at an offset (at:OFFSET), as u takes them\n"
    "in the raw view.\n";

command_result export_page(const options &o) {
  command_result result;
  const int start = parse_small(o.operands[1], 0,
                                last_page_start_of(o.entries.count()), "START");
  const std::string out = o.operands[2];
  const image_in_use rom = open_operand(o);
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the page");
  });
  // Declared out here because shown may point at it until the page is drawn.
  catalogue with_words; // the catalogue, and the words at an offset after
                        // its table's palettes, for --palette at:OFFSET
  const catalogue *shown = &rom.entries;
  palette_choice palette = parse_palette(o.palette, rom.entries.palettes,
                                         palette_choice::as_catalogued());
  // Named before the choice is replaced below, where an offset turns into a plain palette number.
  std::string named = palette_choice_name(palette);
  if (palette.is_at_offset()) {
    const long at = parse_palette_offset(o.palette, rom.layout);
    named = "palette at " + format_offset(at);
    with_words = rom.entries;
    // The size before the push is the new entry's number: with 5 palettes in the table, 0 to 4,
    // the words at the offset become number 5. Swapping this with the push would name a palette
    // past the end.
    palette =
        palette_choice::number(static_cast<int>(with_words.palettes.size()));
    with_words.palettes.push_back(at);
    shown = &with_words;
  }
  write_screen(out, o.force, page_drawing(rom.file, start, *shown, palette));
  result.say("wrote " + out + ": the page from " + std::to_string(start) +
             (palette.is_catalogued() ? "" : " in " + named));
  // The range includes both ends, hence the 1 taken off.
  warn_about_missing_sprites(rom, start, start + page_size - 1, result);
  warn_about_unchecked_patches(rom, result);
  return result;
}

} // namespace tilepeek::export_tool
