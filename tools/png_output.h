// PNG files written through libpng into a staged file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/staged_file.h"

struct png_colour {
  uint8_t r, g, b;
};

// Writes a 4-bit indexed PNG of `width` x `height` pixels (1..65535 each)
// from `indices` (row-major, one index 0..15 a byte) with the 16 colours
// of `palette`; index 0 is made fully transparent (tRNS) when
// `transparent_zero` is set. Closes `file`. Returns false with `error` set
// when libpng or a write failed.
bool write_indexed_png(staged_file &file, int width, int height,
                       const std::vector<uint8_t> &indices,
                       const png_colour (&palette)[16], bool transparent_zero,
                       std::string &error);

// Writes an 8-bit truecolour PNG from `pixels` (row-major; `channels` 3
// for RGB or 4 for RGBA bytes a pixel). Closes `file`. Returns false with
// `error` set on failure.
bool write_truecolour_png(staged_file &file, int width, int height,
                          int channels, const std::vector<uint8_t> &pixels,
                          std::string &error);
