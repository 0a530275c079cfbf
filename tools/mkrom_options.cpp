// tilepeek-mkrom's option table.
#include "tools/mkrom_options.h"

#include <vector>

namespace tilepeek {

// Holds the option table from which the parser, the help text, the manual and the completion are
// fed. The table is built on the first call and the same object is returned afterwards, so callers
// may keep the reference. Each id here is handled by a case in run of tools/mkrom.cpp, and an
// option added here needs one there too. The words in --mapping's completion must stay those that
// run's parse_choice accepts. The manual strings hold roff markup, so a backslash meant for roff
// is doubled for C++. Sizes and addresses in them are plain text and follow no constant.
const program_table &mkrom_program() {
  // clang-format off
  static const program_table program{"tilepeek-mkrom", with_common({
      {.name = "random", .id = key_random, .value = "SEED",
       .help = "SEED's random bytes, not the demo image",
       .completion = "number",
       .manual = "the bytes of a 64-bit Mersenne Twister seeded with \\fISEED\\fR, a\n"
                 "decimal number, instead of the demo image; the same seed gives the\n"
                 "same bytes everywhere."},
      {.name = "size", .id = key_size, .value = "BYTES",
       .help = "the file's length in bytes",
       .completion = "number",
       .manual = "the file's length in bytes, decimal, up to 4 GiB (default 1573376:\n"
                 "the catalogue's 1.5 MiB behind a 512-byte copier header; with\n"
                 "\\fB\\-\\-headerless\\fR 1572864). The image is made and written a piece\n"
                 "at a time."},
      {.name = "headerless", .id = key_headerless,
       .help = "no copier header; a valid checksum pair",
       .manual = "leaves out the 512-byte copier header and writes a valid cartridge\n"
                 "checksum pair at 0x7FDC, so that the tools detect the image as headerless\n"
                 "(the default size is then 1572864); a size too short for the pair, or of\n"
                 "512 bytes more than a whole number of 32 KiB banks, is read as having the\n"
                 "header, and a warning says so. Such an image is made in memory, up to\n"
                 "64 MiB (67108864 bytes): the most the other tools read whole."},
      {.name = "mapping", .id = key_mapping, .value = "KIND",
       .help = "a valid cartridge header of KIND: lorom, hirom,\nexlorom or exhirom",
       .completion = "lorom|hirom|exlorom|exhirom",
       .manual = "writes a valid cartridge header of \\fIKIND\\fR instead: the map mode 0x20\n"
                 "(\\fBlorom\\fR), 0x21 (\\fBhirom\\fR), 0x32 (\\fBexlorom\\fR) or 0x35\n"
                 "(\\fBexhirom\\fR) at 0x7FC0, 0xFFC0, 0x407FC0 or 0x40FFC0 of the cartridge\n"
                 "data, and its checksum pair for the whole image, so that the tools read\n"
                 "the mapping from it; with or without \\fB\\-\\-headerless\\fR. The image is\n"
                 "made in memory, up to 64 MiB; a size too small for the header (an\n"
                 "extended one needs more than 4 MiB) is refused with status 2."},
      {.name = "force", .id = key_force,
       .help = "replace an existing OUT (a regular file or a\nsymlink, nothing else)",
       .manual = "replace an existing \\fIOUT\\fR: a regular file, or a symlink itself, never\n"
                 "anything else. It cannot tell whether another program holds \\fIOUT\\fR open\n"
                 "as its input, so never point it at an image that is in use."},
  }), {{"OUT", "rom"}}, {}};
  // clang-format on
  return program;
}

} // namespace tilepeek
