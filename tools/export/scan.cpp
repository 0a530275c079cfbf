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

// Runs the block scan over the image's bytes in memory and turns each find into a line of text.
// The listing is built whole and printed once, while the count goes into the result as the
// summary, apart from the listing.
const char scan_help[] =
    "Lists on standard output each offset where a block of format F (lz1,\n"
    "lz2, lz5 or hal) unpacks cleanly: it reaches its end marker without an\n"
    "error, to at least --min bytes and at most 65536. One line each: the\n"
    "offset, its SNES address when the image has a mapping, the packed and\n"
    "the unpacked size. Bytes before a block, or inside it read out of step,\n"
    "often unpack cleanly into its commands, to its end marker: of the finds\n"
    "that end at one end marker, those listed have the fewest commands\n"
    "that no packer writes (two literals in a row, a copy making what a\n"
    "fill makes for fewer bytes, ...), and of those, the roundest unpacked\n"
    "size, up to whole 32-byte tiles; where that leaves several, nothing\n"
    "tells which is the block, and each is listed. Of two finds of other\n"
    "end markers lying one wholly inside the other, the one with fewer\n"
    "such commands is listed, the outer of two with as many. Random bytes "
    "unpack cleanly often enough that a 2 MiB\n"
    "image lists hundreds of finds besides the real blocks; the summary\n"
    "counts them.\n";

command_result export_scan(const options &o) {
  command_result result;
  // Patches are passed to the opening, so the scan runs over the image as patched.
  const image_in_use rom = open_image(
      {o.operands[0], o.patches, o.header, o.mapping, true}, o.entries);
  // The optional is read without a test, so the command must not be reached without a format.
  const compression format = *o.packing;
  const std::vector<block_find> finds = scan_for_blocks(
      format, rom.bytes.data(), rom.bytes.size(), o.least, o.jobs);
  std::string listing;
  for (const block_find &f : finds) {
    // A find's offset counts from the start of the scanned bytes; it is converted to the
    // catalogue's way of counting, which includes a copier header, so that the printed number can
    // be given back as an OFFSET to the raw export.
    const long at = rom.layout.catalogue_offset(static_cast<long>(f.offset));
    const std::optional<uint32_t> address = rom.layout.snes_address(at);
    // An image without a mapping has no address, and its lines then hold three fields instead of
    // four: the offset, then for example "300 512".
    listing += format_offset(at) +
               (address ? " " + format_snes_address(*address) : "") + " " +
               std::to_string(f.packed_length) + " " +
               std::to_string(f.unpacked_length) + "\n";
  }
  print_report(listing);
  // No finds is no failure: the listing is empty, the summary says "0 places" and the status stays
  // 0.
  result.say(std::to_string(finds.size()) +
             (finds.size() == 1 ? " place" : " places") + " where a " +
             compression_name(format) + " block unpacks cleanly to " +
             std::to_string(o.least) + " bytes or more");
  return result;
}

} // namespace tilepeek::export_tool
