// PNG's row filters (filter method 0) for 8-bit samples, applied to rows
// already in memory, any band of them on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tilepeek {

// Filters rows `first` to `last` - 1 of a picture whose rows are `stride`
// bytes at `pixels` (row y at pixels + y * stride, every row up to `last`
// readable), `pixel_bytes` (1 to 8) bytes a pixel, into `out`: each row as
// PNG stores it, its filter type byte and then `stride` filtered bytes,
// (last - first) * (stride + 1) bytes. With `adaptive` false every row is
// stored as it is (type 0); otherwise each row gets whichever of the five
// filters makes the smallest sum of its bytes taken as signed (libpng's
// heuristic), the lower type on a tie. Row first - 1 is read when first > 0.
void filter_png_rows(const uint8_t *pixels, std::size_t stride,
                     std::size_t pixel_bytes, std::size_t first,
                     std::size_t last, bool adaptive, uint8_t *out);

} // namespace tilepeek
