// export info: an image's size, copier header, CRC-32s and coverage.
#include <cstdio>
#include <string>

#include "edit/image_info.h"
#include "files/printable.h"
#include "rom/file_limit.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Prints a plain report on one image straight to standard output, one fact to a line. The size
// limit and the read are both dealt with before the first line is printed, so an image that is
// refused leaves no partial report. The result goes back as it was made, with no summary, because
// the printed lines are the whole answer.
const char info_help[] =
    "Prints the image's size, copier header, mapping, CRC-32 and\n"
    "how many sprites and palettes lie inside it. With --patch, of the\n"
    "patched image, and a line naming each patch.\n"
    "With --header auto, a size of whole 32 KiB banks and 512 bytes has\n"
    "the copier header; any other size is told by a valid cartridge\n"
    "checksum pair, at 0x7FDC, 0xFFDC, 0x407FDC or 0x40FFDC without the\n"
    "header or 512 bytes later with it (where both hold one, the true\n"
    "sum's). Where nothing tells, the image is read with the header, and\n"
    "every command warns.\n"
    "The mapping, which SNES addresses follow, is --mapping's, else the\n"
    "catalogue's \"mapping\", else the map mode of the valid cartridge\n"
    "header (at 0x7FC0, 0xFFC0, 0x407FC0 or 0x40FFC0); none without one.\n";

command_result print_info(const options &o) {
  command_result result;
  const image_in_use rom = open_operand(o);
  // The size on disk first, so that a large file is refused unread; a file
  // that says 0 (/proc's) is stopped where it goes past the limit.
  if (static_cast<unsigned long>(rom.layout.file_size) > whole_file_limit)
    refuse_file_size(o.operands[0],
                     static_cast<unsigned long long>(rom.layout.file_size));
  image_info info;
  std::string error;
  // The limit is passed again because the size tested above is only what the file system reported;
  // this call does the reading.
  if (!describe_image(rom.view(), whole_file_limit, info, error, rom.entries))
    fail("cannot read " + o.operands[0] + ": " + error);
  // A file name may hold control characters, so it goes through printable before it reaches the
  // terminal.
  std::printf("image: %s\n", printable(o.operands[0]).c_str());
  // One line for each patch, in the order of rom.applied; without patches nothing is printed here.
  for (const applied_patch &patch : rom.applied)
    std::printf("patch: %s\n",
                describe_applied_patch(patch, rom.layout, rom.entries).c_str());
  std::printf("size: %ld %s\n", info.size, info.size == 1 ? "byte" : "bytes");
  std::printf("copier header: %s\n",
              describe_copier_header(rom.layout, o.header).c_str());
  std::printf("mapping: %s\n", describe_mapping(rom.layout.mapping).c_str());
  // The cast matches %lx whatever type holds the sum, and the padding keeps leading zeros: 0x1a2b
  // prints as 00001a2b.
  std::printf("crc32: %08lx\n", static_cast<unsigned long>(info.crc32));
  // Without a copier header this sum would cover the same bytes as the one above, so the line is
  // left out.
  if (info.has_header_and_data)
    std::printf("crc32 without the copier header: %08lx\n",
                static_cast<unsigned long>(info.cartridge_crc32));
  // This line and the next appear even when their counts are all 0, so the report keeps its shape.
  std::printf("sprites: %d whole, %d partly, %d not inside\n",
              info.sprites.whole, info.sprites.part, info.sprites.none);
  std::printf("palettes: %d whole, %d partly, %d not inside\n",
              info.palettes.whole, info.palettes.part, info.palettes.none);
  return result;
}

} // namespace tilepeek::export_tool
