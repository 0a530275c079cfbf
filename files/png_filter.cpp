#include "files/png_filter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tilepeek {

namespace {

enum filter_type : uint8_t { none, sub, up, average, paeth };

// The predictor PNG's type 4 picks: whichever of left, above and upper
// left is nearest to left + above - upper left, in that order on a tie.
// Written without branches so the compiler can do many bytes at once.
inline int paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c),
            pc = std::abs(a + b - 2 * c);
  const int b_or_c = pb <= pc ? b : c;
  return ((pa <= pb) & (pa <= pc)) ? a : b_or_c;
}

// A filtered byte taken as signed, by magnitude.
inline unsigned magnitude(int filtered) {
  const unsigned byte = static_cast<uint8_t>(filtered);
  return byte < 128 ? byte : 256 - byte;
}

// What each filter type makes of byte i, given its left (a), above (b) and
// upper left (c) neighbours, 0 where there are none.
inline int filtered_byte(filter_type type, int x, int a, int b, int c) {
  switch (type) {
  case none:
    return x;
  case sub:
    return x - a;
  case up:
    return x - b;
  case average:
    return x - (a + b) / 2;
  case paeth:
    return x - paeth_predictor(a, b, c);
  }
  return x;
}

// Row `row` filtered by `type` into `out` (n bytes). `above` is the row
// before, all zeros for the first row.
void apply_filter(filter_type type, const uint8_t *__restrict row,
                  const uint8_t *__restrict above, std::size_t n,
                  std::size_t bpp, uint8_t *__restrict out) {
  const std::size_t lead = bpp < n ? bpp : n; // bytes with no left neighbour
  for (std::size_t i = 0; i < lead; ++i)
    out[i] = static_cast<uint8_t>(filtered_byte(type, row[i], 0, above[i], 0));
  for (std::size_t i = lead; i < n; ++i)
    out[i] = static_cast<uint8_t>(
        filtered_byte(type, row[i], row[i - bpp], above[i], above[i - bpp]));
}

// The filter whose bytes, taken as signed, have the smallest sum of
// magnitudes: one pass over the row for all five.
filter_type best_filter(const uint8_t *__restrict row,
                        const uint8_t *__restrict above, std::size_t n,
                        std::size_t bpp) {
  unsigned long sums[5] = {0, 0, 0, 0, 0};
  const auto add = [&sums](int x, int a, int b, int c) {
    sums[0] += magnitude(x);
    sums[1] += magnitude(x - a);
    sums[2] += magnitude(x - b);
    sums[3] += magnitude(x - (a + b) / 2);
    sums[4] += magnitude(x - paeth_predictor(a, b, c));
  };
  const std::size_t lead = bpp < n ? bpp : n;
  for (std::size_t i = 0; i < lead; ++i)
    add(row[i], 0, above[i], 0);
  for (std::size_t i = lead; i < n; ++i)
    add(row[i], row[i - bpp], above[i], above[i - bpp]);
  filter_type best = none;
  for (filter_type type : {sub, up, average, paeth})
    if (sums[type] < sums[best])
      best = type;
  return best;
}

} // namespace

void filter_png_rows(const uint8_t *pixels, std::size_t stride,
                     std::size_t pixel_bytes, std::size_t first,
                     std::size_t last, bool adaptive, uint8_t *out) {
  std::vector<uint8_t> zeros;
  if (adaptive && first == 0)
    zeros.assign(stride, 0);
  for (std::size_t y = first; y < last; ++y) {
    const uint8_t *row = pixels + y * stride;
    uint8_t *stored = out + (y - first) * (stride + 1);
    if (!adaptive) {
      stored[0] = none;
      std::memcpy(stored + 1, row, stride);
      continue;
    }
    const uint8_t *above = y == 0 ? zeros.data() : row - stride;
    const filter_type best = best_filter(row, above, stride, pixel_bytes);
    stored[0] = best;
    apply_filter(best, row, above, stride, pixel_bytes, stored + 1);
  }
}

} // namespace tilepeek
