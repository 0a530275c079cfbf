#include "rom/tile_format.h"

#include <array>
#include <cstring>

namespace tilepeek {

namespace {

// Byte of plane `plane` in row `y`: planes come in pairs of interleaved
// rows, 16 bytes a pair, but for 3bpp's third plane, one byte a row.
int plane_byte(tile_format format, int y, int plane) {
  if (format == tile_format::bpp3 && plane == 2)
    return 16 + y;
  return 16 * (plane / 2) + 2 * y + (plane & 1);
}

// Byte b's bits spread one to a byte of a 64-bit word, bit 7 in the lowest
// byte: one plane's bits of a row for all 8 pixels at once, so a row is
// one shift and or a plane instead of eight.
constexpr std::array<uint64_t, 256> spread_bits = [] {
  std::array<uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned x = 0; x < 8; ++x)
      table[b] |= static_cast<uint64_t>((b >> (7 - x)) & 1u) << (8 * x);
  return table;
}();

} // namespace

bool tile_format_named(std::string_view name, tile_format &format) {
  for (const tile_format_facts &row : tile_format_table)
    if (name == row.name) {
      format = row.format;
      return true;
    }
  return false;
}

tile_format next_tile_format(tile_format format, int step) {
  const int next = (static_cast<int>(format) + step % tile_format_count +
                    tile_format_count) %
                   tile_format_count;
  return tile_format_table[next].format;
}

void decode_tile_pixels(tile_format format, const uint8_t *tile,
                        uint8_t (&indices)[tile_pixel_count]) {
  if (format == tile_format::mode7) {
    std::memcpy(indices, tile, tile_pixel_count);
    return;
  }
  const int planes = facts_of(format).planes;
  for (int y = 0; y < 8; ++y) {
    uint64_t row = 0; // pixel x in byte x; bit 7 is column 0
    for (int p = 0; p < planes; ++p)
      row |= spread_bits[tile[plane_byte(format, y, p)]] << p;
    for (int x = 0; x < 8; ++x)
      indices[8 * y + x] = static_cast<uint8_t>(row >> (8 * x));
  }
}

void encode_tile_pixels(tile_format format,
                        const uint8_t (&indices)[tile_pixel_count],
                        uint8_t *tile) {
  const tile_format_facts &facts = facts_of(format);
  if (format == tile_format::mode7) {
    std::memcpy(tile, indices, tile_pixel_count);
    return;
  }
  std::memset(tile, 0, static_cast<size_t>(facts.bytes));
  for (int y = 0; y < 8; ++y)
    for (int p = 0; p < facts.planes; ++p) {
      unsigned bits = 0;
      for (int x = 0; x < 8; ++x)
        bits |= ((indices[8 * y + x] >> p) & 1u) << (7 - x);
      tile[plane_byte(format, y, p)] = static_cast<uint8_t>(bits);
    }
}

} // namespace tilepeek
