// export scan: every offset of the image where a packed block unpacks
// cleanly.
#include <string>

#include "draw/raw_view.h"
#include "pack/scan.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

const char scan_help[] =
    "Usage: tilepeek-export scan ROM --compression F [--min BYTES] [OPTIONS]\n"
    "Lists on standard output each offset where a block of format F (lz1,\n"
    "lz2, lz5 or hal) unpacks cleanly: it reaches its end marker without an\n"
    "error, to at least --min bytes and at most 65536. One line each: the\n"
    "offset, its SNES address when the image has a mapping, the packed and\n"
    "the unpacked size. A find whose commands run on\n"
    "into a later find, to the same end marker, is left out, and so is one\n"
    "lying wholly inside one listed before it. Random bytes unpack cleanly\n"
    "often enough that a 2 MiB image lists hundreds of finds besides the\n"
    "real blocks; the summary counts them.\n";

command_result export_scan(const options &o) {
  command_result result;
  const image_in_use rom = open_image(
      {o.operands[0], o.patches, o.header, o.mapping, true}, o.entries);
  const compression format = *o.packing;
  const std::vector<block_find> finds = scan_for_blocks(
      format, rom.bytes.data(), rom.bytes.size(), o.least, o.jobs);
  std::string listing;
  for (const block_find &f : finds) {
    const long at = rom.layout.catalogue_offset(static_cast<long>(f.offset));
    const std::optional<uint32_t> address = rom.layout.snes_address(at);
    listing += format_offset(at) +
               (address ? " " + format_snes_address(*address) : "") + " " +
               std::to_string(f.packed_length) + " " +
               std::to_string(f.unpacked_length) + "\n";
  }
  print_report(listing);
  result.say(std::to_string(finds.size()) +
             (finds.size() == 1 ? " place" : " places") + " where a " +
             compression_name(format) + " block unpacks cleanly to " +
             std::to_string(o.least) + " bytes or more");
  return result;
}

} // namespace tilepeek::export_tool
