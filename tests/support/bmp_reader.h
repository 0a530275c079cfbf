// Reads the uncompressed 24-bit BMP files that the library's writer makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct bmp_picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb; // top row first, 3 bytes a pixel: r, g, b
  bool valid = false;
};

bmp_picture read_bmp(const std::string &path);
