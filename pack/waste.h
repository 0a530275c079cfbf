// Commands no packer writes: the scan's measure of which of several finds
// that share their commands is the block a packer made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/pack.h"

namespace tilepeek::pack_detail {

// How many commands of the block at `packed` (of which `size` bytes may be
// read) another command, or another cut of the same bytes, makes for fewer
// packed bytes:
//   - a word fill of two equal bytes, a literal holding four equal bytes in
//     a row, a copy from an address making one byte value or a rising run
//     (a fill makes them for fewer);
//   - a literal then a literal, or a byte fill then one of the same value,
//     together at most 32 (one header makes them);
//   - a byte fill of fewer than 32 then a literal starting with its value,
//     or a literal ending with the value of such a byte fill after it (the
//     fill takes that byte for nothing).
// Bytes that a decode starting out of step with a block reads, or random
// bytes, have some of these; a packer's block has none, and a decode that
// starts before it and runs into its commands reads its copies from other
// addresses than it meant, making some. Unpacks the block into `out` (room
// for unpacked_limit bytes); the block must unpack cleanly.
int wasteful_commands(compression format, const uint8_t *packed,
                      std::size_t size, uint8_t *out);

} // namespace tilepeek::pack_detail
