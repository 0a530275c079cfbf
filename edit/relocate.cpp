#include "edit/relocate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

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

uint64_t hash_key(const uint8_t *bytes) {
  uint64_t h = 0;
  for (int i = 0; i < key_bytes; ++i)
    h += bytes[i] * weights.of[i];
  return h;
}

// The hash of the window one byte on from the one `h` hashes, which began
// with `leaving` and is followed by `entering`.
uint64_t roll(uint64_t h, uint8_t leaving, uint8_t entering) {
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

bool all_one_value(const uint8_t *bytes, std::size_t size) {
  return size == 0 || std::all_of(bytes, bytes + size,
                                  [&](uint8_t v) { return v == bytes[0]; });
}

// A key every padding run would match: worth no place in the table.
bool plain_key(const uint8_t *tile) {
  return all_one_value(tile + key_skip, key_bytes);
}

// `size` bytes from catalogue offset `offset` (0 or more) of the image
// `bytes`, laid out as `layout`, as its stream would read them: a missing
// copier header's bytes as 0, bytes past the end as 0xFF. For the few
// reads that reach outside the file; the rest look at `bytes` in place.
std::vector<uint8_t> image_bytes(const std::vector<uint8_t> &bytes,
                                 const image_layout &layout, long offset,
                                 long size) {
  std::vector<uint8_t> out(static_cast<std::size_t>(size), 0xFF);
  for (long i = 0; i < size; ++i) {
    const long at = layout.file_offset(offset + i);
    if (at < 0)
      out[static_cast<std::size_t>(i)] = 0;
    else if (at < layout.file_size)
      out[static_cast<std::size_t>(i)] = bytes[static_cast<std::size_t>(at)];
  }
  return out;
}

// Bounds on the work past the pass, so that a hack of one tile repeated
// costs no more than any other: the places looked at for whole sprites,
// all sprites together, and the places a sprite's tiles are counted at
// for an edit, its share of edited_budget between the floor and ceiling.
// Each sprite's rarest tiles in the hack are looked for first.
constexpr std::size_t whole_budget = std::size_t{1} << 22;
constexpr std::size_t edited_budget = std::size_t{1} << 20;
constexpr std::size_t edited_floor = 16, edited_ceiling = 256;
// Places kept for each sprite that may lie edited at them.
constexpr std::size_t edited_options = 8;
// Tiles the pass finds, kept for the second look at 8 bytes each (32 MiB
// at most); past this the hack is hashed a second time.
constexpr std::size_t kept_hits_limit = std::size_t{1} << 22;

uint16_t head_of(const uint8_t *tile) {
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
                     int tiles) {
  found_at f{
      count == 1 ? relocation::moved : relocation::ambiguous, at, {}, tiles};
  for (const long other : lowest)
    if (other != at &&
        f.also_at.size() < static_cast<std::size_t>(listed_places))
      f.also_at.push_back(other);
  f.also_at_count = count - 1;
  return f;
}

// The nearest of a palette's places, the lower of two as near.
found_at nearest_match(const place_tally &t, long old) {
  long at = t.before >= 0 ? t.before : t.after;
  if (t.before >= 0 && t.after >= 0 && t.after - old < old - t.before)
    at = t.after;
  return whole_match(at, t.count, t.first, 0);
}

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

// How a sprite's own bytes lie: `rows` runs of row_bytes bytes,
// row_pitch apart, in tiles of tile_size bytes (its format's). A sprite
// without a stride is one run of all its bytes.
struct sprite_shape {
  long row_bytes = 0, row_pitch = 0;
  int rows = 0, tile_size = tile_bytes;
  auto operator<=>(const sprite_shape &) const = default;
  long own() const { return row_bytes * rows; } // its own bytes
  // From its first byte to the end of its last tile.
  long span() const { return row_pitch * (rows - 1) + row_bytes; }
  int tiles() const { return static_cast<int>(own() / tile_size); }
};

sprite_shape shape_of(const sprite_entry &e) {
  const long tile = sprite_tile_bytes(e);
  const long row = tile * e.width_tiles, pitch = tile * sprite_stride(e);
  if (pitch == row)
    return {row * e.height_tiles, row * e.height_tiles, 1,
            static_cast<int>(tile)};
  return {row, pitch, e.height_tiles, static_cast<int>(tile)};
}

// A sprite's distinct bytes, however many entries show them: its own
// bytes, rows end to end. Its keys are the 32-byte chunks that lie
// within a row, 32 bytes apart from each row's start (none in a row of
// fewer bytes: such a sprite is looked for at its old offset alone).
// Its places, like every place kept here, are catalogue offsets, as units
// and claims have them; a file offset lives only while the hack's bytes
// are read.
struct pattern {
  const uint8_t *bytes = nullptr;
  sprite_shape form;
  int tiles = 0, keyed = 0;        // its format's tiles; chunks with a key
  std::vector<long> chunk_from;    // each chunk's bytes in `bytes`
  std::vector<long> chunk_at;      // and from the sprite's first byte
  std::vector<int32_t> ids;        // each chunk's number; -1: of one value
  std::vector<uint32_t> units;     // that show it
  std::vector<long> whole;         // its whole places, ascending
  std::optional<open_places> open; // of `whole`, once looked at
  std::vector<long> edited;        // where its rarest tiles put it
};

// The entries at one offset with one size: placed as one.
struct unit {
  long old = 0; // catalogue offset
  uint32_t pattern = 0;
  bool placed = false;
  found_at found;
};

// Tiles of `p` equal to the hack's where they lie from file offset `at`;
// tiles past either end of the hack do not match.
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
      const long from = at + r * f.row_pitch + c;
      same += from >= 0 && from + f.tile_size <= hack_size &&
              equal(hack.data() + from, p.bytes + r * f.row_bytes + c);
    }
  return same;
}

