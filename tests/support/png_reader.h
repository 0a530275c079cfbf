// Reads PNG files back with libpng, as another program would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct png_picture {
  bool valid = false;
  int width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<uint8_t> palette;      // PLTE: r, g, b per entry
  std::vector<uint8_t> transparency; // tRNS alpha per entry
  std::vector<uint8_t> pixels;       // indices one a byte, or samples as stored
};

png_picture read_png(const std::string &path);
