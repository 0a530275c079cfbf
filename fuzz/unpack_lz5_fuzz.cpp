// Arbitrary bytes as a packed lz5 block (fuzz/unpack_fuzz.h).
#include "fuzz/unpack_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  tilepeek::fuzzing::fuzz_unpack(tilepeek::compression::lz5, data, size);
  return 0;
}
