/*
 * Finds where the sprites and palettes of a clean image lie in an altered copy, and words the
 * outcome as a text report. relocate_catalogue hashes 30 bytes of each clean tile and palette that
 * is not plain into one sorted table, then slides a window of the same size over the altered
 * image. A confirmed tile match becomes a vote for the file offset where its sprite would begin; a
 * confirmed palette match is listed by offset. place_sprite and place_palette turn votes and lists
 * into one class and one offset per entry. The table must be filled, then sealed, then queried.
 * The pass works in file offsets, and adding the layout's shift makes them catalogue offsets.
 */
#include "edit/relocate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

// A tile's key is its bytes 2..31, so that one window serves tiles and
// palettes alike: a palette whose entry 0 (bytes 0 and 1) differs still
// matches on entries 1 to 15.
constexpr int key_skip = 2;
constexpr int key_bytes = tile_bytes - key_skip; // 30
// The table holds tile and palette keys side by side and hashes both with the same window, which
// works only while the two have the same size.
static_assert(palette_slot_bytes == tile_bytes, "one key for both");

constexpr uint64_t hash_base = 0x100000001B3ULL; // odd: a unit mod 2^64

constexpr uint64_t power_of_base(int exponent) {
  uint64_t p = 1;
  for (int i = 0; i < exponent; ++i)
    p *= hash_base;
  return p;
}
// The weight of a window's first byte: hash_key multiplies it by the base once for each of the 29
// bytes after it.
constexpr uint64_t leaving_weight = power_of_base(key_bytes - 1);

uint64_t hash_key(const uint8_t *bytes) {
  uint64_t h = 0;
  for (int i = 0; i < key_bytes; ++i)
    h = h * hash_base + bytes[i];
  return h;
}

// Calls visit(q, hash) for the window of key_bytes at every byte offset q
// of `bytes`, rolling the polynomial hash one byte at a time.
template <typename Visit>
void for_each_window(const std::vector<uint8_t> &bytes, Visit &&visit) {
  // Too short for one window; without this test the unsigned subtraction below would wrap round to
  // a huge last offset.
  if (bytes.size() < static_cast<std::size_t>(key_bytes))
    return;
  const uint8_t *b = bytes.data();
  const std::size_t last = bytes.size() - key_bytes;
  uint64_t h = hash_key(b);
  for (std::size_t q = 0;; ++q) {
    visit(q, h);
    // The exit comes before the roll because at the last window b[q + key_bytes] is already one
    // past the end.
    if (q == last)
      break;
    // Takes out the oldest byte at its full weight, lifts the other 29 by one power and adds the
    // new byte. From q = 0 this drops b[0] and brings in b[30], giving the same value as
    // hash_key(b + 1). Unsigned wraparound keeps the subtraction exact modulo 2^64.
    h = (h - b[q] * leaving_weight) * hash_base + b[q + key_bytes];
  }
}

// An empty range counts as one value, so a sprite without bytes is classed as blank.
bool all_one_value(const uint8_t *bytes, std::size_t size) {
  return size == 0 || std::all_of(bytes, bytes + size,
                                  [&](uint8_t v) { return v == bytes[0]; });
}

// A key every padding run would match: worth no place in the table.
bool plain_key(const uint8_t *tile) {
  // Only bytes 2 to 31 are tested, so a tile that is plain there but differs in bytes 0 and 1 gets
  // no key either and can cast no vote.
  return all_one_value(tile + key_skip, key_bytes);
}

// `size` bytes from catalogue offset `offset` of the image `file` reads.
std::vector<uint8_t> bytes_at(FILE *file, long offset, long size) {
  return read_rom_bytes(file, offset, static_cast<std::size_t>(size));
}

// A stream over an image in memory, as every decoder reads one; closed
// when this goes. Throws std::bad_alloc when it cannot be made.
struct image_reader {
  image_reader(const std::vector<uint8_t> &bytes, const image_layout &layout)
      : file(open_rom_memory(bytes.data(), layout)) {
    // A throw here leaves the object unconstructed, so the destructor does not run and fclose
    // never gets a null stream.
    if (file == nullptr)
      throw std::bad_alloc();
  }
  ~image_reader() { std::fclose(file); }
  // A copy would close the same stream a second time.
  image_reader(const image_reader &) = delete;
  image_reader &operator=(const image_reader &) = delete;
  FILE *file;
};

