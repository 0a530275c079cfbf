/*
 * Spreads the 64-bit outputs of a seeded generator over a byte buffer, either piece by piece or as
 * one whole image from a fresh generator.
 */
#include "rom/random_image.h"

namespace tilepeek {

void fill_random_image(std::mt19937_64 &generator, uint8_t *out,
                       std::size_t size) {
  for (std::size_t i = 0; i < size; i += 8) {
    uint64_t word = generator();
    // A size of 10 draws two outputs and drops the second's upper six bytes.
    for (std::size_t b = i; b < i + 8 && b < size; ++b, word >>= 8)
      out[b] = static_cast<uint8_t>(word);
  }
}

std::vector<uint8_t> make_random_image(uint64_t seed, std::size_t size) {
  std::vector<uint8_t> image(size);
  std::mt19937_64 generator(seed);
  fill_random_image(generator, image.data(), size);
  return image;
}

} // namespace tilepeek
