// Finding packed blocks in an image: every offset where a block of one
// format unpacks cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/pack.h"

namespace tilepeek {

// A place where a block unpacks cleanly.
struct block_find {
  std::size_t offset = 0;        // in the bytes scanned
  std::size_t packed_length = 0; // end marker included
  std::size_t unpacked_length = 0;
  bool operator==(const block_find &) const = default;
};

// Every offset of `bytes` where a block of `format` reaches its end marker
// without an error, unpacking to at least `least` bytes (and at most
// unpacked_limit), in order of offset, less two kinds of echo:
//   - a find whose command starts include a later find's offset, both
//     ending at the same end marker (random bytes before a block that run
//     on into it), is dropped;
//   - then, in order of offset, a find lying wholly inside one listed
//     before it is skipped.
// The work is split into pieces over `jobs` threads (1: this thread). A
// decode that reaches a command start already known to unpack cleanly
// takes the rest from it, since a later start with fewer bytes before it
// can only be stricter about where its copies reach, so the cost stays
// near one decode per byte.
std::vector<block_find> scan_for_blocks(compression format,
                                        const uint8_t *bytes, std::size_t size,
                                        std::size_t least, int jobs);

} // namespace tilepeek