// One key of the table: tile `tile` of sprite `item`, or (tile -1)
// palette `item`.
struct key_ref {
  uint64_t hash;
  uint32_t item;
  int32_t tile;
};

// The keys, sorted, behind a bit filter that turns away nearly every
// window of the hack at the cost of one bit test.
class key_table {
public:
  void add(uint64_t hash, uint32_t item, int32_t tile) {
    refs_.push_back({hash, item, tile});
  }
  // Must run after the last add and before the first lookup: may_hold indexes the filter built
  // here, and for_each_ref searches by the order set here.
  void seal() {
    std::sort(
        refs_.begin(), refs_.end(),
        [](const key_ref &a, const key_ref &b) { return a.hash < b.hash; });
    // Doubles the filter until it has 64 bits a key, stopping at 2^24 bits (2 MiB). With 10,000
    // keys 640,000 bits are wanted, so shift_ goes from 48 to 44, which gives 2^20 = 1,048,576
    // bits.
    while (shift_ > 40 && (std::size_t{1} << (64 - shift_)) < refs_.size() * 64)
      --shift_;
    filter_.assign((std::size_t{1} << (64 - shift_)) / 64 + 1, 0);
    for (const key_ref &r : refs_)
      filter_[(r.hash >> shift_) / 64] |= uint64_t{1}
                                          << ((r.hash >> shift_) % 64);
  }
  bool may_hold(uint64_t hash) const {
    const uint64_t slot = hash >> shift_;
    // A clear bit proves that no key has this hash; a set bit may come from another key whose hash
    // has the same top bits, so the table still has to be searched.
    return (filter_[slot / 64] >> (slot % 64) & 1) != 0;
  }
  template <typename Visit>
  void for_each_ref(uint64_t hash, Visit &&visit) const {
    // Equal hashes lie next to each other once sorted, so a tile that several sprites share, or
    // one sprite repeats, yields one visit for each of its uses.
    auto it = std::lower_bound(
        refs_.begin(), refs_.end(), hash,
        [](const key_ref &r, uint64_t h) { return r.hash < h; });
    for (; it != refs_.end() && it->hash == hash; ++it)
      visit(*it);
  }

private:
  std::vector<key_ref> refs_;
  std::vector<uint64_t> filter_;
  int shift_ = 48; // 2^16 filter bits at least
};

// What one sprite of the clean image is.
struct clean_sprite {
  long offset = 0;
  std::vector<uint8_t> bytes;
  int tiles = 0, keyed = 0; // tiles, and those in the table
};

// Tiles of `want` equal to the hack's at file offset `at`; tiles past
// either end of the hack do not match.
int tiles_same_at(const std::vector<uint8_t> &hack, long at,
                  const std::vector<uint8_t> &want) {
  int same = 0;
  for (std::size_t t = 0; t < want.size(); t += tile_bytes) {
    const long from = at + static_cast<long>(t);
    // `at` may put some or all tiles outside the hack; the range tests come before memcmp so that
    // those tiles count as different and are not read.
    same += from >= 0 && from + tile_bytes <= static_cast<long>(hack.size()) &&
            std::memcmp(hack.data() + from, want.data() + t, tile_bytes) == 0;
  }
  return same;
}

long nearest(const std::vector<long> &offsets, long to) {
  // `offsets` must not be empty, as the result of min_element is dereferenced. Of two equally near
  // offsets the lower wins: from 0x1000, 0x0F00 is taken over 0x1100.
  return *std::min_element(offsets.begin(), offsets.end(), [&](long a, long b) {
    const long da = std::labs(a - to), db = std::labs(b - to);
    return da != db ? da < db : a < b;
  });
}

// Whole matches: one is moved, several ambiguous (the nearest taken).
found_at whole_match(std::vector<long> offsets, long old_offset, int tiles) {
  std::sort(offsets.begin(), offsets.end());
  found_at f;
  f.kind = offsets.size() == 1 ? relocation::moved : relocation::ambiguous;
  f.offset = nearest(offsets, old_offset);
  f.tiles_same = tiles;
  for (const long at : offsets)
    if (at != f.offset)
      f.also_at.push_back(at);
  return f;
}

