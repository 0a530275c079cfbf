// The ROM images a fuzz input stands for. Small inputs are what a fuzzer
// mutates well, but the catalogue's sprites start 1 MiB into the image, so
// besides the input itself there is a spread image: as long as its first
// three bytes say (up to the demo image's size), filled with the rest of
// the input over and over. Mutations then reach the palette area and the
// sprites, and the image can end anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/demo_image.h"

inline std::vector<uint8_t> spread_image(const uint8_t *data,
                                         std::size_t size) {
  if (size < 3)
    return {};
  const std::size_t length =
      (data[0] | std::size_t{data[1]} << 8 | std::size_t{data[2]} << 16) %
      (demo_image_size + 1);
  std::vector<uint8_t> image(length, 0xFF);
  if (size > 3)
    for (std::size_t i = 0; i < length; ++i)
      image[i] = data[3 + i % (size - 3)];
  return image;
}
