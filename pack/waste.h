// Commands no packer writes: the scan's measure of which of several finds
// that share their commands is the block a packer made.
//
// A command is wasteful when another command, or another cut of the same
// bytes, makes what it makes for fewer packed bytes:
//   - a word fill of two equal bytes, a literal holding four equal bytes in
//     a row, a copy from an address making one byte value or a rising run
//     (a fill makes them for fewer);
//   - a literal then a literal, or a byte fill then one of the same value,
//     together at most 32 (one header makes them);
//   - a byte fill of fewer than 32 then a literal starting with its value,
//     or a literal ending with the value of such a byte fill after it (the
//     fill takes that byte for nothing).
// A packer's block has none. Random bytes have some, and so do bytes read
// out of step with a block's commands; a decode that starts before a block
// and runs into its commands reads its copies from other addresses than
// they were written for, and some make runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/pack.h"

namespace tilepeek::pack_detail {

// The command at `packed` (of which `size` bytes may be read; not the end
// marker, and whole): its packed length, whether it is wasteful by its
// packed bytes alone (all but the copies), judged with the command after
// it, and whether it copies from an address (and so may be a wasteful
// copy).
struct judged_command {
  std::size_t length = 0;
  bool wasteful = false, copies = false;
};
judged_command judge_in_bytes(compression format, const uint8_t *packed,
                              std::size_t size);

// The copies from an address in the block at `packed` that make one byte
// value or a rising run. Unpacks the block into `out` (room for
// unpacked_limit bytes); it must unpack cleanly.
int wasteful_copies(compression format, const uint8_t *packed, std::size_t size,
                    uint8_t *out);

// Every wasteful command of the block at `packed`, as the two above count.
int wasteful_commands(compression format, const uint8_t *packed,
                      std::size_t size, uint8_t *out);

} // namespace tilepeek::pack_detail
