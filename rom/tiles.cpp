#include "rom/tiles.h"

#include <algorithm>
#include <cstring>

#include "rom/catalogue.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace {

bool tile_fits(int x, int y) {
  return x >= 0 && y >= 0 && x <= canvas_width - tile_size &&
         y <= canvas_height - tile_size;
}

} // namespace

sprite_source source_of(FILE *rom_file, const sprite_entry &entry,
                        const catalogue &entries) {
  if (!entry.in_block())
    return {rom_file, static_cast<long>(entry.rom_offset)};
  const block_found *found = entries.found_block(entry.block);
  if (found == nullptr || found->unpacked == nullptr)
    return {nullptr, 0};
  return {found->unpacked->file(), static_cast<long>(entry.block_offset)};
}

coverage sprite_coverage(const image_layout &layout, const sprite_entry &entry,
                         const catalogue &entries) {
  if (!entry.in_block())
    return layout.covers(entry.rom_offset, sprite_byte_count(entry));
  const block_found *found = entries.found_block(entry.block);
  if (found == nullptr || found->unpacked == nullptr)
    return coverage::none;
  return found->unpacked->layout().covers(entry.block_offset,
                                          sprite_byte_count(entry));
}

void decode_tile_bytes(const uint8_t (&tile)[tile_bytes], int x, int y,
                       sprite_canvas &canvas) {
  if (!tile_fits(x, y))
    return;
  for (int r = 0; r < tile_size; ++r) {
    const unsigned p0 = tile[2 * r], p1 = tile[2 * r + 1];       // planes 0-1
    const unsigned p2 = tile[16 + 2 * r], p3 = tile[17 + 2 * r]; // planes 2-3
    uint8_t *row = &canvas.pixels[(y + r) * canvas_width + x];
    for (int c = 0; c < tile_size; ++c) {
      const unsigned bit = 7u - static_cast<unsigned>(c); // bit 7 is column 0
      row[c] = static_cast<uint8_t>(
          ((p0 >> bit) & 1u) | ((p1 >> bit) & 1u) << 1 |
          ((p2 >> bit) & 1u) << 2 | ((p3 >> bit) & 1u) << 3);
    }
  }
}

void decode_tile(FILE *rom_file, long tile_offset, int x, int y,
                 sprite_canvas &canvas) {
  if (!tile_fits(x, y))
    return;
  uint8_t tile[tile_bytes];
  if (rom_file == nullptr) { // no bytes: as past the end
    std::memset(tile, 0xFF, sizeof tile);
    decode_tile_bytes(tile, x, y, canvas);
    return;
  }
  const rom_stream_lock lock(rom_file);
  seek_rom(rom_file, tile_offset);
  for (uint8_t &byte : tile) // 32 single-byte reads; EOF gives 0xFF
    byte = read_rom_byte(rom_file);
  decode_tile_bytes(tile, x, y, canvas);
}

void load_sprite(FILE *rom_file, int index, sprite_canvas &canvas,
                 int &width_tiles, int &height_tiles, int &palette,
                 const catalogue &entries) {
  std::memset(canvas.pixels, 0, sizeof canvas.pixels);
  const sprite_entry *entry = entries.find(index);
  if (entry == nullptr) {
    width_tiles = height_tiles = 0;
    palette = -1;
    return;
  }
  width_tiles = entry->width_tiles;
  height_tiles = entry->height_tiles;
  palette = entry->palette;
  const sprite_source source = source_of(rom_file, *entry, entries);
  for_each_sprite_tile(width_tiles, height_tiles, [&](const sprite_tile &t) {
    decode_tile(source.file, source.offset + t.offset, t.x, t.y, canvas);
  });
}

void encode_tile(const uint8_t (&indices)[64], uint8_t (&tile)[tile_bytes]) {
  for (int r = 0; r < 8; ++r) {
    uint8_t planes[4] = {0, 0, 0, 0};
    for (int c = 0; c < 8; ++c)
      for (int p = 0; p < 4; ++p)
        if (indices[r * 8 + c] >> p & 1)
          planes[p] = static_cast<uint8_t>(planes[p] | 0x80 >> c);
    tile[2 * r] = planes[0];
    tile[2 * r + 1] = planes[1];
    tile[16 + 2 * r] = planes[2];
    tile[16 + 2 * r + 1] = planes[3];
  }
}

std::vector<uint8_t> read_sprite_indices(FILE *rom_file, int number,
                                         const catalogue &entries) {
  const sprite_entry *entry = entries.find(number);
  if (entry == nullptr)
    return {};
  sprite_canvas canvas;
  int width_tiles, height_tiles, palette;
  load_sprite(rom_file, number, canvas, width_tiles, height_tiles, palette,
              entries);
  const int w = entry->width_tiles * tile_size;
  const int h = entry->height_tiles * tile_size;
  std::vector<uint8_t> indices(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    std::copy_n(&canvas.pixels[y * canvas_width], w,
                &indices[static_cast<std::size_t>(y * w)]);
  return indices;
}

std::vector<uint8_t> encode_sprite(const std::vector<uint8_t> &indices,
                                   int width_tiles, int height_tiles) {
  const int width = width_tiles * tile_size;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(width_tiles * height_tiles) *
                tile_bytes);
  for_each_sprite_tile(width_tiles, height_tiles, [&](const sprite_tile &t) {
    uint8_t tile_indices[tile_size * tile_size];
    for (int y = 0; y < tile_size; ++y)
      for (int x = 0; x < tile_size; ++x)
        tile_indices[y * tile_size + x] =
            indices[static_cast<std::size_t>((t.y + y) * width + t.x + x)];
    uint8_t tile[tile_bytes];
    encode_tile(tile_indices, tile);
    bytes.insert(bytes.end(), tile, tile + tile_bytes);
  });
  return bytes;
}

} // namespace tilepeek
