#include "rom/tile_format.h"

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

// One row of `Planes` planes; the count is a constant so that each format's
// loop unrolls as the hand-written 4bpp decoder's did.
template <int Planes>
void decode_planar_rows(tile_format format, const uint8_t *tile, uint8_t *out,
                        int pitch) {
  for (int y = 0; y < 8; ++y) {
    unsigned bits[Planes];
    for (int p = 0; p < Planes; ++p)
      bits[p] = tile[plane_byte(format, y, p)];
    uint8_t *row = out + y * pitch;
    for (int x = 0; x < 8; ++x) {
      const unsigned shift = 7u - static_cast<unsigned>(x); // bit 7: column 0
      unsigned index = 0;
      for (int p = 0; p < Planes; ++p)
        index |= ((bits[p] >> shift) & 1u) << p;
      row[x] = static_cast<uint8_t>(index);
    }
  }
}

} // namespace

void decode_tile_rows(tile_format format, const uint8_t *tile, uint8_t *out,
                      int pitch) {
  switch (format) {
  case tile_format::bpp2:
    return decode_planar_rows<2>(format, tile, out, pitch);
  case tile_format::bpp3:
    return decode_planar_rows<3>(format, tile, out, pitch);
  case tile_format::bpp4:
    return decode_planar_rows<4>(format, tile, out, pitch);
  case tile_format::bpp8:
    return decode_planar_rows<8>(format, tile, out, pitch);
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
