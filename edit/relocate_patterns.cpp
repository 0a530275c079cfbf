// The patterns' shapes and comparisons, and the anchors chosen rarest
// tiles first.
#include "edit/relocate_patterns.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tilepeek::relocate_detail {

// A sprite with no gap between rows folds into a single run, so its width and height drop out: 2
// by 4 and 4 by 2 tiles of 32 bytes both give {256, 256, 1, 32} and compare equal.
sprite_shape shape_of(const sprite_entry &e) {
  const long tile = sprite_tile_bytes(e);
  const long row = tile * e.width_tiles, pitch = tile * sprite_stride(e);
  if (pitch == row)
    return {row * e.height_tiles, row * e.height_tiles, 1,
            static_cast<int>(tile)};
  return {row, pitch, e.height_tiles, static_cast<int>(tile)};
}

int tiles_same_at(const std::vector<uint8_t> &hack, long at, const pattern &p) {
  const sprite_shape &f = p.form;
  const long hack_size = static_cast<long>(hack.size());
  // A 4bpp tile's 32 bytes compared as a constant size, inlined.
  const auto equal = [&f](const uint8_t *a, const uint8_t *b) {
    return f.tile_size == tile_bytes
               ? std::memcmp(a, b, tile_bytes) == 0
               : std::memcmp(a, b, static_cast<std::size_t>(f.tile_size)) == 0;
  };
  int same = 0;
  for (int r = 0; r < f.rows; ++r)
    for (long c = 0; c < f.row_bytes; c += f.tile_size) {
      // The hack's rows lie row_pitch apart, the pattern's end to end. Each tile is bounds-checked
      // alone, so a place partly outside the hack still counts the tiles inside it.
      const long from = at + r * f.row_pitch + c;
      same += from >= 0 && from + f.tile_size <= hack_size &&
              equal(hack.data() + from, p.bytes + r * f.row_bytes + c);
    }
  return same;
}

bool rows_equal(const uint8_t *bytes, long size, long at, const pattern &p) {
  const sprite_shape &f = p.form;
  // The span stops at the last row's own bytes, so the gap after that row need not fit.
  if (at < 0 || at + f.span() > size)
    return false;
  for (int r = 0; r < f.rows; ++r)
    if (std::memcmp(bytes + at + r * f.row_pitch, p.bytes + r * f.row_bytes,
                    static_cast<std::size_t>(f.row_bytes)) != 0)
      return false;
  return true;
}

bool whole_at(const std::vector<uint8_t> &hack, long at, const pattern &p) {
  return rows_equal(hack.data(), static_cast<long>(hack.size()), at, p);
}

std::vector<anchor> choose_anchors(const std::vector<pattern> &patterns,
                                   const std::vector<std::size_t> &found) {
  // Up to 4096 patterns get 256 places each, 10000 get 104, and beyond 65536 the floor of 16 holds
  // even though the sum then exceeds edited_budget.
  const std::size_t share =
      std::clamp(edited_budget / std::max<std::size_t>(patterns.size(), 1),
                 edited_floor, edited_ceiling);
  std::vector<anchor> anchors;
  std::vector<std::pair<std::size_t, std::size_t>> rarest; // count, anchor
  std::vector<std::pair<std::size_t, int32_t>> tiles;      // count, tile
  for (uint32_t n = 0; n < patterns.size(); ++n) {
    const pattern &p = patterns[n];
    // A tile's number; only tiles of more than one value have one.
    const auto id_of = [&p](int32_t t) {
      return static_cast<uint32_t>(p.ids[static_cast<std::size_t>(t)]);
    };
    tiles.clear();
    for (int32_t t = 0; t < static_cast<int32_t>(p.ids.size()); ++t)
      if (p.ids[static_cast<std::size_t>(t)] >= 0)
        tiles.emplace_back(found[id_of(t)], t);
    std::sort(tiles.begin(), tiles.end());
    std::size_t spent = 0;
    // Counts ascend, so once one overruns the share no later one fits. With a share of 256, counts
    // 0, 5, 100 and 200 keep the first three.
    for (const auto &[count, t] : tiles) {
      if (spent + count > share)
        break;
      spent += count;
      anchors.push_back({id_of(t), n, t, false});
    }
    if (!tiles.empty()) {
      // The index stays valid only while nothing is erased from anchors, hence the -1 marks below
      // and a single erase after the loop.
      rarest.emplace_back(tiles[0].first, anchors.size());
      anchors.push_back({id_of(tiles[0].second), n, tiles[0].second, true});
    }
  }
  std::sort(rarest.begin(), rarest.end());
  std::size_t spent = 0;
  for (const auto &[count, a] : rarest) {
    if (spent + count > whole_budget)
      anchors[a].tile = -1; // too common to look for
    else
      spent += count;
  }
  anchors.erase(std::remove_if(anchors.begin(), anchors.end(),
                               [](const anchor &a) { return a.tile < 0; }),
                anchors.end());
  // Tile ids 2, 0, 2 of three make start {0, 1, 0, 2}, then {0, 1, 1, 3}: tile 0 fills slot 0,
  // tile 2 slots 1 and 2. Anchors of one tile keep their order.
  std::vector<std::size_t> start(found.size() + 1, 0); // counting sort
  for (const anchor &a : anchors)
    ++start[a.tile_id + 1];
  for (std::size_t id = 0; id < found.size(); ++id)
    start[id + 1] += start[id];
  std::vector<anchor> sorted(anchors.size());
  for (const anchor &a : anchors)
    sorted[start[a.tile_id]++] = a;
  return sorted;
}

} // namespace tilepeek::relocate_detail
