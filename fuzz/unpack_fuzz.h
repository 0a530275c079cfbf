// Arbitrary bytes as a packed block of one format. What unpacks must keep
// the unpacker's promises: at most 65,536 bytes, ended by the end marker
// within the input and read again the same from those bytes alone; what
// fails, a reason and an offset within the input. A small block's bytes,
// packed again, unpack back to them, and the packer's block is never
// longer than the one the fuzzer made (it is the shortest).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace tilepeek::fuzzing {

inline void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

// Packing costs about 1 ms a KiB: past this the fuzzer would crawl.
constexpr std::size_t repack_limit = 1024;

inline void fuzz_unpack(compression format, const uint8_t *data,
                        std::size_t size) {
  unpacked_block block;
  unpack_error error;
  if (!unpack_block(format, data, size, block, error)) {
    require(!error.reason.empty() && error.offset <= size &&
            block.bytes.empty());
    return;
  }
  require(block.bytes.size() <= unpacked_limit);
  require(block.packed_length >= 1 && block.packed_length <= size);
  require(data[block.packed_length - 1] == end_marker);
  unpacked_block again;
  require(unpack_block(format, data, block.packed_length, again, error));
  require(again.bytes == block.bytes &&
          again.packed_length == block.packed_length);
  if (block.bytes.size() > repack_limit)
    return;
  std::vector<uint8_t> packed;
  std::string why;
  require(
      pack_block(format, block.bytes.data(), block.bytes.size(), packed, why));
  require(packed.size() <= block.packed_length);
  require(unpack_block(format, packed.data(), packed.size(), again, error));
  require(again.bytes == block.bytes && again.packed_length == packed.size());
}

} // namespace tilepeek::fuzzing
