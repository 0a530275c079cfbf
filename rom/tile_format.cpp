#include "rom/tile_format.h"

#include <array>
#include <bit>
#include <cstring>

namespace tilepeek {

namespace {

// Byte of plane `plane` in row `y`: planes come in pairs of interleaved
// rows, 16 bytes a pair, but for 3bpp's third plane, one byte a row.
constexpr int plane_byte(tile_format format, int y, int plane) {
  if (format == tile_format::bpp3 && plane == 2)
    return 16 + y;
  return 16 * (plane / 2) + 2 * y + (plane & 1);
}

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

namespace {

// spread[b]: the 8 pixels of plane byte b, one a byte, left to right in
// memory order: byte x of it holds bit 7-x of b. A row of a plane is one
// look-up, so a row of a tile is one or'd word a plane.
constexpr std::array<uint64_t, 256> make_spread() {
  std::array<uint64_t, 256> spread{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned x = 0; x < 8; ++x)
      if (b >> (7 - x) & 1u)
        spread[b] |= uint64_t{1} << (8 * x);
  return spread;
}
constexpr std::array<uint64_t, 256> spread = make_spread();
static_assert(std::endian::native == std::endian::little,
              "spread's byte x is pixel x in memory on a little-endian host");

// The rows of a planar format; the format a constant, so that each one's
// plane places fold.
template <tile_format Format>
void decode_planar_rows(const uint8_t *tile, uint8_t *out, int pitch) {
  constexpr int planes = facts_of(Format).planes;
  for (int y = 0; y < 8; ++y) {
    uint64_t row = 0;
    for (int p = 0; p < planes; ++p)
      row |= spread[tile[plane_byte(Format, y, p)]] << p;
    std::memcpy(out + y * pitch, &row, 8);
  }
}

} // namespace

void decode_tile_rows(tile_format format, const uint8_t *tile, uint8_t *out,
                      int pitch) {
  switch (format) {
  case tile_format::bpp2:
    return decode_planar_rows<tile_format::bpp2>(tile, out, pitch);
  case tile_format::bpp3:
    return decode_planar_rows<tile_format::bpp3>(tile, out, pitch);
  case tile_format::bpp4:
    return decode_planar_rows<tile_format::bpp4>(tile, out, pitch);
  case tile_format::bpp8:
    return decode_planar_rows<tile_format::bpp8>(tile, out, pitch);
  case tile_format::mode7:
    for (int y = 0; y < 8; ++y)
      std::memcpy(out + y * pitch, tile + 8 * y, 8);
    return;
  }
}

void decode_tile_pixels(tile_format format, const uint8_t *tile,
                        uint8_t (&indices)[tile_pixel_count]) {
  decode_tile_rows(format, tile, indices, 8);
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
