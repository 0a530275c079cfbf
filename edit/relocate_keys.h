// Internal to the relocate engine (edit/relocate*.cpp): the keys the
// catalogue's tiles and palettes are found by, hashed as a rolling hash
// over every window of the hack, the filter that turns away nearly every
// window, the table of the distinct tiles, and the scan of the hack for
// the keys the filter may hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek::relocate_detail {

// A tile's key is its bytes 2..31, so that one window serves tiles and
// palettes alike: a palette whose entry 0 (bytes 0 and 1) differs still
// matches on entries 1 to 15.
constexpr int key_skip = 2;
constexpr int key_bytes = tile_bytes - key_skip; // 30
static_assert(palette_slot_bytes == tile_bytes, "one key for both");

constexpr uint64_t hash_base = 0x100000001B3ULL; // odd: a unit mod 2^64

constexpr uint64_t power_of_base(int exponent) {
  uint64_t p = 1;
  for (int i = 0; i < exponent; ++i)
    p *= hash_base;
  return p;
}
constexpr uint64_t leaving_weight = power_of_base(key_bytes - 1);

// Each byte's weight in a key's hash: the rolling hash's polynomial,
// summed without one multiplication waiting on the last.
struct key_weights {
  uint64_t of[key_bytes];
  constexpr key_weights() : of() {
    for (int i = 0; i < key_bytes; ++i)
      of[i] = power_of_base(key_bytes - 1 - i);
  }
};
constexpr key_weights weights;

inline uint64_t hash_key(const uint8_t *bytes) {
  uint64_t h = 0;
  for (int i = 0; i < key_bytes; ++i)
    h += bytes[i] * weights.of[i];
  return h;
}

// The hash of the window one byte on from the one `h` hashes, which began
// with `leaving` and is followed by `entering`.
inline uint64_t roll(uint64_t h, uint8_t leaving, uint8_t entering) {
  return (h - leaving * leaving_weight) * hash_base + entering;
}

// Calls visit(q, hash) for the window of key_bytes at every byte offset q
// of `bytes`, rolling the polynomial hash one byte at a time.
template <typename Visit>
void for_each_window(const std::vector<uint8_t> &bytes, Visit &&visit) {
  if (bytes.size() < static_cast<std::size_t>(key_bytes))
    return;
  const uint8_t *b = bytes.data();
  const std::size_t last = bytes.size() - key_bytes;
  uint64_t h = hash_key(b);
  for (std::size_t q = 0;; ++q) {
    visit(q, h);
    if (q == last)
      break;
    h = roll(h, b[q], b[q + key_bytes]);
  }
}

// Whether the `size` bytes at `bytes` are all one value (true for none).
bool all_one_value(const uint8_t *bytes, std::size_t size);

// A key every padding run would match: worth no place in the table.
bool plain_key(const uint8_t *tile);

inline uint16_t head_of(const uint8_t *tile) {
  return static_cast<uint16_t>(tile[0] << 8 | tile[1]);
}

// A bit filter over the keys that turns away nearly every window of the
// hack at the cost of one load and one bit test: a key's top bits choose
// its word and its low 6 its bit, as a bit test takes them, so that the
// pass does no more per byte. 256 bits a key, but never more than
// 2^21 bits (256 KiB), so that it stays in a core's L2 cache (512 KiB on
// this machine's cores) beside the hack streaming through. A larger one
// misses to L3 on nearly every byte: relocate in a 16 MiB hack took 1.24
// times as long with the 2^22 bits the demo's 8,714 tiles would get.
class key_filter {
public:
  void seal(const std::vector<uint64_t> &hashes) {
    while (shift_ > max_bits_shift &&
           (std::size_t{1} << (64 - shift_)) < hashes.size() * 256)
      --shift_;
    bits_.assign((std::size_t{1} << (64 - shift_)) / 64, 0);
    const probe p = prober();
    for (const uint64_t h : hashes)
      bits_[p.word(h)] |= uint64_t{1} << h % 64;
  }
  // The test by value, so that a loop keeps its words and shift in
  // registers.
  struct probe {
    const uint64_t *bits;
    int shift;
    std::size_t word(uint64_t hash) const {
      return static_cast<std::size_t>(hash >> (shift + 6));
    }
    bool operator()(uint64_t hash) const {
      return (bits[word(hash)] >> hash % 64 & 1) != 0;
    }
  };
  probe prober() const { return {bits_.data(), shift_}; }

private:
  std::vector<uint64_t> bits_;
  static constexpr int max_bits_shift = 64 - 21;
  int shift_ = 48; // 2^16 filter bits (8 KiB) at least
};