// Classes one sprite by testing from the strongest finding to the weakest, so the order of the
// returns is the order of precedence. `votes` pairs a file offset where the sprite may begin with
// the number of its keyed tiles found in step with it, sorted by offset.
found_at place_sprite(const clean_sprite &s, FILE *hack_file,
                      const std::vector<uint8_t> &hack,
                      const image_layout &hack_layout,
                      const std::vector<std::pair<long, int>> &votes) {
  const long shift = hack_layout.shift();
  const long old_file = hack_layout.file_offset(s.offset);
  if (all_one_value(s.bytes.data(), s.bytes.size()))
    return {relocation::blank, s.offset, {}, 0};
  if (bytes_at(hack_file, s.offset, static_cast<long>(s.bytes.size())) ==
      s.bytes)
    return {relocation::unchanged, s.offset, {}, s.tiles};
  std::vector<long> whole;
  // Plain tiles cast no votes, so a full count proves only the keyed ones. With 8 tiles of which 5
  // are keyed, an origin with 5 votes is still compared whole and must match in all 8.
  for (const auto &[origin, count] : votes)
    if (count == s.keyed && s.keyed > 0 &&
        tiles_same_at(hack, origin, s.bytes) == s.tiles)
      whole.push_back(origin + shift);
  if (!whole.empty())
    return whole_match(whole, s.offset, s.tiles);
  const int in_place = tiles_same_at(hack, old_file, s.bytes);
  // Doubling avoids rounding: 4 of 8 tiles are enough, while 5 tiles need 3.
  if (in_place * 2 >= s.tiles)
    return {relocation::edited_in_place, s.offset, {}, in_place};
  found_at best{relocation::missing, s.offset, {}, 0};
  const int plain = s.tiles - s.keyed;
  for (const auto &[origin, count] : votes) {
    // Votes plus unkeyed tiles is the most that can match at this origin, so hopeless ones skip
    // the full comparison. With 8 tiles, 2 of them plain, 1 vote gives (1 + 2) * 2 = 6, less than
    // 8.
    if ((count + plain) * 2 < s.tiles)
      continue; // cannot reach half
    const int same = tiles_same_at(hack, origin, s.bytes);
    const long at = origin + shift;
    // More matching tiles win, then the smaller distance from the old offset; on a full tie the
    // earlier candidate stays, which is the lower offset as the votes are sorted.
    const bool better =
        same > best.tiles_same ||
        (same == best.tiles_same &&
         std::labs(at - s.offset) < std::labs(best.offset - s.offset));
    if (same * 2 >= s.tiles && better)
      best = {relocation::moved_and_edited, at, {}, same};
  }
  return best;
}

// Places one palette; `exact` and `but_entry_0` hold catalogue offsets other than its old one. A
// full match elsewhere is preferred, and matches that differ in entry 0 are consulted only when
// there is none.
found_at place_palette(const std::vector<uint8_t> &want, long offset,
                       FILE *hack_file, const std::vector<long> &exact,
                       const std::vector<long> &but_entry_0) {
  if (all_one_value(want.data(), want.size()))
    return {relocation::blank, offset, {}, 0};
  const std::vector<uint8_t> there =
      bytes_at(hack_file, offset, palette_slot_bytes);
  // Entry 0 is left out, so a palette in place whose entry 0 alone changed still counts as
  // unchanged.
  if (std::equal(want.begin() + key_skip, want.end(), there.begin() + key_skip))
    return {relocation::unchanged, offset, {}, 0};
  if (!exact.empty())
    return whole_match(exact, offset, 0);
  if (!but_entry_0.empty())
    return whole_match(but_entry_0, offset, 0);
  return {relocation::missing, offset, {}, 0};
}

} // namespace

const char *relocation_name(relocation kind) {
  // A value without its own case comes out as "missing", so a new kind needs a case here, a larger
  // relocation_kinds and a place in the lists of describe_relocation.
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
  // Runs the same walk as the search but without table lookups; fewer than 30 bytes give 0.
  for_each_window(bytes, [&](std::size_t, uint64_t h) { sum += h; });
  return sum;
}

