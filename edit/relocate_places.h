// Internal to the relocate engine (edit/relocate*.cpp): the places a
// sprite or palette may take, the whole ones counted and the nearest
// chosen, each place ruled out once however many sprites look at it, the
// places already taken, and the places an edited sprite may lie at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "edit/relocate.h"

namespace tilepeek::relocate_detail {

// Where one thing lies whole besides its old offset: how many places, the
// nearest below and above the old offset, and the lowest, as the places
// come in ascending order.
struct place_tally {
  long count = 0, before = -1, after = -1;
  std::vector<long> first; // the lowest listed_places + 1

  void see(long at, long old) {
    if (at == old)
      return;
    ++count;
    if (first.size() <= static_cast<std::size_t>(listed_places))
      first.push_back(at);
    if (at < old)
      before = at;
    else if (after < 0)
      after = at;
  }
};

// A whole match at `at` of places counted by `count`, the lowest of them
// in `lowest`: one is moved, several ambiguous, with up to listed_places
// others listed.
found_at whole_match(long at, long count, const std::vector<long> &lowest,
                     int tiles);

// The nearest of a palette's places, the lower of two as near.
found_at nearest_match(const place_tally &t, long old);

// Which of n places are still open, so that each place is ruled out
// once however many sprites look at it: union-find over the places'
// numbers, downwards and upwards.
class open_places {
public:
  explicit open_places(std::size_t n) : below_(n + 1), above_(n + 1) {
    for (uint32_t k = 0; k <= n; ++k)
      below_[k] = above_[k] = k;
  }
  // The greatest open place below `k`, plus one; 0 when none.
  std::size_t open_below(std::size_t k) { return find(below_, k); }
  // The least open place from `k` up; n when none.
  std::size_t open_from(std::size_t k) { return find(above_, k); }
  void close(std::size_t i) {
    below_[i + 1] = static_cast<uint32_t>(i);
    above_[i] = static_cast<uint32_t>(i + 1);
  }

private:
  static std::size_t find(std::vector<uint32_t> &up, std::size_t k) {
    while (up[k] != k) {
      up[k] = up[up[k]];
      k = up[k];
    }
    return k;
  }
  std::vector<uint32_t> below_, above_;
};

// The nearest of `places` (ascending, catalogue offsets) to `old` that
// `free` allows, the lower of two as near, ruling out in `open` each
// place looked at; kind missing when none is left.
template <typename Free>
found_at nearest_free_match(const std::vector<long> &places, open_places &open,
                            long old, int tiles, Free &&free) {
  const std::size_t split = static_cast<std::size_t>(
      std::lower_bound(places.begin(), places.end(), old) - places.begin());
  for (;;) {
    const std::size_t below = open.open_below(split);
    const std::size_t above = open.open_from(split);
    if (below == 0 && above == places.size())
      return {relocation::missing, old, {}, 0};
    const bool down =
        above == places.size() ||
        (below > 0 && old - places[below - 1] <= places[above] - old);
    const std::size_t i = down ? below - 1 : above;
    open.close(i);
    if (places[i] == old || !free(places[i]))
      continue;
    const std::vector<long> lowest(places.begin(),
                                   places.begin() +
                                       static_cast<long>(std::min<std::size_t>(
                                           places.size(), listed_places + 1)));
    return whole_match(places[i], static_cast<long>(places.size()), lowest,
                       tiles);
  }
}

// The places taken so far, each by the old offset of what took it: no
// two sprites from different offsets share a new one. Nor does an edited
// sprite overlap a sprite there but as the two overlap in the clean
// image: a place that cuts into a sprite lying there is none for another.
class place_claims {
public:
  // Whether catalogue offset `at` may go to a sprite from `old`.
  bool free_for(long at, long old) const {
    const auto [first, end] = taken_.equal_range(at);
    return std::all_of(first, end,
                       [&](const auto &c) { return c.second.old == old; });
  }
  // Whether `size` bytes at `at` may go to an edited sprite from `old`.
  bool clear_for(long at, long size, long old) const {
    auto it = taken_.lower_bound(at - longest_);
    for (; it != taken_.end() && it->first < at + size; ++it) {
      const claim &c = it->second;
      if (it->first + c.size > at && c.old != old &&
          at - it->first != old - c.old)
        return false;
    }
    return true;
  }
  void take(long at, long size, long old) {
    taken_.emplace(at, claim{size, old});
    longest_ = std::max(longest_, size);
  }

private:
  struct claim {
    long size, old;
  };
  std::multimap<long, claim> taken_; // by offset
  long longest_ = 0;
};

// A place a unit may lie at edited, with how many of its tiles are the
// same there.
struct option {
  int same;
  long distance, at; // catalogue offsets
  uint32_t unit;
};

// The most tiles the same first, then the nearest.
inline bool better_option(const option &a, const option &b) {
  if (a.same != b.same)
    return a.same > b.same;
  if (a.distance != b.distance)
    return a.distance < b.distance;
  return a.at != b.at ? a.at < b.at : a.unit < b.unit;
}

} // namespace tilepeek::relocate_detail
