// export catalogue: the catalogue in use written as a catalogue file.
#include <algorithm>
#include <string>

#include "edit/image_info.h"
#include "files/catalogue_file.h"
#include "rom/catalogue.h"
#include "rom/file_limit.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Copies the catalogue in use, stamps the copy with the image's cartridge size and CRC-32, and
// formats it as text. The output name is checked against the inputs before the image is described,
// and nothing is written until the text is complete.
const char catalogue_help[] =
    "Writes the catalogue in use (the built-in one, or --catalogue's,\n"
    "normalised) as a catalogue file, with ROM's size and CRC-32 without\n"
    "the copier header. OUT.json '-' writes it to standard output.\n";

command_result export_catalogue(const options &o) {
  command_result result;
  const image_in_use rom = open_operand(o);
  const std::string out = o.operands[1];
  // '-' names no file, so there is nothing to compare with the inputs and --force has no bearing.
  if (out != "-")
    check_output(out, o.force, inputs_of(rom, o));
  image_info info;
  std::string error;
  if (!describe_image(rom.view(), whole_file_limit, info, error, rom.entries))
    fail("cannot read " + o.operands[0] + ": " + error);
  catalogue written = rom.entries;
  written.names_image = true;
  // A 1049088-byte file whose cartridge data starts at 512 records 1048576; one shorter than that
  // start records 0, not a negative size.
  written.image_size = std::max(0L, info.size - rom.layout.cartridge_start());
  written.image_crc32 = info.cartridge_crc32;
  const std::string text = format_catalogue(written, {}, rom.layout);
  warn_about_unchecked_patches(rom, result);
  // Standard output carries the catalogue text alone, so the "wrote" line is skipped.
  if (out == "-") {
    print_report(text);
    return result;
  }
  write_output_bytes(out, o.force, text);
  result.say("wrote " + out + ": " + std::to_string(written.count()) +
             (written.count() == 1 ? " sprite and " : " sprites and ") +
             std::to_string(written.palette_count()) +
             (written.palette_count() == 1 ? " palette" : " palettes"));
  return result;
}

} // namespace tilepeek::export_tool
