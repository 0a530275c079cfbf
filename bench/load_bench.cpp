// The loader's unpacking: an image whose catalogue lists eight packed
// blocks of the demo's tiles (4, 8, 12 and 16 KiB, twice; packed by the
// project's packer) loaded by load_image, which finds and unpacks each,
// against the same image with the same tiles written out unpacked and
// a catalogue of the same sprites outside blocks. Each load is checked:
// every block unpacks to the tiles it was packed from, and the sprites
// read through the loaded image are those of the unpacked one.
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "edit/demo_image.h"
#include "edit/image_source.h"
#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/tiles.h"

using namespace tilepeek;

namespace {

constexpr std::size_t block_kib[] = {4, 8, 12, 16, 4, 8, 12, 16};
constexpr long first_block_at = 0x10200; // catalogue offsets, 32 KiB apart
constexpr long block_spacing = 0x8000;
constexpr int sprite_tiles = 4; // 4x4 tiles of 4bpp: 512 bytes a sprite
constexpr std::size_t sprite_bytes = sprite_tiles * sprite_tiles * 32;

// Block k's unpacked bytes: the demo's sprite tiles from a place of its own.
std::vector<uint8_t> block_tiles(std::size_t k) {
  static const std::vector<uint8_t> demo = make_demo_image();
  const auto from = demo.begin() + find_sprite_entry(0)->rom_offset +
                    static_cast<long>(k * 0x4000);
  return {from, from + static_cast<long>(block_kib[k] * 1024)};
}

// The two images and their catalogues: the blocks packed or written out.
struct load_case {
  std::string packed_path, plain_path;
  catalogue packed, plain;
  std::vector<std::vector<uint8_t>> tiles; // each block's, unpacked
  std::size_t packed_bytes = 0;
};

// Adds block k's sprites, 512 bytes each, to both catalogues.
void add_sprites(load_case &c, std::size_t k, long at) {
  for (std::size_t s = 0; s < block_kib[k] * 1024 / sprite_bytes; ++s) {
    sprite_entry in_block{0, sprite_tiles, sprite_tiles, 0};
    in_block.block = static_cast<int32_t>(k);
    in_block.block_offset = static_cast<uint32_t>(s * sprite_bytes);
    c.packed.sprites.push_back(in_block);
    c.plain.sprites.push_back(
        {static_cast<uint32_t>(at + static_cast<long>(s * sprite_bytes)),
         sprite_tiles, sprite_tiles, 0});
  }
}

load_case make_load_case(compression format, const std::string &dir) {
  load_case c;
  std::vector<uint8_t> packed_image = shared_image().bytes;
  std::vector<uint8_t> plain_image = packed_image;
  c.packed.palettes = c.plain.palettes = {0x30200};
  for (std::size_t k = 0; k < std::size(block_kib); ++k) {
    c.tiles.push_back(block_tiles(k));
    std::vector<uint8_t> packed;
    std::string error;
    if (!pack_block(format, c.tiles[k].data(), c.tiles[k].size(), packed,
                    error))
      return c; // no blocks: the check fails the benchmark
    const long at = first_block_at + static_cast<long>(k) * block_spacing;
    std::copy(packed.begin(), packed.end(), packed_image.begin() + at);
    std::copy(c.tiles[k].begin(), c.tiles[k].end(), plain_image.begin() + at);
    c.packed.blocks.push_back({at, format, std::nullopt, {}});
    c.packed_bytes += packed.size();
    add_sprites(c, k, at);
  }
  c.packed_path = dir + "/packed.smc";
  c.plain_path = dir + "/plain.smc";
  write_plain_files(dir,
                    {{"packed.smc", packed_image}, {"plain.smc", plain_image}});
  return c;
}

// Empty when every block of `packed` unpacked to its tiles and every
// sprite reads through it as through `plain`, else what differs.
std::string check_loads(const load_case &c, const image_in_use &packed,
                        const image_in_use &plain) {
  const std::vector<block_found> &found = packed.entries.found;
  if (found.size() != c.tiles.size() || !plain.entries.found.empty())
    return "the loader found " + std::to_string(found.size()) + " blocks";
  for (std::size_t k = 0; k < found.size(); ++k)
    if (!found[k].unpacks() || found[k].unpacked->bytes() != c.tiles[k])
      return "block " + std::to_string(k) + " did not unpack to its tiles";
  for (int n = 0; n < packed.entries.count(); ++n)
    if (read_sprite_indices(packed.file, n, packed.entries) !=
        read_sprite_indices(plain.file, n, plain.entries))
      return "sprite " + std::to_string(n) + " reads otherwise from the block";
  return "";
}

void load_packed_blocks(benchmark::State &state) {
  const compression format = every_compression[state.range(0)];
  const fresh_directory dir("load");
  const load_case c = make_load_case(format, dir.path());
  image_request packed_request, plain_request;
  packed_request.path = c.packed_path;
  plain_request.path = c.plain_path;
  image_in_use packed, plain;
  bool packed_loaded = false, plain_loaded = false;
  load_failure failure;
  time_against_floor(
      state,
      [&] {
        packed_loaded = load_image(packed_request, c.packed, packed, failure);
      },
      [&] {
        plain_loaded = load_image(plain_request, c.plain, plain, failure);
      },
      [] {},
      [&]() -> std::string {
        if (!packed_loaded || !plain_loaded)
          return "the load failed: " + failure.line;
        return check_loads(c, packed, plain);
      });
  state.counters["blocks"] = static_cast<double>(c.tiles.size());
  state.counters["packed"] = static_cast<double>(c.packed_bytes);
}
// lz2 and hal, every_compression's 1 and 3.
BENCHMARK(load_packed_blocks)
    ->ArgName("format")
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
