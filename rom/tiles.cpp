/*
 * Moves sprite tiles between ROM bytes and colour indices. For reading, load_sprite finds the
 * catalogue entry, source_of picks the stream that holds its bytes, and each tile is read and
 * decoded straight into its place on the canvas; read_sprite_indices then crops that canvas to the
 * sprite. encode_sprite goes the other way without touching a file. Both directions walk the tiles
 * with for_each_sprite_tile, which keeps their order the same.
 */
#include "rom/tiles.h"

#include <algorithm>
#include <cstring>

#include "rom/catalogue.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace {

// Guards the canvas writes, since decode_tile_rows checks no bounds itself. The whole tile must
// fit: x up to 56 and y up to 72.
bool tile_fits(int x, int y) {
  return x >= 0 && y >= 0 && x <= canvas_width - tile_size &&
         y <= canvas_height - tile_size;
}

// `count` bytes from `offset`, single-byte reads under one lock; EOF
// gives 0xFF, and so does every byte of a null `rom_file` (no bytes: as
// past the end).
void read_tile(FILE *rom_file, long offset, int count, uint8_t *tile) {
  if (rom_file == nullptr) {
    std::memset(tile, 0xFF, static_cast<std::size_t>(count));
    return;
  }
  // The lock is taken before the seek and held through the reads, because each read depends on the
  // stream position left by the step before.
  const rom_stream_lock lock(rom_file);
  seek_rom(rom_file, offset);
  for (int b = 0; b < count; ++b)
    tile[b] = read_rom_byte(rom_file);
}

} // namespace

sprite_source source_of(FILE *rom_file, const sprite_entry &entry,
                        const catalogue &entries) {
  if (!entry.in_block())
    return {rom_file, static_cast<long>(entry.rom_offset)};
  // For a packed sprite `rom_file` plays no part. A block that is not unpacked gives a null
  // stream, which read_tile turns into 0xFF bytes rather than an error.
  const block_found *found = entries.found_block(entry.block);
  if (found == nullptr || found->unpacked == nullptr)
    return {nullptr, 0};
  return {found->unpacked->file(), static_cast<long>(entry.block_offset)};
}

// Takes the same branches as source_of, so the coverage is judged on the bytes that would be read;
// a change to one needs the other.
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
  if (tile_fits(x, y))
    decode_tile_rows(tile_format::bpp4, tile,
                     &canvas.pixels[y * canvas_width + x], canvas_width);
}

void decode_tile(FILE *rom_file, long tile_offset, int x, int y,
                 sprite_canvas &canvas) {
  // decode_tile_bytes tests the position again; testing it here as well avoids the read.
  if (!tile_fits(x, y))
    return;
  uint8_t tile[tile_bytes];
  read_tile(rom_file, tile_offset, tile_bytes, tile);
  decode_tile_bytes(tile, x, y, canvas);
}

void load_sprite(FILE *rom_file, int index, sprite_canvas &canvas,
                 int &width_tiles, int &height_tiles, int &palette,
                 const catalogue &entries) {
  // Clearing comes before the look-up, so an unknown index leaves a blank canvas and not the
  // previous sprite.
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
  const int bytes = sprite_tile_bytes(*entry);
  const sprite_source source = source_of(rom_file, *entry, entries);
  for_each_sprite_tile(*entry, [&](const sprite_tile &t) {
    if (!tile_fits(t.x, t.y))
      return;
    // Sized for the largest format; only the first `bytes` are filled, 16 of them for a 2bpp tile.
    uint8_t tile[max_tile_bytes];
    read_tile(source.file, source.offset + t.offset, bytes, tile);
    decode_tile_rows(entry->format, tile,
                     &canvas.pixels[t.y * canvas_width + t.x], canvas_width);
  });
}

void encode_tile(const uint8_t (&indices)[64], uint8_t (&tile)[tile_bytes]) {
  encode_tile_pixels(tile_format::bpp4, indices, tile);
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
  // Canvas rows are 64 apart but the result's rows are `w` apart: for a sprite 2 tiles wide, row 1
  // moves from index 64 to index 16.
  for (int y = 0; y < h; ++y)
    std::copy_n(&canvas.pixels[y * canvas_width], w,
                &indices[static_cast<std::size_t>(y * w)]);
  return indices;
}

// `indices` must hold the full width x height pixels, as its size is not checked.
std::vector<uint8_t> encode_sprite(const std::vector<uint8_t> &indices,
                                   const sprite_entry &e) {
  const int width = e.width_tiles * tile_size;
  const int bytes = sprite_tile_bytes(e);
  std::vector<uint8_t> out;
  out.reserve(static_cast<std::size_t>(e.width_tiles * e.height_tiles * bytes));
  for_each_sprite_tile(e, [&](const sprite_tile &t) {
    uint8_t tile_indices[tile_pixel_count];
    for (int y = 0; y < tile_size; ++y)
      for (int x = 0; x < tile_size; ++x)
        tile_indices[y * tile_size + x] =
            indices[static_cast<std::size_t>((t.y + y) * width + t.x + x)];
    uint8_t tile[max_tile_bytes];
    encode_tile_pixels(e.format, tile_indices, tile);
    // Tiles are packed end to end and `t.offset` is not used, so with a stride the caller has to
    // place each tile itself.
    out.insert(out.end(), tile, tile + bytes);
  });
  return out;
}

} // namespace tilepeek
