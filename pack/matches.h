// The longest copy a packer can make at each position of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilepeek::pack_detail {

// For each position i of `input`, the longest run (capped at `cap`) that a
// copy from an earlier source s < i can make, reading `source` (the input
// with each byte transformed, so source[s] = f(input[s])) upwards from s,
// or, when `downwards`, reading source[s], source[s - 1], ... (then
// `source` is the input itself). Upward copies may run into the bytes
// they write, as the unpacker reads them. `length[i]` is 0 when no source
// matches; `from[i]` is the source s of the longest. Exact: one suffix
// array over the input and the source, and the neighbours in it among
// the sources already passed.
void longest_copies(const std::vector<uint8_t> &input,
                    const std::vector<uint8_t> &source, bool downwards,
                    std::size_t cap, std::vector<uint16_t> &length,
                    std::vector<uint32_t> &from);

// For each position i, the longest run (capped at `cap`) that a copy from
// 1..255 bytes back makes, each byte read XOR `flip`; `back[i]` is that
// distance (0 for none).
void longest_near_copies(const std::vector<uint8_t> &input, uint8_t flip,
                         std::size_t cap, std::vector<uint16_t> &length,
                         std::vector<uint8_t> &back);

} // namespace tilepeek::pack_detail
