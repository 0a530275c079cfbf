// Seeded random images: what the tests and tilepeek-mkrom --random make,
// so that offsets, plane order and palette slots all show in the pixels.
// Pure byte work, on the ground floor so that every floor's tests reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tilepeek {

// `size` bytes from a 64-bit Mersenne Twister seeded with `seed`, taken
// low byte first from each output. The same seed always gives the same
// bytes, on any platform.
std::vector<uint8_t> make_random_image(uint64_t seed, std::size_t size);

// The next `size` bytes of a random image from `generator` (seeded as
// above), so that a large image can be made a piece at a time: every call
// but the last must ask for a multiple of 8 bytes.
void fill_random_image(std::mt19937_64 &generator, uint8_t *out,
                       std::size_t size);

} // namespace tilepeek
