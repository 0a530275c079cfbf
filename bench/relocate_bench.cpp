// relocate on a hack of 4 and 16 MiB: the shared image expanded with
// random bytes and a few sprites moved to unaligned offsets, against its
// floor, the same rolling hash run once over the hack and nothing else.
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "edit/demo_image.h"
#include "edit/relocate.h"
#include "rom/catalogue.h"

using namespace tilepeek;

namespace {

constexpr int moved_sprites[] = {0, 18, 500, 1143};

std::vector<uint8_t> make_hack(std::size_t size) {
  const std::vector<uint8_t> &clean = shared_image().bytes;
  std::vector<uint8_t> hack = make_random_image(99, size);
  std::copy(clean.begin(), clean.end(), hack.begin());
  long to = static_cast<long>(clean.size()) + 0x1003;
  for (const int n : moved_sprites) {
    const sprite_entry &e = *find_sprite_entry(n);
    std::copy_n(clean.begin() + e.rom_offset, sprite_byte_count(e),
                hack.begin() + to);
    hack[e.rom_offset + 1] ^= 0xFF; // the old place no longer holds it
    hack[e.rom_offset + 33] ^= 0xFF;
    to += 0x10001;
  }
  return hack;
}

void relocate_hack(benchmark::State &state) {
  const std::vector<uint8_t> &clean = shared_image().bytes;
  const std::vector<uint8_t> hack =
      make_hack(static_cast<std::size_t>(state.range(0)) << 20);
  const image_layout clean_layout{false, static_cast<long>(clean.size())};
  const image_layout hack_layout{false, static_cast<long>(hack.size())};
  relocation_result found;
  uint64_t floor_sum = 0;
  time_against_floor(
      state,
      [&] {
        found = relocate_catalogue(clean, clean_layout, hack, hack_layout,
                                   builtin_catalogue());
      },
      [&] { floor_sum = hash_every_window(hack); }, [] {},
      [&]() -> std::string {
        int moved = 0;
        for (const found_at &f : found.sprites)
          moved += f.kind == relocation::moved;
        if (moved != static_cast<int>(std::size(moved_sprites)))
          return "relocate found " + std::to_string(moved) +
                 " moved sprites, not the " +
                 std::to_string(std::size(moved_sprites)) + " moved";
        if (floor_sum == 0)
          return "the floor hashed nothing";
        return "";
      });
}
BENCHMARK(relocate_hack)
    ->ArgName("MiB")
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