relocation_result relocate_catalogue(const std::vector<uint8_t> &clean,
                                     const image_layout &clean_layout,
                                     const std::vector<uint8_t> &hack,
                                     const image_layout &hack_layout,
                                     const catalogue &entries) {
  // The streams are read by catalogue offset, while the pass further down goes over the hack's raw
  // bytes by file offset.
  const image_reader clean_file(clean, clean_layout),
      hack_file(hack, hack_layout);
  const uint32_t count = static_cast<uint32_t>(entries.count());
  std::vector<clean_sprite> sprites(count);
  key_table table;
  for (uint32_t n = 0; n < count; ++n) {
    const sprite_entry &e = entries.sprites[n];
    clean_sprite &s = sprites[n];
    s.offset = e.rom_offset;
    s.bytes = bytes_at(clean_file.file, s.offset, sprite_byte_count(e));
    s.tiles = e.width_tiles * e.height_tiles;
    for (int t = 0; t < s.tiles; ++t) {
      const uint8_t *tile = s.bytes.data() + t * tile_bytes;
      if (plain_key(tile))
        continue;
      table.add(hash_key(tile + key_skip), n, t);
      ++s.keyed;
    }
  }
  std::vector<std::vector<uint8_t>> palettes;
  for (int p = 0; p < entries.palette_count(); ++p) {
    palettes.push_back(bytes_at(clean_file.file, entries.palette_offset(p),
                                palette_slot_bytes));
    if (!plain_key(palettes.back().data()))
      table.add(hash_key(palettes.back().data() + key_skip),
                static_cast<uint32_t>(p), -1);
  }
  table.seal();

  // The one pass: each window that may be a key is checked whole.
  std::unordered_map<uint64_t, int> votes; // sprite << 32 | origin
  std::vector<std::vector<long>> exact(palettes.size()),
      but_entry_0(palettes.size());
  const long shift = hack_layout.shift();
  for_each_window(hack, [&](std::size_t q, uint64_t h) {
    // The window stands for bytes 2 to 31 of a tile, so one starting at offset 0 or 1 has no room
    // for the tile's first two bytes.
    if (q < key_skip || !table.may_hold(h))
      return;
    const long at = static_cast<long>(q) - key_skip; // the tile's first byte
    if (at + tile_bytes > static_cast<long>(hack.size()))
      return;
    table.for_each_ref(h, [&](const key_ref &r) {
      const uint8_t *want =
          r.tile < 0 ? palettes[r.item].data()
                     : sprites[r.item].bytes.data() + r.tile * tile_bytes;
      // Different bytes can share a hash, so a match counts only after the 30 bytes themselves are
      // compared.
      if (std::memcmp(hack.data() + q, want + key_skip, key_bytes) != 0)
        return;
      if (r.tile < 0) {
        const bool whole = std::memcmp(hack.data() + at, want, key_skip) == 0;
        (whole ? exact : but_entry_0)[r.item].push_back(at + shift);
        return;
      }
      // Steps back from the tile to where its sprite would begin: tile 3 found at 0x500 votes for
      // 0x500 - 3 * 32 = 0x4A0. Tiles of one sprite that moved together thus vote for the same
      // origin.
      const long origin = at - static_cast<long>(r.tile) * tile_bytes;
      // Bytes 0 and 1 lie outside the key and must match too. The origin has to be non-negative
      // and fit in 32 bits, as it shares the map key with the sprite number: sprite 3 at 0x12340
      // is 0x300012340.
      if (origin >= 0 && std::memcmp(hack.data() + at, want, key_skip) == 0)
        ++votes[uint64_t{r.item} << 32 | static_cast<uint64_t>(origin)];
    });
  });
  std::vector<std::vector<std::pair<long, int>>> by_sprite(count);
  for (const auto &[key, n] : votes)
    by_sprite[key >> 32].emplace_back(static_cast<long>(key & 0xFFFFFFFFu), n);

  relocation_result result;
  result.hack = entries;
  for (uint32_t n = 0; n < count; ++n) {
    // The hash map yields its votes in no fixed order; sorting by origin makes the choice between
    // equal candidates repeatable.
    std::sort(by_sprite[n].begin(), by_sprite[n].end());
    result.sprites.push_back(place_sprite(sprites[n], hack_file.file, hack,
                                          hack_layout, by_sprite[n]));
    // Blank and missing sprites carry their old offset, so the new catalogue has an offset for
    // each entry.
    result.hack.sprites[n].rom_offset =
        static_cast<uint32_t>(result.sprites.back().offset);
  }
  for (std::size_t p = 0; p < palettes.size(); ++p) {
    // A palette lying in place is also found there; it is no move.
    const long old = entries.palettes[p];
    const auto elsewhere = [&](std::vector<long> v) {
      v.erase(std::remove(v.begin(), v.end(), old), v.end());
      return v;
    };
    result.palettes.push_back(place_palette(palettes[p], old, hack_file.file,
                                            elsewhere(exact[p]),
                                            elsewhere(but_entry_0[p])));
    result.hack.palettes[p] = result.palettes.back().offset;
  }
  return result;
}