// The bytes a place of `p` takes, from its first to its last tile's end.
long byte_size(const pattern &p) { return p.form.span(); }

// Whether the rows of `p`, laid out as `form` from `at` in `bytes` (of
// `size`), are `p`'s own.
bool rows_equal(const uint8_t *bytes, long size, long at, const pattern &p) {
  const sprite_shape &f = p.form;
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

// One place to look for a pattern when the pass finds tile `tile_id`:
// its tile `tile` there, for a whole match or for an edited one.
struct anchor {
  uint32_t tile_id, pattern;
  int32_t tile;
  bool whole;
};

// The places to look at, rarest tiles first: for each pattern its rarest
// tile for a whole match (patterns in order of how often the hack holds
// that tile, while whole_budget lasts), and its rarest tiles while its
// share of edited_budget lasts for an edited one. Sorted by tile.
std::vector<anchor> choose_anchors(const std::vector<pattern> &patterns,
                                   const std::vector<std::size_t> &found) {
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
    for (const auto &[count, t] : tiles) {
      if (spent + count > share)
        break;
      spent += count;
      anchors.push_back({id_of(t), n, t, false});
    }
    if (!tiles.empty()) {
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

found_at place_palette(const std::vector<uint8_t> &want, long offset,
                       const std::vector<uint8_t> &hack,
                       const image_layout &hack_layout,
                       const place_tally &exact,
                       const place_tally &but_entry_0) {
  if (all_one_value(want.data(), want.size()))
    return {relocation::blank, offset, {}, 0};
  const std::vector<uint8_t> there =
      image_bytes(hack, hack_layout, offset, palette_slot_bytes);
  if (std::equal(want.begin() + key_skip, want.end(), there.begin() + key_skip))
    return {relocation::unchanged, offset, {}, 0};
  if (exact.count > 0)
    return nearest_match(exact, offset);
  if (but_entry_0.count > 0)
    return nearest_match(but_entry_0, offset);
  return {relocation::missing, offset, {}, 0};
}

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
                      key_scan *found, std::size_t room) {
  std::size_t at = scan.at, n = 0;
  uint64_t h = scan.hash;
#pragma GCC unroll 4
  for (; at < last; ++at) {
    if (may_hold(h)) [[unlikely]] {
      found[n++] = {at, h};
      if (n == room) {
        scan = {at, h};
        return n;
      }
    }
    h = roll(h, keys[at], keys[at + key_bytes]);
  }
  if (may_hold(h))
    found[n++] = {at, h};
  scan = {at, h};
  return n;
}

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

// A place a unit may lie at edited, with how many of its tiles are the
// same there.
struct option {
  int same;
  long distance, at; // catalogue offsets
  uint32_t unit;
};

// The most tiles the same first, then the nearest.
bool better_option(const option &a, const option &b) {
  if (a.same != b.same)
    return a.same > b.same;
  if (a.distance != b.distance)
    return a.distance < b.distance;
  return a.at != b.at ? a.at < b.at : a.unit < b.unit;
}

// A tile the pass found: file offset and number.
struct tile_hit {
  uint32_t at, id;
};

// The work of one relocate_catalogue call.
class relocator {
public:
  relocator(const std::vector<uint8_t> &clean, const image_layout &clean_layout,
            const std::vector<uint8_t> &hack, const image_layout &hack_layout,
            const catalogue &entries)
      : clean_(clean), clean_layout_(clean_layout), hack_(hack),
        hack_layout_(hack_layout), entries_(entries),
        start_(hack_layout.cartridge_start()) {}

  relocation_result run() {
    read_clean();
    number_tiles();
    first_pass();
    place_unchanged();
    second_pass();
    place_whole();
    place_edited();
    return result();
  }

private:
  // Units and patterns of the catalogue's sprites as the clean image has
  // them; palettes' bytes.
  void read_clean() {
    std::map<std::pair<long, sprite_shape>, uint32_t> unit_at;
    for (const sprite_entry &e : entries_.sprites) {
      const auto [it, added] =
          unit_at.emplace(std::make_pair(long{e.rom_offset}, shape_of(e)),
                          static_cast<uint32_t>(units_.size()));
      unit_of_.push_back(it->second);
      if (added)
        units_.push_back({e.rom_offset, 0, false, {}});
    }
    std::vector<uint32_t> order(units_.size());
    for (uint32_t n = 0; n < order.size(); ++n)
      order[n] = n;
    std::vector<std::pair<const uint8_t *, sprite_shape>> by_unit(
        units_.size());
    for (const auto &[key, n] : unit_at)
      by_unit[n] = {clean_bytes(key.first, key.second), key.second};
    const auto less = [&](uint32_t a, uint32_t b) {
      if (by_unit[a].second != by_unit[b].second)
        return by_unit[a].second < by_unit[b].second;
      return std::memcmp(by_unit[a].first, by_unit[b].first,
                         static_cast<std::size_t>(by_unit[a].second.own())) < 0;
    };
    std::sort(order.begin(), order.end(), less);
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i == 0 || less(order[i - 1], order[i])) {
        pattern p;
        p.bytes = by_unit[order[i]].first;
        p.form = by_unit[order[i]].second;
        p.tiles = p.form.tiles();
        patterns_.push_back(std::move(p));
      }
      units_[order[i]].pattern = static_cast<uint32_t>(patterns_.size() - 1);
      patterns_.back().units.push_back(order[i]);
    }
    for (int n = 0; n < entries_.palette_count(); ++n)
      palettes_.push_back(image_bytes(clean_, clean_layout_,
                                      entries_.palette_offset(n),
                                      palette_slot_bytes));
  }

  // The own bytes of a sprite of shape `form` at catalogue offset
  // `offset` of the clean image, rows end to end: in place where the file
  // holds them so, else a copy read as the stream reads it (0xFF past the
  // end).
  const uint8_t *clean_bytes(long offset, const sprite_shape &form) {
    const long at = clean_layout_.file_offset(offset);
    if (form.rows == 1 && at >= 0 &&
        at + form.own() <= static_cast<long>(clean_.size()))
      return clean_.data() + at;
    const std::vector<uint8_t> span =
        image_bytes(clean_, clean_layout_, offset, form.span());
    std::vector<uint8_t> own;
    for (int r = 0; r < form.rows; ++r)
      own.insert(own.end(), span.begin() + r * form.row_pitch,
                 span.begin() + r * form.row_pitch + form.row_bytes);
    copies_.push_back(std::move(own));
    return copies_.back().data();
  }

  void number_tiles() {
    std::vector<tile_table::use> uses;
    for (pattern &p : patterns_) {
      for (int r = 0; r < p.form.rows; ++r)
        for (long c = 0; c + tile_bytes <= p.form.row_bytes; c += tile_bytes) {
          p.chunk_from.push_back(r * p.form.row_bytes + c);
          p.chunk_at.push_back(r * p.form.row_pitch + c);
        }
      p.ids.assign(p.chunk_from.size(), -1);
      for (std::size_t t = 0; t < p.ids.size(); ++t) {
        const uint8_t *tile = p.bytes + p.chunk_from[t];
        if (plain_key(tile))
          continue;
        uses.push_back({hash_key(tile + key_skip), tile, &p.ids[t]});
        ++p.keyed;
      }
    }
    tiles_.build(uses);
    std::vector<uint64_t> hashes;
    tiles_.add_hashes(hashes);
    for (uint32_t n = 0; n < palettes_.size(); ++n) {
      if (plain_key(palettes_[n].data()))
        continue;
      palette_keys_.emplace_back(hash_key(palettes_[n].data() + key_skip), n);
      hashes.push_back(palette_keys_.back().first);
    }
    std::sort(palette_keys_.begin(), palette_keys_.end());
    filter_.seal(hashes);
  }

  // The one pass: how often the hack holds each tile, the tiles found
  // kept while they fit, and every place of every palette.
  void first_pass() {
    found_.assign(tiles_.size(), 0);
    exact_.resize(palettes_.size());
    but_entry_0_.resize(palettes_.size());
    keep_hits_ = hack_.size() <= UINT32_MAX;
    for_each_key_found(hack_, start_, filter_, [&](long at, uint64_t h) {
      const int32_t id = tiles_.find(h, hack_.data() + at);
      if (id >= 0) {
        ++found_[static_cast<std::size_t>(id)];
        if (keep_hits_ && hits_.size() == kept_hits_limit) {
          keep_hits_ = false;
          std::vector<tile_hit>().swap(hits_);
        }
        if (keep_hits_)
          hits_.push_back(
              {static_cast<uint32_t>(at), static_cast<uint32_t>(id)});
      }
      see_palettes(at, h);
    });
  }

  void see_palettes(long at, uint64_t h) {
    auto it = std::lower_bound(palette_keys_.begin(), palette_keys_.end(),
                               std::make_pair(h, uint32_t{0}));
    for (; it != palette_keys_.end() && it->first == h; ++it) {
      const uint8_t *want = palettes_[it->second].data();
      if (std::memcmp(hack_.data() + at + key_skip, want + key_skip,
                      key_bytes) != 0)
        continue;
      const bool whole = std::memcmp(hack_.data() + at, want, key_skip) == 0;
      (whole ? exact_ : but_entry_0_)[it->second].see(
          hack_layout_.catalogue_offset(at), entries_.palettes[it->second]);
    }
  }

  // Blank and unchanged units, which take their own offsets first.
  void place_unchanged() {
    for (unit &u : units_) {
      const pattern &p = patterns_[u.pattern];
      const long size = byte_size(p);
      if (all_one_value(p.bytes, static_cast<std::size_t>(p.form.own()))) {
        u.found = {relocation::blank, u.old, {}, 0};
        u.placed = true;
      } else if (same_at_old(p, u.old)) {
        u.found = {relocation::unchanged, u.old, {}, p.tiles};
        u.placed = true;
        claims_.take(u.old, size, u.old);
      }
    }
  }

  // Whether the hack holds `p` at catalogue offset `old`, bytes past its
  // end read as 0xFF.
  bool same_at_old(const pattern &p, long old) const {
    const long at = hack_layout_.file_offset(old), size = byte_size(p);
    if (at >= 0 && at + size <= static_cast<long>(hack_.size()))
      return whole_at(hack_, at, p);
    const std::vector<uint8_t> span =
        image_bytes(hack_, hack_layout_, old, size);
    return rows_equal(span.data(), size, 0, p);
  }

  // The second look, at the tiles found again: whole matches, and the
  // places an edited sprite may lie at.
  void second_pass() {
    const std::vector<anchor> anchors = choose_anchors(patterns_, found_);
    std::vector<std::size_t> first_of(tiles_.size() + 1, anchors.size());
    for (std::size_t i = anchors.size(); i-- > 0;)
      first_of[anchors[i].tile_id] = i;
    for (std::size_t id = tiles_.size(); id-- > 0;)
      first_of[id] = std::min(first_of[id], first_of[id + 1]);
    const auto visit = [&](long at, uint32_t id) {
      for (std::size_t i = first_of[id]; i < first_of[id + 1]; ++i)
        look(anchors[i], at);
    };
    if (keep_hits_) {
      for (const tile_hit &hit : hits_)
        visit(static_cast<long>(hit.at), hit.id);
    } else {
      for_each_key_found(hack_, start_, filter_, [&](long at, uint64_t h) {
        const int32_t id = tiles_.find(h, hack_.data() + at);
        if (id >= 0)
          visit(at, static_cast<uint32_t>(id));
      });
    }
  }

  // Pattern `a.pattern` where anchor `a`, its chunk found at file offset
  // `found`, puts it.
  void look(const anchor &a, long found) {
    pattern &p = patterns_[a.pattern];
    const long origin = found - p.chunk_at[static_cast<std::size_t>(a.tile)];
    if (origin < start_)
      return; // inside the copier header, or before the file
    const long at = hack_layout_.catalogue_offset(origin);
    if (!a.whole)
      p.edited.push_back(at);
    else if (claims_.free_for(at, units_[p.units[0]].old) &&
             whole_at(hack_, origin, p))
      p.whole.push_back(at);
  }

  void place_whole() {
    for (unit &u : units_) {
      pattern &p = patterns_[u.pattern];
      if (u.placed || p.whole.empty())
        continue;
      if (!p.open)
        p.open.emplace(p.whole.size());
      const found_at f =
          nearest_free_match(p.whole, *p.open, u.old, p.tiles, [&](long at) {
            return claims_.free_for(at, u.old);
          });
      if (f.kind == relocation::missing)
        continue;
      u.found = f;
      u.placed = true;
      claims_.take(f.offset, byte_size(p), u.old);
    }
  }

  // Edited in place, then moved and edited: the most tiles the same
  // first, then the nearest, at places no other sprite holds.
  void place_edited() {
    for (unit &u : units_) {
      const pattern &p = patterns_[u.pattern];
      if (u.placed || !claims_.clear_for(u.old, byte_size(p), u.old))
        continue;
      const int same = tiles_same_at(hack_, hack_layout_.file_offset(u.old), p);
      if (same * 2 < p.tiles)
        continue;
      u.found = {relocation::edited_in_place, u.old, {}, same};
      u.placed = true;
      claims_.take(u.old, byte_size(p), u.old);
    }
    std::vector<option> options;
    for (pattern &p : patterns_)
      add_edited_options(p, options);
    std::sort(options.begin(), options.end(), better_option);
    for (const option &o : options) {
      unit &u = units_[o.unit];
      const long size = byte_size(patterns_[u.pattern]);
      if (u.placed || !claims_.clear_for(o.at, size, u.old))
        continue;
      u.found = {relocation::moved_and_edited, o.at, {}, o.same};
      u.placed = true;
      claims_.take(o.at, size, u.old);
    }
  }

  // Where the units of `p` may lie edited: the places its rarest tiles
  // put it at with at least half its tiles the same and no sprite placed
  // so far, the best edited_options of them for each unit.
  void add_edited_options(pattern &p, std::vector<option> &options) {
    std::sort(p.edited.begin(), p.edited.end());
    p.edited.erase(std::unique(p.edited.begin(), p.edited.end()),
                   p.edited.end());
    std::vector<option> scored;
    for (const long at : p.edited) {
      const int same = tiles_same_at(hack_, hack_layout_.file_offset(at), p);
      if (same * 2 >= p.tiles)
        scored.push_back({same, 0, at, 0});
    }
    for (const uint32_t n : p.units) {
      if (units_[n].placed)
        continue;
      std::vector<option> mine;
      for (option o : scored) {
        if (o.at == units_[n].old ||
            !claims_.clear_for(o.at, byte_size(p), units_[n].old))
          continue;
        o.distance = std::labs(o.at - units_[n].old);
        o.unit = n;
        mine.push_back(o);
      }
      const std::size_t kept = std::min(mine.size(), edited_options);
      std::partial_sort(mine.begin(), mine.begin() + static_cast<long>(kept),
                        mine.end(), better_option);
      options.insert(options.end(), mine.begin(),
                     mine.begin() + static_cast<long>(kept));
    }
  }

  relocation_result result() {
    relocation_result r;
    r.hack = entries_;
    for (std::size_t n = 0; n < unit_of_.size(); ++n) {
      const unit &u = units_[unit_of_[n]];
      r.sprites.push_back(
          u.placed ? u.found : found_at{relocation::missing, u.old, {}, 0});
      r.hack.sprites[n].rom_offset =
          static_cast<uint32_t>(r.sprites.back().offset);
    }
    for (std::size_t p = 0; p < palettes_.size(); ++p) {
      r.palettes.push_back(place_palette(palettes_[p], entries_.palettes[p],
                                         hack_, hack_layout_, exact_[p],
                                         but_entry_0_[p]));
      r.hack.palettes[p] = r.palettes.back().offset;
    }
    return r;
  }

  const std::vector<uint8_t> &clean_;
  const image_layout &clean_layout_;
  const std::vector<uint8_t> &hack_;
  const image_layout &hack_layout_;
  const catalogue &entries_;
  const long start_; // the first file offset a match may begin at

  std::vector<unit> units_;
  std::vector<uint32_t> unit_of_; // by sprite number
  std::vector<pattern> patterns_;
  std::deque<std::vector<uint8_t>> copies_; // sprites not wholly in the file
  std::vector<std::vector<uint8_t>> palettes_;
  std::vector<std::pair<uint64_t, uint32_t>> palette_keys_;
  tile_table tiles_;
  key_filter filter_;
  std::vector<std::size_t> found_; // how often the hack holds each tile
  bool keep_hits_ = true;
  std::vector<tile_hit> hits_;
  std::vector<place_tally> exact_, but_entry_0_; // by palette
  place_claims claims_;
};

} // namespace

