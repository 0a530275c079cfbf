// relocate on a hack of 4 and 16 MiB: the shared image expanded with
// random bytes and a few sprites moved to unaligned offsets, against its
// floor, the same rolling hash run once over the hack and nothing else.
// Then hacks made to cost the most against the demo image, whose sprites
// share their frame tiles: its commonest tile over 4 MiB, the demo
// shifted by one byte and repeated to 64 MiB, and an image of one tile
// against 1 MiB of it, where every sprite lies whole at every tile.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "edit/demo_image.h"
#include "edit/relocate.h"
#include "rom/catalogue.h"
#include "rom/tiles.h"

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

// The tile the most catalogue tiles of `image` are (715 of the demo's).
std::vector<uint8_t> commonest_tile(const std::vector<uint8_t> &image) {
  std::map<std::vector<uint8_t>, int> counts;
  for (const sprite_entry &e : builtin_catalogue().sprites)
    for (long at = e.rom_offset; at < e.rom_offset + sprite_byte_count(e);
         at += tile_bytes)
      ++counts[{image.begin() + at, image.begin() + at + tile_bytes}];
  return std::max_element(
             counts.begin(), counts.end(),
             [](const auto &a, const auto &b) { return a.second < b.second; })
      ->first;
}

std::vector<uint8_t> repeated(const std::vector<uint8_t> &bytes,
                              std::size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size)
    out.insert(out.end(), bytes.begin(),
               bytes.begin() + static_cast<long>(
                                   std::min(bytes.size(), size - out.size())));
  return out;
}

// One of the costly hacks, with what relocate must find in it.
struct costly_case {
  std::vector<uint8_t> clean, hack;
  // The whole places sprite `n` has in the hack: 0 for none.
  std::function<long(const sprite_entry &)> places;
};

costly_case make_costly_case(int which) {
  costly_case c;
  c.clean = make_demo_image();
  const std::vector<uint8_t> tile = commonest_tile(c.clean);
  if (which == 0) { // the commonest tile over 4 MiB: no sprite is there
    c.hack = repeated(tile, std::size_t{4} << 20);
    c.places = [](const sprite_entry &) { return 0L; };
  } else if (which == 1) { // each sprite whole once in each copy
    const std::vector<uint8_t> shifted(c.clean.begin() + 1, c.clean.end());
    c.hack = repeated(shifted, std::size_t{64} << 20);
    const long period = static_cast<long>(shifted.size());
    const long end = static_cast<long>(c.hack.size());
    c.places = [period, end](const sprite_entry &e) {
      long count = 0;
      for (long at = e.rom_offset - 1; at + sprite_byte_count(e) <= end;
           at += period)
        count += at >= copier_header_bytes;
      return count;
    };
  } else { // every sprite one tile, whole at every tile past the header
    for (const sprite_entry &e : builtin_catalogue().sprites)
      for (long at = 0; at < sprite_byte_count(e); at += tile_bytes)
        std::copy(tile.begin(), tile.end(),
                  c.clean.begin() + e.rom_offset + at);
    c.hack = repeated(tile, std::size_t{1} << 20);
    const long tiles = static_cast<long>(c.hack.size()) / tile_bytes;
    c.places = [tiles](const sprite_entry &e) {
      return tiles - copier_header_bytes / tile_bytes -
             e.width_tiles * e.height_tiles + 1;
    };
  }
  return c;
}

// Empty when each sprite is missing where it has no whole place, and
// else ambiguous with every place counted and 16 or all listed.
std::string check_costly(const costly_case &c, const relocation_result &found) {
  for (int n = 0; n < catalogue_size; ++n) {
    const found_at &f = found.sprites[static_cast<std::size_t>(n)];
    const long places = c.places(*find_sprite_entry(n));
    const bool right = places == 0
                           ? f.kind == relocation::missing
                           : f.kind == relocation::ambiguous &&
                                 f.also_at_count == places - 1 &&
                                 static_cast<long>(f.also_at.size()) ==
                                     std::min<long>(places - 1, listed_places);
    if (!right)
      return "sprite " + std::to_string(n) + ": " + relocation_name(f.kind) +
             ", " + std::to_string(f.also_at_count + 1) + " places, not " +
             std::to_string(places);
  }
  return "";
}

void relocate_costly_hack(benchmark::State &state) {
  const costly_case c = make_costly_case(static_cast<int>(state.range(0)));
  const image_layout clean_layout{false, static_cast<long>(c.clean.size())};
  const image_layout hack_layout{false, static_cast<long>(c.hack.size())};
  relocation_result found;
  uint64_t floor_sum = 0;
  time_against_floor(
      state,
      [&] {
        found = relocate_catalogue(c.clean, clean_layout, c.hack, hack_layout,
                                   builtin_catalogue());
      },
      [&] { floor_sum = hash_every_window(c.hack); }, [] {},
      [&]() -> std::string {
        if (floor_sum == 0)
          return "the floor hashed nothing";
        return check_costly(c, found);
      });
}
BENCHMARK(relocate_costly_hack)
    ->ArgName("case")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