namespace {

std::string hex(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06lX", value);
  return text;
}

// "N unchanged, N edited in place, ..." for the classes `kinds`.
std::string count_line(const std::vector<found_at> &found,
                       std::initializer_list<relocation> kinds) {
  // Indexed by the enum's numeric value, so relocation_kinds must stay above the largest one.
  int counts[relocation_kinds] = {};
  for (const found_at &f : found)
    ++counts[static_cast<int>(f.kind)];
  std::string line;
  for (const relocation kind : kinds)
    line += (line.empty() ? "" : ", ") +
            std::to_string(counts[static_cast<int>(kind)]) + " " +
            relocation_name(kind);
  return line;
}

// Builds one report line, such as "sprite 12: moved and edited, 0x012340 -> 0x045600 (6 of 8 tiles
// the same)". Palettes pass 0 for `tiles`, which leaves out the tile count.
std::string change_line(const char *what, int number, const found_at &f,
                        long old_offset, int tiles) {
  std::string line = std::string(what) + " " + std::to_string(number) + ": " +
                     relocation_name(f.kind);
  switch (f.kind) {
  case relocation::moved:
  case relocation::ambiguous:
  case relocation::moved_and_edited:
    line += ", " + hex(old_offset) + " -> " + hex(f.offset);
    break;
  default:
    line += " at " + hex(f.offset);
    break;
  }
  if (tiles > 0 && (f.kind == relocation::edited_in_place ||
                    f.kind == relocation::moved_and_edited))
    line += " (" + std::to_string(f.tiles_same) + " of " +
            std::to_string(tiles) + " tiles the same)";
  if (!f.also_at.empty()) {
    line += "; also whole at";
    for (const long at : f.also_at)
      line += " " + hex(at);
  }
  return line + "\n";
}

} // namespace

// `entries` must be the catalogue the search was given: the old offsets and tile counts are taken
// from it by the result's own numbering.
std::string describe_relocation(const relocation_result &result,
                                const catalogue &entries) {
  std::string report =
      "sprites: " +
      count_line(result.sprites,
                 {relocation::unchanged, relocation::edited_in_place,
                  relocation::moved, relocation::moved_and_edited,
                  relocation::ambiguous, relocation::blank,
                  relocation::missing}) +
      "; palettes: " +
      count_line(result.palettes, {relocation::unchanged, relocation::moved,
                                   relocation::ambiguous, relocation::blank,
                                   relocation::missing}) +
      "\n";
  for (std::size_t n = 0; n < result.sprites.size(); ++n) {
    const sprite_entry &e = entries.sprites[n];
    if (result.sprites[n].kind != relocation::unchanged)
      report += change_line("sprite", static_cast<int>(n), result.sprites[n],
                            e.rom_offset, e.width_tiles * e.height_tiles);
  }
  for (std::size_t p = 0; p < result.palettes.size(); ++p)
    if (result.palettes[p].kind != relocation::unchanged)
      report += change_line("palette", static_cast<int>(p), result.palettes[p],
                            entries.palettes[p], 0);
  return report;
}

} // namespace tilepeek