const char *relocation_name(relocation kind) {
  switch (kind) {
  case relocation::blank:
    return "blank";
  case relocation::unchanged:
    return "unchanged";
  case relocation::moved:
    return "moved";
  case relocation::ambiguous:
    return "ambiguous";
  case relocation::edited_in_place:
    return "edited in place";
  case relocation::moved_and_edited:
    return "moved and edited";
  case relocation::missing:
    break;
  }
  return "missing";
}

uint64_t hash_every_window(const std::vector<uint8_t> &bytes) {
  uint64_t sum = 0;
  for_each_window(bytes, [&](std::size_t, uint64_t h) { sum += h; });
  return sum;
}

relocation_result relocate_image_sprites(const std::vector<uint8_t> &clean,
                                         const image_layout &clean_layout,
                                         const std::vector<uint8_t> &hack,
                                         const image_layout &hack_layout,
                                         const catalogue &entries) {
  return relocator(clean, clean_layout, hack, hack_layout, entries).run();
}

namespace {

// "N unchanged, N edited in place, ..." for the classes `kinds`, of the
// things of `found` (found_at or block_found_at).
template <typename Found>
std::string count_line(const std::vector<Found> &found,
                       std::initializer_list<relocation> kinds) {
  int counts[relocation_kinds] = {};
  for (const Found &f : found)
    ++counts[static_cast<int>(f.kind)];
  std::string line;
  for (const relocation kind : kinds)
    line += (line.empty() ? "" : ", ") +
            std::to_string(counts[static_cast<int>(kind)]) + " " +
            relocation_name(kind);
  return line;
}

// Where the clean image and the hack keep their offsets, for the
// addresses beside them.
struct report_layouts {
  const image_layout &clean, &hack;
};

// How a line shows one offset: with its address in `layout`, or (in a
// block, `block` 0 or more) bare, the block named once at the end.
std::string shown_at(long offset, const image_layout &layout, int block) {
  return format_offset(offset) +
         (block < 0 ? address_note(layout, offset) : "");
}

// The line of sprite or palette `number`, `f` as found, in block `block`
// (-1: in the image).
std::string change_line(const char *what, int number, const found_at &f,
                        long old_offset, int tiles,
                        const report_layouts &layouts, int block = -1) {
  const auto at = [&](long offset) {
    return shown_at(offset, layouts.hack, block);
  };
  std::string line = std::string(what) + " " + std::to_string(number) + ": " +
                     relocation_name(f.kind);
  switch (f.kind) {
  case relocation::moved:
  case relocation::ambiguous:
  case relocation::moved_and_edited:
    line += ", " + shown_at(old_offset, layouts.clean, block) + " -> " +
            at(f.offset);
    break;
  default:
    line += " at " + at(f.offset);
    break;
  }
  if (block >= 0)
    line += " in block " + std::to_string(block);
  if (tiles > 0 && (f.kind == relocation::edited_in_place ||
                    f.kind == relocation::moved_and_edited))
    line += " (" + std::to_string(f.tiles_same) + " of " +
            std::to_string(tiles) + " tiles the same)";
  if (!f.also_at.empty()) {
    line += "; also whole at";
    for (const long place : f.also_at)
      line += " " + at(place);
    const long more = f.also_at_count - static_cast<long>(f.also_at.size());
    if (more > 0)
      line += " and " + std::to_string(more) + " more";
  }
  return line + "\n";
}

// Where a missing block was looked for in one image, laid out as
// `layout`, and why it is not there: ", pointer 0 points to 0x00A000
// ($01:9E00), where it does not unpack: at packed byte ...", " at
// 0x001000, where it does not unpack: ..." without pointers, or ",
// pointer 0: its bytes lie outside the image".
std::string missing_block_words(const packed_block &block, long offset,
                                const std::string &failure,
                                const image_layout &layout) {
  if (offset < 0)
    return ", " + failure;
  return (block.pointers.empty() ? " at " : ", pointer 0 points to ") +
         shown_at(offset, layout, -1) +
         ", where it does not unpack: " + failure;
}

// The line of block `number`, `f` as found.
std::string block_line(int number, const packed_block &block,
                       const block_found_at &f, const report_layouts &layouts) {
  std::string line =
      "block " + std::to_string(number) + ": " + relocation_name(f.kind);
  if (f.kind == relocation::missing)
    return line + (f.failed_in_clean ? ", in the clean image" : "") +
           missing_block_words(
               block, f.failed_in_clean ? f.clean_offset : f.offset, f.failure,
               f.failed_in_clean ? layouts.clean : layouts.hack) +
           "\n";
  if (f.kind == relocation::moved || f.kind == relocation::moved_and_edited)
    line += ", " + shown_at(f.clean_offset, layouts.clean, -1) + " -> " +
            shown_at(f.offset, layouts.hack, -1);
  else
    line += " at " + shown_at(f.offset, layouts.hack, -1);
  if (f.bytes_changed == 0)
    return line + "\n";
  if (f.size != f.clean_size)
    return line + " (unpacks to " + std::to_string(f.size) + " bytes, " +
           std::to_string(f.clean_size) + " before)\n";
  return line + " (" + std::to_string(f.bytes_changed) + " of " +
         std::to_string(f.size) + " unpacked bytes changed)\n";
}

std::string counts_line(const relocation_result &result,
                        const catalogue &entries) {
  std::string line =
      "sprites: " +
      count_line(result.sprites,
                 {relocation::unchanged, relocation::edited_in_place,
                  relocation::moved, relocation::moved_and_edited,
                  relocation::ambiguous, relocation::blank,
                  relocation::missing}) +
      "; palettes: " +
      count_line(result.palettes, {relocation::unchanged, relocation::moved,
                                   relocation::ambiguous, relocation::blank,
                                   relocation::missing});
  if (!entries.blocks.empty())
    line += "; blocks: " +
            count_line(result.blocks,
                       {relocation::unchanged, relocation::edited_in_place,
                        relocation::moved, relocation::moved_and_edited,
                        relocation::missing});
  return line + "\n";
}

} // namespace

std::string describe_relocation(const relocation_result &result,
                                const catalogue &entries,
                                const image_layout &clean_layout,
                                const image_layout &hack_layout) {
  const report_layouts layouts{clean_layout, hack_layout};
  std::string report = counts_line(result, entries);
  for (std::size_t n = 0; n < result.sprites.size(); ++n) {
    const sprite_entry &e = entries.sprites[n];
    if (result.sprites[n].kind != relocation::unchanged)
      report += change_line("sprite", static_cast<int>(n), result.sprites[n],
                            e.in_block() ? e.block_offset : e.rom_offset,
                            e.width_tiles * e.height_tiles, layouts, e.block);
  }
  for (std::size_t p = 0; p < result.palettes.size(); ++p)
    if (result.palettes[p].kind != relocation::unchanged)
      report += change_line("palette", static_cast<int>(p), result.palettes[p],
                            entries.palettes[p], 0, layouts);
  for (std::size_t b = 0; b < result.blocks.size(); ++b)
    if (result.blocks[b].kind != relocation::unchanged)
      report += block_line(static_cast<int>(b), entries.blocks[b],
                           result.blocks[b], layouts);
  return report;
}

} // namespace tilepeek
