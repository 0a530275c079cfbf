// Arbitrary bytes packed and unpacked again: the first byte picks the
// format (its value modulo 4: lz1, lz2, lz5, hal), the rest is the input.
// The block must unpack to the input exactly, reading all of it, and be
// no longer than literals alone would make it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/pack.h"

using namespace tilepeek;

namespace {

void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const compression format = every_compression[data[0] % 4];
  const uint8_t *input = data + 1;
  const std::size_t length = size - 1;
  std::vector<uint8_t> packed;
  std::string error;
  if (!pack_block(format, input, length, packed, error)) {
    require(length > unpacked_limit && packed.empty());
    return 0;
  }
  // Literals of at most 1024 with two header bytes each, and the end.
  require(packed.size() <= length + 2 * ((length + 1023) / 1024) + 1);
  unpacked_block block;
  unpack_error why;
  require(unpack_block(format, packed.data(), packed.size(), block, why));
  require(block.packed_length == packed.size());
  require(block.bytes == std::vector<uint8_t>(input, input + length));
  return 0;
}
