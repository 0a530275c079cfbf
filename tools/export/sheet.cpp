// export sheet: every sprite of a range on one labelled contact sheet.
#include <cerrno>
#include <cstring>
#include <string>

#include "draw/sprite_pictures.h"
#include "files/png_output.h"
#include "files/staged_file.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Draws a range of sprites into one picture in memory and writes it as a PNG. The sheet is
// measured from the same request that later composes it, so the size can be refused before the
// pixels are made. Composing and PNG writing both take the job count.
const char sheet_help[] =
    "One RGBA PNG with every sprite of A..B in its own cell over its number;\n"
    "cells fit the largest sprite of the range, 1-pixel gutters. A sheet\n"
    "holds at most 64 megapixels (67108864 pixels); a larger one is refused.\n";

command_result export_sheet(const options &o) {
  command_result result;
  const std::string out = o.operands[1];
  const image_in_use rom = open_operand(o);
  check_output(out, o.force, inputs_of(rom, o),
               [&] { check_picture_name(out, {".png"}, "the sheet"); });

  const sheet_request request{o.first, o.last,       o.columns,
                              o.scale, o.background, rom.entries};
  int width = 0, height = 0;
  measure_sheet(request, width, height);
  // Widened before multiplying, since 65536 x 65536 does not fit a 32-bit int. A sheet of exactly
  // the limit passes: 16384 x 4096 is 67108864.
  if (static_cast<long long>(width) * height > sheet_pixel_limit)
    fail("the sheet would be " + std::to_string(width) + "x" +
         std::to_string(height) +
         " pixels, over the limit of 64 megapixels; use --range, --columns "
         "or --scale");
  const rgba_image sheet = compose_sheet(rom.file, request, o.jobs);
  // An empty pixel buffer is how composing reports failure, with the reason left in errno; a call
  // put in between could overwrite it.
  if (sheet.pixels.empty()) // a stream over the image could not be had
    fail("cannot read " + o.operands[0] + ": " + std::strerror(errno));
  // The 4 is the bytes a pixel, RGBA. The writer's result and error text go back to write_output.
  write_output(out, o.force, [&](staged_file &file, std::string &error) {
    return write_truecolour_png(file, sheet.width, sheet.height, 4,
                                sheet.pixels, o.jobs, error);
  });
  // Both ends belong to the range: 10 to 12 is 3 sprites.
  const int count = o.last - o.first + 1;
  result.say("wrote " + out + ": " + std::to_string(count) +
             (count == 1 ? " sprite, " : " sprites, ") + std::to_string(width) +
             "x" + std::to_string(height) + " pixels");
  warn_about_missing_sprites(rom, o.first, o.last, result);
  warn_about_unchecked_patches(rom, result);
  return result;
}

} // namespace tilepeek::export_tool
