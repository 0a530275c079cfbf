// The sprites and palettes of a clean image placed in a hack: the
// relocator's steps, from the catalogue read in the clean image through
// the pass over the hack to the places taken.
#include "edit/relocate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "edit/relocate_keys.h"
#include "edit/relocate_patterns.h"
#include "edit/relocate_places.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace relocate_detail {

namespace {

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

} // namespace relocate_detail

relocation_result relocate_image_sprites(const std::vector<uint8_t> &clean,
                                         const image_layout &clean_layout,
                                         const std::vector<uint8_t> &hack,
                                         const image_layout &hack_layout,
                                         const catalogue &entries) {
  return relocate_detail::relocator(clean, clean_layout, hack, hack_layout,
                                    entries)
      .run();
}

} // namespace tilepeek
