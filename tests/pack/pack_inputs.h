// Inputs the pack tests share: bytes from hex, tile-like data, and a
// greedy packer to hold the optimal one against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace tilepeek::pack_testing {

// "03 41 42" as bytes.
std::vector<uint8_t> hex_bytes(const std::string &hex);

// `tiles` 4bpp tiles of sprite-like pictures from `seed`: a few colours,
// shapes on a clear background, rows repeated, some tiles mirrored and
// some repeated whole, as graphics are.
std::vector<uint8_t> tile_like(uint64_t seed, std::size_t tiles);

// A block packed greedily: at each position the command that makes the
// most bytes, if it makes more than its own cost, else a literal byte.
std::vector<uint8_t> pack_greedily(compression format,
                                   const std::vector<uint8_t> &input);

} // namespace tilepeek::pack_testing