// The distinct tiles of the catalogue's sprites, each with a number, found
// by the hash of its key and its first two bytes.
class tile_table {
public:
  struct use {
    uint64_t hash;
    const uint8_t *bytes;
    int32_t *id; // set to the tile's number
  };
  // Numbers the tiles of `uses`, equal tiles alike, in the order they
  // first come.
  void build(const std::vector<use> &uses) {
    while ((std::size_t{1} << slot_bits_) < uses.size() * 2)
      ++slot_bits_;
    slots_.assign(std::size_t{1} << slot_bits_, 0);
    for (const use &u : uses) {
      int32_t id = find(u.hash, u.bytes);
      if (id < 0) {
        id = static_cast<int32_t>(refs_.size());
        refs_.push_back({u.hash, head_of(u.bytes), static_cast<uint32_t>(id)});
        bytes_.push_back(u.bytes);
        std::size_t i = slot_of(u.hash);
        while (slots_[i] != 0)
          i = (i + 1) & (slots_.size() - 1);
        slots_[i] = static_cast<uint32_t>(refs_.size());
      }
      *u.id = id;
    }
  }
  std::size_t size() const { return bytes_.size(); }
  void add_hashes(std::vector<uint64_t> &to) const {
    for (const ref &r : refs_)
      to.push_back(r.hash);
  }
  // The number of the 32 bytes at `tile`, whose key hashes to `hash`, or
  // -1 when no sprite has them.
  int32_t find(uint64_t hash, const uint8_t *tile) const {
    const uint16_t head = head_of(tile);
    for (std::size_t i = slot_of(hash); slots_[i] != 0;
         i = (i + 1) & (slots_.size() - 1)) {
      const ref &r = refs_[slots_[i] - 1];
      if (r.hash == hash && r.head == head &&
          std::memcmp(bytes_[r.id] + key_skip, tile + key_skip, key_bytes) == 0)
        return static_cast<int32_t>(r.id);
    }
    return -1;
  }

private:
  struct ref {
    uint64_t hash;
    uint16_t head;
    uint32_t id;
  };
  std::size_t slot_of(uint64_t hash) const {
    return static_cast<std::size_t>(hash >> (64 - slot_bits_));
  }
  std::vector<ref> refs_;
  std::vector<const uint8_t *> bytes_; // by number
  // An open-addressed table of refs_, one more than each's place; at
  // least twice as many slots as uses, so that a probe is short.
  std::vector<uint32_t> slots_;
  int slot_bits_ = 4;
};

// Where a scan of the hack's keys stands: the tile at file offset `at`,
// whose key hashes to `hash`.
struct key_scan {
  std::size_t at;
  uint64_t hash;
};

// Tests the tiles from `scan` on, up to the one at `last`, putting each
// whose key may be in the filter into `found`; stops after `last` or when
// `found` holds `room`. Returns how many it put, `scan` left at the last
// tile tested. A loop of its own, so that the roll and the filter's test
// keep everything they use in registers.
std::size_t scan_keys(const uint8_t *keys, std::size_t last,
                      key_filter::probe may_hold, key_scan &scan,
                      key_scan *found, std::size_t room);

// Calls visit(at, hash) for each file offset `at`, from `start`, where a
// whole tile of the hack has a key that may be in `filter`, ascending.
template <typename Visit>
void for_each_key_found(const std::vector<uint8_t> &hack, long start,
                        const key_filter &filter, Visit &&visit) {
  const std::size_t first = static_cast<std::size_t>(std::max(start, 0L));
  if (hack.size() < static_cast<std::size_t>(tile_bytes) ||
      first > hack.size() - tile_bytes)
    return;
  // keys[at] is the first byte of the key of the tile at file offset at.
  const uint8_t *keys = hack.data() + key_skip;
  const std::size_t last = hack.size() - tile_bytes;
  const key_filter::probe may_hold = filter.prober();
  key_scan scan{first, hash_key(keys + first)};
  key_scan found[256];
  for (;;) {
    const std::size_t n =
        scan_keys(keys, last, may_hold, scan, found, std::size(found));
    for (std::size_t i = 0; i < n; ++i)
      visit(static_cast<long>(found[i].at), found[i].hash);
    if (scan.at == last)
      return;
    scan.hash = roll(scan.hash, keys[scan.at], keys[scan.at + key_bytes]);
    ++scan.at;
  }
}

} // namespace tilepeek::relocate_detail
