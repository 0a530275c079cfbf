#include "edit/catalogue_check.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <queue>

#include "edit/blocks.h"
#include "edit/image_info.h"
#include "rom/palette.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace {

// "lies partly past the end of the image", "lies wholly before the start
// ..." (a headerless file's offsets begin at 0x200), "lies across the
// copier header", or "".
std::string placement_problem(const image_layout &layout, long offset,
                              long size) {
  if (!layout.headerless && offset < copier_header_bytes)
    return "lies across the copier header (offsets below 0x200)";
  const coverage covered = layout.covers(offset, size);
  if (covered == coverage::whole)
    return "";
  const std::string where =
      std::string(covered == coverage::part ? "lies partly " : "lies wholly ") +
      missing_side(layout, offset);
  return layout.before_start(offset)
             ? where + " (without a copier header, it starts at offset 0x200)"
             : where;
}

bool blank(FILE *image, long offset, long size) {
  const std::vector<uint8_t> bytes =
      read_rom_bytes(image, offset, static_cast<std::size_t>(size));
  // front() is evaluated only when there is a byte to compare, so an empty read does not touch it
  // and counts as blank.
  return std::all_of(bytes.begin(), bytes.end(),
                     [&](uint8_t b) { return b == bytes.front(); });
}

// Overlap lines listed a section (sprites, palettes); the rest are counted
// in one line, so that a catalogue of piled-up entries stays readable.
constexpr long listed_overlaps = 100;

// A byte range of the catalogue: [start, end).
struct extent {
  long start, end;
  bool operator==(const extent &) const = default;
};

extent sprite_extent(const catalogue &entries, int n) {
  const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
  return {static_cast<long>(e.rom_offset),
          static_cast<long>(e.rom_offset) + sprite_byte_count(e)};
}

// A palette's words as its widest format reads them (palette_widths):
// 32 bytes for 4bpp, 512 for 8bpp.
extent palette_extent(const catalogue &entries, const std::vector<int> &widths,
                      int p) {
  const long start = entries.palette_offset(p);
  return {start, start + 2L * widths[static_cast<std::size_t>(p)]};
}

bool overlap(const extent &a, const extent &b) {
  return a.start < b.end && b.start < a.end;
}

// Bytes in evenly spaced runs: `count` runs of `length` bytes, `step`
// apart, from `start`. A sprite's own bytes are a run a row of tiles (the
// bytes between a strided sprite's rows are not its own); a palette's, one.
struct runs {
  long start, step, length;
  int count;
  bool operator==(const runs &) const = default;
};

runs own_bytes(const sprite_entry &e) {
  const long tile = sprite_tile_bytes(e);
  return {static_cast<long>(e.rom_offset), tile * sprite_stride(e),
          tile * e.width_tiles, e.height_tiles};
}

runs own_bytes(const extent &range) {
  return {range.start, 0, range.end - range.start, 1};
}

// Whether two sets of runs share a byte: each walked in order, the one
// whose run ends first stepping on.
bool share_bytes(const runs &a, const runs &b) {
  int i = 0, j = 0;
  while (i < a.count && j < b.count) {
    const extent x{a.start + a.step * i, a.start + a.step * i + a.length};
    const extent y{b.start + b.step * j, b.start + b.step * j + b.length};
    if (overlap(x, y))
      return true;
    (x.end <= y.end ? i : j)++;
  }
  return false;
}

// Whether a sprite's span holds bytes not its own: a stride past its width.
bool has_gaps(const sprite_entry &e) {
  return e.height_tiles > 1 && sprite_stride(e) > e.width_tiles;
}

// Whether two sprites take exactly the same bytes: the same span, where
// neither has gaps (a 2x4 and a 4x2 sprite at one offset do), else the
// same runs.
bool same_bytes(const sprite_entry &a, const sprite_entry &b) {
  if (!has_gaps(a) && !has_gaps(b))
    return a.rom_offset == b.rom_offset &&
           sprite_byte_count(a) == sprite_byte_count(b);
  return own_bytes(a) == own_bytes(b);
}

// The sprites of the image (not those in blocks) by first byte, ties by
// number: each pair's line belongs to
// the one that comes later in this order and names the earlier one.
struct sprites_by_start {
  std::vector<int> order; // sprite numbers
  std::vector<long> starts;
  long longest = 0; // bytes of the largest sprite
};

sprites_by_start sort_sprites(const catalogue &entries) {
  sprites_by_start sorted;
  for (int n = 0; n < entries.count(); ++n) {
    if (entries.sprites[static_cast<std::size_t>(n)].in_block())
      continue; // its bytes are a block's, not the image's
    sorted.order.push_back(n);
    const extent e = sprite_extent(entries, n);
    sorted.longest = std::max(sorted.longest, e.end - e.start);
  }
  std::stable_sort(sorted.order.begin(), sorted.order.end(), [&](int a, int b) {
    return sprite_extent(entries, a).start < sprite_extent(entries, b).start;
  });
  for (const int n : sorted.order)
    sorted.starts.push_back(sprite_extent(entries, n).start);
  return sorted;
}

