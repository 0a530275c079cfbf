// The packed formats on 64 KiB blocks: unpacking a block of the demo's
// tiles against copying 64 KiB, and packing 64 KiB of those tiles and of
// random bytes against unpacking what it made. Each checks that the block
// unpacks to its input. Then the scan of a 4 MiB image of random bytes
// with 64 blocks in it, on 8 jobs against 1: the same finds, and each
// block's end marker inside one; how many are listed at their own offset
// is on record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "edit/demo_image.h"
#include "pack/pack.h"
#include "pack/scan.h"
#include "rom/catalogue.h"

using namespace tilepeek;

namespace {

// 64 KiB of the demo's sprite tiles, or of random bytes.
const std::vector<uint8_t> &block_input(bool tiles) {
  static const std::vector<uint8_t> tile_bytes = [] {
    const std::vector<uint8_t> demo = make_demo_image();
    const long at = find_sprite_entry(0)->rom_offset;
    return std::vector<uint8_t>(demo.begin() + at,
                                demo.begin() + at +
                                    static_cast<long>(unpacked_limit));
  }();
  static const std::vector<uint8_t> random =
      make_random_image(64, unpacked_limit);
  return tiles ? tile_bytes : random;
}

std::vector<uint8_t> packed_input(compression format, bool tiles) {
  std::vector<uint8_t> packed;
  std::string error;
  pack_block(format, block_input(tiles).data(), unpacked_limit, packed, error);
  return packed;
}

// Empty when `packed` unpacks to `want`, else what went wrong.
std::string check_unpacks(compression format,
                          const std::vector<uint8_t> &packed,
                          const std::vector<uint8_t> &want) {
  unpacked_block block;
  unpack_error error;
  if (!unpack_block(format, packed.data(), packed.size(), block, error))
    return "the block does not unpack: " + error.reason;
  if (block.bytes != want)
    return "the block unpacks to other bytes";
  return "";
}

void unpack_64k(benchmark::State &state) {
  const compression format = every_compression[state.range(0)];
  const std::vector<uint8_t> packed = packed_input(format, true);
  const std::vector<uint8_t> &want = block_input(true);
  unpacked_block block;
  unpack_error error;
  std::vector<uint8_t> copy(unpacked_limit);
  bool ok = true;
  time_against_floor(
      state,
      [&] {
        ok = unpack_block(format, packed.data(), packed.size(), block, error);
      },
      [&] {
        std::memcpy(copy.data(), want.data(), unpacked_limit);
        benchmark::DoNotOptimize(copy.data());
      },
      [] {},
      [&]() -> std::string {
        if (!ok || block.bytes != want)
          return std::string("unpacking the ") + compression_name(format) +
                 " block did not give the tiles back";
        return copy == want ? "" : "the floor did not copy";
      });
  state.counters["packed"] = static_cast<double>(packed.size());
}
BENCHMARK(unpack_64k)
    ->ArgName("format")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void pack_64k(benchmark::State &state) {
  const compression format = every_compression[state.range(0)];
  const bool tiles = state.range(1) == 1;
  const std::vector<uint8_t> &input = block_input(tiles);
  std::vector<uint8_t> packed = packed_input(format, tiles);
  std::string error;
  unpacked_block block;
  unpack_error why;
  time_against_floor(
      state,
      [&] { pack_block(format, input.data(), input.size(), packed, error); },
      [&] { unpack_block(format, packed.data(), packed.size(), block, why); },
      [] {}, [&] { return check_unpacks(format, packed, input); });
  state.counters["packed"] = static_cast<double>(packed.size());
}
BENCHMARK(pack_64k)
    ->ArgNames({"format", "tiles"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 4 MiB of random bytes with 64 blocks of 4 KiB of the demo's tiles
// packed into it, every 64 KiB from 0x1003 on.
struct image_with_blocks {
  std::vector<uint8_t> bytes;
  std::vector<std::size_t> offsets, ends; // each block's, end marker included
};

const image_with_blocks &scan_image(compression format) {
  static image_with_blocks images[4];
  image_with_blocks &image = images[static_cast<int>(format)];
  if (!image.bytes.empty())
    return image;
  image.bytes = make_random_image(4, std::size_t{4} << 20);
  const std::vector<uint8_t> &tiles = block_input(true);
  for (std::size_t k = 0; k < 64; ++k) {
    const std::size_t at = 0x1003 + k * 0x10000, from = k * 1024;
    std::vector<uint8_t> packed;
    std::string error;
    pack_block(format, tiles.data() + from, 4096, packed, error);
    std::copy(packed.begin(), packed.end(),
              image.bytes.begin() + static_cast<long>(at));
    image.offsets.push_back(at);
    image.ends.push_back(at + packed.size());
  }
  return image;
}

void scan_4mib(benchmark::State &state) {
  const compression format = every_compression[state.range(0)];
  const image_with_blocks &image = scan_image(format);
  std::vector<block_find> finds, alone;
  time_against_floor(
      state,
      [&] {
        finds = scan_for_blocks(format, image.bytes.data(), image.bytes.size(),
                                512, 8);
      },
      [&] {
        alone = scan_for_blocks(format, image.bytes.data(), image.bytes.size(),
                                512, 1);
      },
      [] {},
      [&]() -> std::string {
        if (finds != alone)
          return "8 jobs found other blocks than 1";
        // What the rules promise: a listed find holds each end marker.
        for (const std::size_t end : image.ends)
          if (std::none_of(
                  finds.begin(), finds.end(), [&](const block_find &f) {
                    return f.offset < end && f.offset + f.packed_length >= end;
                  }))
            return "no find holds the end marker at " + std::to_string(end - 1);
        return "";
      });
  state.counters["finds"] = static_cast<double>(finds.size());
  state.counters["at_offset"] = static_cast<double>(
      std::count_if(finds.begin(), finds.end(), [&](const block_find &f) {
        return std::find(image.offsets.begin(), image.offsets.end(),
                         f.offset) != image.offsets.end();
      }));
}
BENCHMARK(scan_4mib)
    ->ArgName("format")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demo image: sprite tiles among long runs of zeros, where every
// offset's decode is a chain of one-byte literals that only the image's
// end or the 64 KiB limit stops.
void scan_demo(benchmark::State &state) {
  const compression format = every_compression[state.range(0)];
  static const std::vector<uint8_t> image = make_demo_image();
  std::vector<block_find> finds, alone;
  time_against_floor(
      state,
      [&] {
        finds = scan_for_blocks(format, image.data(), image.size(), 512, 8);
      },
      [&] {
        alone = scan_for_blocks(format, image.data(), image.size(), 512, 1);
      },
      [] {},
      [&]() -> std::string {
        return finds == alone ? "" : "8 jobs found other blocks than 1";
      });
  state.counters["finds"] = static_cast<double>(finds.size());
}
BENCHMARK(scan_demo)
    ->ArgName("format")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
