#include "rom/tiles.h"

#include <cstring>

#include "rom/catalogue.h"
#include "rom/rom_file.h"

void decode_tile(FILE *rom_file, long tile_offset, int x, int y,
                 sprite_canvas &canvas) {
  if (x < 0 || y < 0 || x > canvas_width - tile_size ||
      y > canvas_height - tile_size)
    return;
  uint8_t tile[tile_size * tile_size];
  seek_rom(rom_file, tile_offset);
  for (int half = 0; half < 2; ++half) { // planes 0-1, then planes 2-3
    for (int r = 0; r < tile_size; ++r) {
      const unsigned low = read_rom_byte(rom_file);
      const unsigned high = read_rom_byte(rom_file);
      uint8_t *row = tile + r * tile_size;
      for (int c = 0; c < tile_size; ++c) {
        const unsigned bit = 7u - static_cast<unsigned>(c); // bit 7 is column 0
        const unsigned pair = ((low >> bit) & 1u) | (((high >> bit) & 1u) << 1);
        if (half == 0)
          row[c] = static_cast<uint8_t>(pair);
        else
          row[c] = static_cast<uint8_t>(row[c] | (pair << 2));
      }
    }
  }
  for (int r = 0; r < tile_size; ++r)
    std::memcpy(&canvas.pixels[(y + r) * canvas_width + x],
                tile + r * tile_size, tile_size);
}

void load_sprite(FILE *rom_file, int index, sprite_canvas &canvas,
                 int &width_tiles, int &height_tiles, int &palette) {
  std::memset(canvas.pixels, 0, sizeof canvas.pixels);
  const sprite_entry *entry = find_sprite_entry(index);
  if (entry == nullptr) {
    width_tiles = height_tiles = 0;
    palette = -1;
    return;
  }
  width_tiles = entry->width_tiles;
  height_tiles = entry->height_tiles;
  palette = entry->palette;
  long offset = entry->rom_offset;
  for (int ty = 0; ty < height_tiles; ++ty)
    for (int tx = 0; tx < width_tiles; ++tx) {
      decode_tile(rom_file, offset, tx * tile_size, ty * tile_size, canvas);
      offset += tile_bytes;
    }
}