// The sprites before place `end` of `sorted` that share a byte with
// `bytes`, whose span is `range`, by number. Only those starting at most
// `sorted.longest` bytes before the range can reach it.
std::vector<int> sprites_overlapping(const catalogue &entries,
                                     const sprites_by_start &sorted,
                                     std::size_t end, const extent &range,
                                     const runs &bytes) {
  const auto begin = sorted.starts.begin();
  const auto last = std::lower_bound(
      begin, begin + static_cast<std::ptrdiff_t>(end), range.end);
  std::vector<int> found;
  for (auto at =
           std::lower_bound(begin, last, range.start - sorted.longest + 1);
       at < last; ++at) {
    const int m = sorted.order[static_cast<std::size_t>(at - begin)];
    if (overlap(sprite_extent(entries, m), range) &&
        share_bytes(own_bytes(entries.sprites[static_cast<std::size_t>(m)]),
                    bytes))
      found.push_back(m);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The line that stands for `more` overlaps not listed, if any, under
// `key`, after every other.
void add_count_line(std::vector<std::pair<long, std::string>> &lines, long key,
                    long more, const char *what) {
  if (more > 0)
    lines.emplace_back(key, "and " + std::to_string(more) + " more " + what);
}

// "0x110200 ($A2:8000)", or the offset alone where it has no address.
std::string at_text(const image_layout &layout, long offset) {
  return format_offset(offset) + address_note(layout, offset);
}

std::string overlap_line(const image_layout &layout, const char *kind, int n,
                         long at, const char *other, int m, long other_at,
                         bool exactly) {
  return std::string(kind) + " " + std::to_string(n) + " at " +
         at_text(layout, at) + " overlaps " + other + " " + std::to_string(m) +
         " at " + at_text(layout, other_at) +
         (exactly ? " without sharing its bytes exactly" : "");
}

// For each sprite, in the order above, how many sprites before it share
// its bytes without taking exactly them: a sweep holding the ends of those
// that reach past each start, where every span is its sprite's own bytes.
std::vector<long> overlaps_before(const catalogue &entries,
                                  const sprites_by_start &sorted) {
  std::vector<long> counts(sorted.order.size());
  if (std::any_of(entries.sprites.begin(), entries.sprites.end(), has_gaps)) {
    // Spans then hold bytes that are no sprite's own: each sprite's
    // neighbours by span, checked row by row.
    for (std::size_t i = 0; i < sorted.order.size(); ++i) {
      const int n = sorted.order[i];
      const runs bytes =
          own_bytes(entries.sprites[static_cast<std::size_t>(n)]);
      for (const int m : sprites_overlapping(entries, sorted, i,
                                             sprite_extent(entries, n), bytes))
        counts[i] += !same_bytes(entries.sprites[static_cast<std::size_t>(m)],
                                 entries.sprites[static_cast<std::size_t>(n)]);
    }
    return counts;
  }
  std::priority_queue<long, std::vector<long>, std::greater<>> ends;
  std::map<std::pair<long, long>, long> same; // extents seen so far
  for (std::size_t i = 0; i < sorted.order.size(); ++i) {
    const extent e = sprite_extent(entries, sorted.order[i]);
    while (!ends.empty() && ends.top() <= e.start)
      ends.pop();
    long &twins = same[{e.start, e.end}];
    counts[i] = static_cast<long>(ends.size()) - twins;
    ++twins;
    ends.push(e.end);
  }
  return counts;
}

// One line for each pair of sprites that overlap without taking exactly
// the same bytes, under the later-starting one (by number where both
// start together), up to listed_overlaps of them; then a line counting
// the rest. Returns how many that line counts.
long find_overlaps(const image_layout &layout, const catalogue &entries,
                   std::vector<std::pair<long, std::string>> &lines) {
  const sprites_by_start sorted = sort_sprites(entries);
  const std::vector<long> counts = overlaps_before(entries, sorted);
  std::vector<std::size_t> place(static_cast<std::size_t>(entries.count()));
  long pairs = 0;
  for (std::size_t i = 0; i < sorted.order.size(); ++i) {
    place[static_cast<std::size_t>(sorted.order[i])] = i;
    pairs += counts[i];
  }
  long listed = 0;
  for (int n = 0; n < entries.count() && listed < listed_overlaps; ++n) {
    if (entries.sprites[static_cast<std::size_t>(n)].in_block())
      continue;
    const std::size_t i = place[static_cast<std::size_t>(n)];
    if (counts[i] == 0)
      continue;
    const extent e = sprite_extent(entries, n);
    const runs bytes = own_bytes(entries.sprites[static_cast<std::size_t>(n)]);
    for (const int m : sprites_overlapping(entries, sorted, i, e, bytes)) {
      const extent other = sprite_extent(entries, m);
      if (listed == listed_overlaps ||
          same_bytes(entries.sprites[static_cast<std::size_t>(m)],
                     entries.sprites[static_cast<std::size_t>(n)]))
        continue;
      lines.emplace_back(n, overlap_line(layout, "sprite", n, e.start, "sprite",
                                         m, other.start, true));
      ++listed;
    }
  }
  add_count_line(lines, entries.count(), pairs - listed,
                 "pairs of sprites that overlap");
  return pairs - listed;
}

// Each palette's lines after its placement: the sprites it overlaps, by
// number, then the palettes before it (as sprites are ordered) that it
// overlaps without taking exactly their bytes; up to listed_overlaps
// lines in all, then a line counting the rest. Returns how many that line
// counts.
long find_palette_overlaps(const image_layout &layout, const catalogue &entries,
                           std::vector<std::pair<long, std::string>> &lines) {
  const sprites_by_start sorted = sort_sprites(entries);
  const std::vector<int> widths = palette_widths(entries);
  long found = 0, listed = 0;
  for (int p = 0; p < entries.palette_count(); ++p) {
    const extent e = palette_extent(entries, widths, p);
    const std::vector<int> sprites = sprites_overlapping(
        entries, sorted, sorted.order.size(), e, own_bytes(e));
    found += static_cast<long>(sprites.size());
    for (std::size_t k = 0; k < sprites.size() && listed < listed_overlaps;
         ++k, ++listed)
      lines.emplace_back(
          p, overlap_line(layout, "palette", p, e.start, "sprite", sprites[k],
                          sprite_extent(entries, sprites[k]).start, false));
    for (int q = 0; q < entries.palette_count(); ++q) {
      const extent other = palette_extent(entries, widths, q);
      const bool before =
          other.start < e.start || (other.start == e.start && q < p);
      if (!before || other == e || !overlap(e, other))
        continue;
      ++found;
      if (listed < listed_overlaps) {
        lines.emplace_back(p, overlap_line(layout, "palette", p, e.start,
                                           "palette", q, other.start, true));
        ++listed;
      }
    }
  }
  add_count_line(lines, entries.palette_count(), found - listed,
                 "overlaps of palettes");
  return found - listed;
}

// Moves `lines` into `check` in order of their first member, stably; the
// count line standing for `unlisted` problems among them.
void add_lines(std::vector<std::pair<long, std::string>> &lines, long unlisted,
               catalogue_check &check) {
  std::stable_sort(
      lines.begin(), lines.end(),
      [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &line : lines)
    check.problems.push_back(std::move(line.second));
  check.problem_count +=
      static_cast<long>(lines.size()) + (unlisted > 0 ? unlisted - 1 : 0);
}
// A line for each pointer of `block` (number `b`) that points nowhere, or
// elsewhere than pointer 0 does; and for pointer 0 pointing elsewhere than
// the block's rom_offset.
void check_pointers(const rom_view &image, const packed_block &block, int b,
                    std::vector<std::string> &problems) {
  const std::string name = "block " + std::to_string(b) + ": pointer ";
  const auto shown = [&](long offset) {
    return format_offset(offset) + address_note(image.layout, offset);
  };
  long first = -1;
  for (std::size_t k = 0; k < block.pointers.size(); ++k) {
    long offset = 0;
    std::string why;
    if (!pointer_target(block.pointers[k], block, image, offset, why)) {
      if (k > 0) // pointer 0's is the block's own failure
        problems.push_back(name + std::to_string(k) + ": " + why);
      continue;
    }
    if (k == 0) {
      first = offset;
      if (block.rom_offset && *block.rom_offset != offset)
        problems.push_back(name + "0 points to " + shown(offset) +
                           ", not to the block's rom_offset " +
                           shown(*block.rom_offset));
    } else if (first >= 0 && offset != first) {
      problems.push_back(name + std::to_string(k) + " points to " +
                         shown(offset) + ", not to " + shown(first) +
                         " as pointer 0 does");
    }
  }
}

// A line for each block that does not unpack in the image `image` reads,
// and for each of its pointers that points elsewhere. Returns each block
// as found.
std::vector<block_found> check_blocks(const rom_view &image,
                                      const catalogue &entries,
                                      std::vector<std::string> &problems) {
  std::vector<block_found> found;
  for (std::size_t b = 0; b < entries.blocks.size(); ++b) {
    const packed_block &block = entries.blocks[b];
    found.push_back(find_block(block, image));
    if (!found.back().unpacks())
      problems.push_back(block_name(static_cast<int>(b), block, found.back()) +
                         " does not unpack: " + found.back().failure);
    check_pointers(image, block, static_cast<int>(b), problems);
  }
  return found;
}

// The problem of sprite `n`, in a block as `found`, or "": past the end of
// the block's bytes, or blank. None for a block that does not unpack:
// its own line says so.
std::string block_sprite_problem(const sprite_entry &e, int n,
                                 const std::vector<block_found> &found) {
  const block_found &block = found[static_cast<std::size_t>(e.block)];
  if (!block.unpacks())
    return "";
  const std::string name = "sprite " + std::to_string(n) + " at " +
                           format_offset(e.block_offset) + " in block " +
                           std::to_string(e.block);
  const long bytes = sprite_byte_count(e);
  const long size = block.unpacked->layout().file_size;
  const coverage covered =
      block.unpacked->layout().covers(e.block_offset, bytes);
  if (covered != coverage::whole)
    return name +
           (covered == coverage::part ? " lies partly" : " lies wholly") +
           " past the block's end (" + format_offset(size) + " bytes unpacked)";
  if (blank(block.unpacked->file(), e.block_offset, bytes))
    return name + " is blank: every byte is the same";
  return "";
}

} // namespace

catalogue_check check_catalogue(const std::vector<uint8_t> &image,
                                const image_layout &layout,
                                uint32_t cartridge_crc32,
                                const catalogue &entries) {
  const std::unique_ptr<FILE, int (*)(FILE *)> reader(
      open_rom_memory(image.data(), layout), std::fclose);
  if (reader == nullptr)
    throw std::bad_alloc();
  catalogue_check check;
  check.sprites_checked = entries.count();
  check.palettes_checked = entries.palette_count();
  if (entries.names_image) {
    const long size = std::max(0L, layout.file_size - layout.cartridge_start());
    if (entries.image_size != size)
      check.problems.push_back("the catalogue is for an image of " +
                               std::to_string(entries.image_size) +
                               " bytes; this one has " + std::to_string(size));
    if (entries.image_crc32 != cartridge_crc32) {
      char line[120];
      std::snprintf(line, sizeof line,
                    "the catalogue is for an image of CRC-32 %08lx; this one "
                    "has %08lx",
                    static_cast<unsigned long>(entries.image_crc32),
                    static_cast<unsigned long>(cartridge_crc32));
      check.problems.push_back(line);
    }
  }
  const std::vector<block_found> found =
      check_blocks({reader.get(), layout}, entries, check.problems);
  check.problem_count = static_cast<long>(check.problems.size());
  std::vector<std::pair<long, std::string>> lines; // by sprite number
  for (int n = 0; n < entries.count(); ++n) {
    const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
    if (e.in_block()) {
      std::string problem = block_sprite_problem(e, n, found);
      if (!problem.empty())
        lines.emplace_back(n, std::move(problem));
      continue;
    }
    const long bytes = sprite_byte_count(e);
    const std::string where = placement_problem(layout, e.rom_offset, bytes);
    if (!where.empty())
      lines.emplace_back(n, "sprite " + std::to_string(n) + " at " +
                                at_text(layout, e.rom_offset) + " " + where);
    else if (blank(reader.get(), e.rom_offset, bytes))
      lines.emplace_back(n, "sprite " + std::to_string(n) + " at " +
                                at_text(layout, e.rom_offset) +
                                " is blank: every byte is the same");
  }
  long unlisted = find_overlaps(layout, entries, lines);
  add_lines(lines, unlisted, check);
  lines.clear(); // by palette number
  const std::vector<int> widths = palette_widths(entries);
  for (int p = 0; p < entries.palette_count(); ++p) {
    const long offset = entries.palette_offset(p);
    const std::string where = placement_problem(
        layout, offset, 2L * widths[static_cast<std::size_t>(p)]);
    if (!where.empty())
      lines.emplace_back(p, "palette " + std::to_string(p) + " at " +
                                at_text(layout, offset) + " " + where);
  }
  unlisted = find_palette_overlaps(layout, entries, lines);
  add_lines(lines, unlisted, check);
  return check;
}

std::string summarise_check(const catalogue_check &check) {
  const std::string counted =
      std::to_string(check.sprites_checked) +
      (check.sprites_checked == 1 ? " sprite and " : " sprites and ") +
      std::to_string(check.palettes_checked) +
      (check.palettes_checked == 1 ? " palette" : " palettes");
  if (check.problems.empty())
    return "no problems: " + counted + " fit the image";
  const long n = check.problem_count;
  return std::to_string(n) + (n == 1 ? " problem" : " problems") + " in " +
         counted;
}

} // namespace tilepeek
