// export pack: a file packed in one of the formats, as short as it goes.
#include <string>
#include <sys/stat.h>

#include "files/output_files.h"
#include "files/whole_file.h"
#include "pack/pack.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/options.h"

namespace tilepeek::export_tool {

// Reads the whole input into memory, packs it and writes the block, ending with the two sizes as
// its summary. Input that is too long, unreadable or cannot be packed ends the tool before the
// output is written.
const char pack_help[] =
    "Packs IN.bin (at most 65536 bytes) in format F (lz1, lz2, lz5 or hal)\n"
    "as the shortest block the format can hold it in, and writes the block\n"
    "to OUT.bin. No ROM is read. Prints one line: the sizes before and "
    "after.\n";

command_result export_pack(const options &o) {
  command_result result;
  const std::string in = o.operands[0], out = o.operands[1];
  std::vector<uint8_t> bytes;
  std::string error;
  struct stat facts {};
  // The read also fills facts, which later gives the size in the message and the input's identity.
  // fail ends the tool, so neither failing case runs on into the next.
  switch (read_regular_file(in, unpacked_limit, true, bytes, error, &facts)) {
  case file_read::read:
    break;
  case file_read::too_large:
    fail(in + " is " + std::to_string(facts.st_size) +
         " bytes; a block unpacks to at most " +
         std::to_string(unpacked_limit));
  case file_read::failed:
    fail("cannot read " + in + ": " + error);
  }
  // Device and inode identify the input even when the output names it by another path.
  check_output(out, o.force, {file_identity{facts.st_dev, facts.st_ino}});
  std::vector<uint8_t> packed;
  if (!pack_block(*o.packing, bytes.data(), bytes.size(), packed, error))
    fail(error);
  write_output_bytes(out, o.force, std::string(packed.begin(), packed.end()));
  result.say(std::to_string(bytes.size()) + " bytes packed to " +
             std::to_string(packed.size()));
  return result;
}

} // namespace tilepeek::export_tool
