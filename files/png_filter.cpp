#include "files/png_filter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tilepeek {

namespace {

enum filter_type : uint8_t { none, sub, up, average, paeth };

// The predictor PNG's type 4 picks: whichever of left, above and upper
// left is nearest to left + above - upper left, in that order on a tie.
inline uint8_t paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c),
            pc = std::abs(a + b - 2 * c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Row `row` filtered by `type` into `out` (n bytes). `above` is the row
// before, all zeros for the first row.
void apply_filter(filter_type type, const uint8_t *row, const uint8_t *above,
                  std::size_t n, std::size_t bpp, uint8_t *out) {
  const std::size_t lead = bpp < n ? bpp : n; // bytes with no left neighbour
  switch (type) {
  case none:
    std::memcpy(out, row, n);
    return;
  case sub:
    std::memcpy(out, row, lead);
    for (std::size_t i = lead; i < n; ++i)
      out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
    return;
  case up:
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<uint8_t>(row[i] - above[i]);
    return;
  case average:
    for (std::size_t i = 0; i < lead; ++i)
      out[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
    for (std::size_t i = lead; i < n; ++i)
      out[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] + above[i]) / 2);
    return;
  case paeth:
    for (std::size_t i = 0; i < lead; ++i) // left and upper left are 0
      out[i] = static_cast<uint8_t>(row[i] - above[i]);
    for (std::size_t i = lead; i < n; ++i)
      out[i] = static_cast<uint8_t>(
          row[i] - paeth_predictor(row[i - bpp], above[i], above[i - bpp]));
    return;
  }
}

// The bytes taken as signed, summed by magnitude: small where a filter
// left mostly small differences.
std::size_t signed_sum(const uint8_t *bytes, std::size_t n) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
  return sum;
}

} // namespace

void filter_png_rows(const uint8_t *pixels, std::size_t stride,
                     std::size_t pixel_bytes, std::size_t first,
                     std::size_t last, bool adaptive, uint8_t *out) {
  std::vector<uint8_t> zeros, trial;
  if (adaptive) {
    trial.resize(stride);
    if (first == 0)
      zeros.assign(stride, 0);
  }
  for (std::size_t y = first; y < last; ++y) {
    const uint8_t *row = pixels + y * stride;
    uint8_t *stored = out + (y - first) * (stride + 1);
    if (!adaptive) {
      stored[0] = none;
      std::memcpy(stored + 1, row, stride);
      continue;
    }
    const uint8_t *above = y == 0 ? zeros.data() : row - stride;
    filter_type best = none;
    std::size_t best_sum = signed_sum(row, stride);
    for (filter_type type : {sub, up, average, paeth}) {
      apply_filter(type, row, above, stride, pixel_bytes, trial.data());
      const std::size_t sum = signed_sum(trial.data(), stride);
      if (sum < best_sum) {
        best = type;
        best_sum = sum;
      }
    }
    stored[0] = best;
    apply_filter(best, row, above, stride, pixel_bytes, stored + 1);
  }
}

} // namespace tilepeek
