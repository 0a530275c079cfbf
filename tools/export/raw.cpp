// export raw: the viewer's raw tile view from a byte offset.
#include <string>

#include "draw/raw_view.h"
#include "rom/palette_choice.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Gathers the options into one raw_view_settings, which then drives the drawing and the summary
// alike. The offset and the palette are read against the opened image's layout and tables. With a
// compression given, the block at the offset is unpacked and the view is turned into one of its
// bytes, so every setting must be in place before that step. The picture is written last, after
// all the checks.
const char raw_help[] =
    "The viewer's raw tile view, pixel for pixel as its screenshot with the\n"
    "pointer off the tiles: the image from OFFSET (decimal or 0x hex, any\n"
    "byte, counted with the copier header as the catalogue counts; or an\n"
    "SNES address such as $A2:8200 under the image's mapping) as\n"
    "tiles of --format (4bpp, 32 bytes a tile, by default), W a row, each\n"
    "pixel Z x Z, under the grey ramp (the default), a palette of the\n"
    "catalogue's table or of --palette-file, or the colour words at an\n"
    "offset; with --colours its colour view, the bytes as colour words 16\n"
    "a row. Bytes past the image's end read as 0xFF. With --compression F,\n"
    "the block packed in F at OFFSET unpacked, from its first byte, as the\n"
    "viewer's k and x show it; a block that does not unpack is status 1.\n";

command_result export_raw(const options &o) {
  command_result result;
  const std::string out = o.operands[2];
  offset_written(o.operands[1]); // a usage error before any file is read
  const image_in_use rom = open_operand(o);
  raw_view_settings view;
  // The full reading of the offset has to wait for the layout, which gives the bounds and the
  // mapping that an SNES address needs.
  view.offset = parse_offset(o.operands[1], rom.layout);
  view.image_empty = rom.layout.catalogue_size() == 0;
  view.mapping = rom.layout.mapping;
  view.width = o.width;
  view.zoom = o.zoom;
  view.format = o.format;
  view.colours = o.colours;
  const raw_palettes palettes(rom.entries.palettes, o.file_palettes);
  // Numbers run on from the catalogue's table into the file's palettes: with 5 in the table and 2
  // in the file, 5 and 6 are the file's. Without --palette the view is grey.
  view.palette =
      parse_palette(o.palette, palettes.table, palette_choice::grey(),
                    o.file_palettes.palette_count());
  // The choice says only that the palette lies at an offset; the offset itself travels in the
  // view.
  if (view.palette.is_at_offset())
    view.palette_offset = parse_palette_offset(o.palette, rom.layout);
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the raw view");
  });
  // Stays empty without --compression. It is declared outside the branch because the drawing below
  // takes a pointer to its bytes.
  unpacked_block block;
  if (o.packing) {
    std::string reason;
    // Uses the offset as a place in the image, so it must run before the view is replaced by the
    // block's. A block that does not unpack ends the tool with nothing written.
    if (!unpack_raw_block(rom.file, rom.layout.catalogue_size(), *o.packing,
                          view.offset, view.mapping, block, reason))
      fail(reason);
    view = raw_block_view(view, *o.packing, block);
  }
  write_screen(out, o.force, [&](BITMAP *target) {
    draw_raw_view(target, {rom.file, &block.bytes}, palettes, view);
  });
  // A format other than the default is named; the colour view has none.
  const std::string format = o.format == tile_format::bpp4
                                 ? ""
                                 : std::string(facts_of(o.format).name) + " ";
  // The colour view names neither width nor zoom; the tile view at the defaults reads "16 tiles a
  // row at zoom 2".
  const std::string shown = view.colours ? std::string("as colour words")
                                         : std::to_string(view.width) + " " +
                                               format + "tiles a row at zoom " +
                                               std::to_string(view.zoom);
  // The block is tested first, so an unpacked view is described by where its block lies and its
  // sizes, such as "(300 -> 512 bytes)" for 300 packed bytes that unpack to 512. The empty image
  // comes before the plain offset, which would otherwise be given as a place in it.
  const std::string place =
      view.in_block() ? "of the " +
                            block_place_text(view.block.format, view.block.at,
                                             view.mapping) +
                            " (" + std::to_string(view.block.packed_length) +
                            " -> " + std::to_string(view.block.size) + " bytes)"
      : view.image_empty ? std::string("of an empty image")
                         : "from " + format_offset(view.offset) +
                               address_note(rom.layout, view.offset);
  result.say("wrote " + out + ": the raw view " + place + ", " + shown + ", " +
             raw_palette_name(view));
  warn_about_unchecked_patches(rom, result);
  return result;
}

} // namespace tilepeek::export_tool
