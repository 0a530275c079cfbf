// export unpack: the packed block at an offset of the image, unpacked.
#include <string>

#include "draw/raw_view.h"
#include "pack/pack.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// Opens the image with its patches, turns OFFSET into a position in the bytes, unpacks one block
// there and writes it out. The output is checked before unpacking and written after it, so a bad
// block leaves no new file.
const char unpack_help[] =
    "Unpacks the block of format F (lz1, lz2, lz5 or hal) that starts at\n"
    "OFFSET (decimal or 0x hex, counted as the catalogue counts) and writes\n"
    "its bytes to OUT.bin. Prints one line: the block's packed and unpacked\n"
    "sizes. A block that does not unpack (a copy from bytes not yet written,\n"
    "the image ending first, more than 65536 bytes) is status 1, with the\n"
    "reason and the offset of the command at fault.\n";

command_result export_unpack(const options &o) {
  command_result result;
  const image_in_use rom = open_image(
      {o.operands[0], o.patches, o.header, o.mapping, true}, o.entries);
  // The layout is needed first, because OFFSET may be an SNES address that the mapping has to
  // resolve.
  const long offset = parse_offset(o.operands[1], rom.layout);
  const std::string out = o.operands[2];
  check_output(out, o.force, rom.inputs);
  const long at = rom.layout.file_offset(offset);
  // Offsets count the copier header, so 0x100 has no byte in an image without one. The test must
  // precede the cast, which would make a negative value huge.
  if (at < 0)
    fail_usage("OFFSET " + o.operands[1] +
               " is in the copier header the image lacks");
  const compression format = *o.packing;
  // start indexes the bytes; messages keep offset, as the user counts.
  const std::size_t start = static_cast<std::size_t>(at);
  unpacked_block block;
  unpack_error error;
  if (!unpack_block(format, rom.bytes.data() + start, rom.bytes.size() - start,
                    block, error))
    fail(unpack_fault_text(format, offset, rom.layout.mapping, error));
  write_output_bytes(out, o.force,
                     std::string(block.bytes.begin(), block.bytes.end()));
  result.say(block_place_text(format, offset, rom.layout.mapping) + ": " +
             std::to_string(block.packed_length) +
             (block.packed_length == 1 ? " byte packed, " : " bytes packed, ") +
             std::to_string(block.bytes.size()) + " unpacked");
  return result;
}

} // namespace tilepeek::export_tool
