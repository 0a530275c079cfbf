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
// unpacked_limit), in order of offset, less the echoes of a block:
//   - of the finds that end at one end marker (their commands meet: bytes
//     before a block that run on into its commands, at its first or a later
//     one, and starts inside it that read it out of step until they fall
//     into step), those listed have the fewest wasteful commands
//     (pack/waste.h; a packer's block has none, and a decode that runs into
//     a block from before it reads the block's copies from other addresses
//     and makes some), and of those the roundest unpacked length (the most
//     trailing zero bits, up to 5: graphics are whole tiles of 32 bytes);
//     where that leaves several, nothing tells which is the block, and
//     each is listed. So a find whose command starts include a later
//     find's offset gives way to it, unless it has fewer wasteful commands,
//     or as few and a rounder length;
//   - then, of two finds of other end markers that nest (one lying wholly
//     inside the other), the one with fewer wasteful commands is listed,
//     the outer of two with as many.
// The work is split into pieces over `jobs` threads (1: this thread). A
// decode that reaches a command start already known to unpack cleanly
// takes the rest from it, since a later start with fewer bytes before it
// can only be stricter about where its copies reach, so the cost stays
// near one decode per byte. The wasteful commands seen in packed bytes
// alone are counted once for each command start; copies are unpacked only
// for the finds that may be listed.
std::vector<block_find> scan_for_blocks(compression format,
                                        const uint8_t *bytes, std::size_t size,
                                        std::size_t least, int jobs);

} // namespace tilepeek
