// Internal to the relocate engine (edit/relocate*.cpp): the catalogue's
// sprites as the patterns looked for in the hack, their shapes, the
// entries placed as one, the tiles compared at a place, and the anchors
// that say where to look, within the bounds on the work past the pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "edit/relocate_places.h"
#include "rom/catalogue.h"
#include "rom/tiles.h"

namespace tilepeek::relocate_detail {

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

// How the own bytes of sprite `e` lie.
sprite_shape shape_of(const sprite_entry &e);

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
int tiles_same_at(const std::vector<uint8_t> &hack, long at, const pattern &p);

// The bytes a place of `p` takes, from its first to its last tile's end.
inline long byte_size(const pattern &p) { return p.form.span(); }

// Whether the rows of `p`, laid out as `form` from `at` in `bytes` (of
// `size`), are `p`'s own.
bool rows_equal(const uint8_t *bytes, long size, long at, const pattern &p);

// Whether the hack holds `p` whole from file offset `at`.
bool whole_at(const std::vector<uint8_t> &hack, long at, const pattern &p);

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
                                   const std::vector<std::size_t> &found);

} // namespace tilepeek::relocate_detail
