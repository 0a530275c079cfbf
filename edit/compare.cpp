/*
 * Finds what differs between two images, each read through its own catalogue, and words the result
 * as a text report. compare_images collects changed sprites, then changed palettes, then repacked
 * blocks, and last the number of changed bytes that no catalogue range covers. The block step
 * looks through the sprite differences already collected, so it has to follow the sprite loop.
 * describe_difference works from the finished image_difference alone and reads no image.
 */
#include "edit/compare.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "files/palette_file.h"
#include "rom/catalogue.h"
#include "rom/layout.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

// Whether a sprite lies past the end of its image, or of its block's
// unpacked bytes.
bool lies_past(const sprite_entry &e, const catalogue &entries,
               const image_layout &layout) {
  if (e.in_block())
    return sprite_coverage(layout, e, entries) != coverage::whole;
  // The end is exclusive: a sprite of 32 bytes at 0x1000 fits a size of 0x1020 exactly and does
  // not lie past it.
  return static_cast<long>(e.rom_offset) + sprite_byte_count(e) >
         layout.catalogue_size();
}

bool same_colour(const rgb_colour &a, const rgb_colour &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Colours 1..255 alike (colour 0 is black whatever the slot holds; the
// entries past a format's colours are black).
bool same_colours(const wide_rgb_palette &a, const wide_rgb_palette &b) {
  for (int i = 1; i < largest_palette_colours; ++i)
    if (!same_colour(a[i], b[i]))
      return false;
  return true;
}

// Whether sprite `n` shows otherwise in `after` than in `before`: its
// indices differ, or, under another palette number, its colours do.
// Fills `d` when it does.
bool sprite_differs(const rom_view &before, const rom_view &after,
                    const catalogue &old_entries, const catalogue &new_entries,
                    int n, sprite_difference &d) {
  // `d` must come in fresh, since pixels and tiles are added to and the pixel lists appended to.
  // Its palette numbers are set even when the result is false, so the caller has to drop it then.
  sprite_canvas a, b;
  int w_before = 0, h_before = 0, w = 0, h = 0;
  load_sprite(before.file, n, a, w_before, h_before, d.palette_before,
              old_entries);
  load_sprite(after.file, n, b, w, h, d.palette, new_entries);
  // Most sprites are equal; one comparison of the canvases says so.
  const bool same_indices =
      std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0;
  // Colours edited under an unchanged palette number are not a sprite's difference; the palette
  // loop of compare_images reports those.
  if (same_indices && d.palette_before == d.palette)
    return false;
  // Both canvases are cleared past their sprite, so the larger size holds
  // every difference.
  w = std::max(w, w_before);
  h = std::max(h, h_before);
  d.number = n;
  d.width = w * tile_size;
  d.height = h * tile_size;
  const sprite_entry both{0, static_cast<uint8_t>(w), static_cast<uint8_t>(h),
                          0};
  for_each_sprite_tile(both, [&](const sprite_tile &t) {
    int in_tile = 0;
    for (int y = t.y; y < t.y + tile_size; ++y)
      for (int x = t.x; x < t.x + tile_size; ++x)
        in_tile +=
            a.pixels[y * canvas_width + x] != b.pixels[y * canvas_width + x];
    // Each differing pixel counts once and a tile once however many of its pixels differ: 3 pixels
    // in one tile and 5 in another give 8 pixels in 2 tiles.
    d.pixels += in_tile;
    d.tiles += in_tile > 0;
  });
  // Each side's colours come from its own catalogue's palette offset and as many as its own format
  // has, so a change of format can show here too.
  d.colours_before = load_full_palette_at(
      before.file, old_entries.palette_offset(d.palette_before),
      facts_of(old_entries.find(n)->format).colours);
  d.colours_after =
      load_full_palette_at(after.file, new_entries.palette_offset(d.palette),
                           facts_of(new_entries.find(n)->format).colours);
  // With no pixel changed, only the palette number differs by now. A sprite moved to another
  // palette holding the same colours looks the same and is not reported.
  if (d.pixels == 0 && same_colours(d.colours_before, d.colours_after))
    return false;
  d.cut_before = lies_past(*old_entries.find(n), old_entries, before.layout);
  d.cut_after = lies_past(*new_entries.find(n), new_entries, after.layout);
  // Both lists are stored row by row at the common size, so pixel (x, y) is entry y * width + x:
  // for a width of 32, (3, 2) is entry 67.
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      d.before.push_back(a.pixels[y * canvas_width + x]);
      d.after.push_back(b.pixels[y * canvas_width + x]);
    }
  return true;
}

// The byte ranges, as catalogue offsets [first, second), of every
// sprite's rows of tiles, every palette of `entries` and every packed
// block as found.
void add_catalogued_ranges(const catalogue &entries,
                           std::vector<std::pair<long, long>> &ranges) {
  // Sprites in a block add no range of their own; the packed range of their block, added below,
  // stands for them.
  for (const sprite_entry &e : entries.sprites) // each row's own tiles
    if (!e.in_block())
      for_each_sprite_tile(e, [&](const sprite_tile &t) {
        const long at = e.rom_offset + t.offset;
        // One range for a whole row, made at its first tile: 4 tiles of 32 bytes give [at, at +
        // 128). Rows are added apart so that bytes lying between two of them are not taken for the
        // sprite's.
        if (t.x == 0)
          ranges.emplace_back(at, at + sprite_tile_bytes(e) * e.width_tiles);
      });
  // A negative offset means the block has no place in the image, so there is nothing to cover.
  for (const block_found &found : entries.found)
    if (found.packed_offset >= 0)
      ranges.emplace_back(found.packed_offset,
                          found.packed_offset +
                              static_cast<long>(found.packed_length));
  // A colour takes two bytes, so a palette used with 16 colours covers 32 bytes.
  const std::vector<int> widths = palette_widths(entries);
  for (int p = 0; p < entries.palette_count(); ++p) // its widest format's
    ranges.emplace_back(entries.palette_offset(p),
                        entries.palette_offset(p) +
                            2L * widths[static_cast<std::size_t>(p)]);
}

// How many cartridge bytes differ between the two images outside every
// range of both catalogues, read in blocks.
long count_bytes_outside(const rom_view &before, const rom_view &after,
                         const catalogue &old_entries,
                         const catalogue &new_entries) {
  std::vector<std::pair<long, long>> ranges;
  add_catalogued_ranges(old_entries, ranges);
  add_catalogued_ranges(new_entries, ranges);
  // The sweep below takes ranges in order of their start and never goes back, so it needs them
  // sorted.
  std::sort(ranges.begin(), ranges.end());
  // Offsets both images hold: bytes past one's end are its size's change,
  // not an edit (an IPS that grows the image is named for that).
  const long end =
      std::min(before.layout.catalogue_size(), after.layout.catalogue_size());
  constexpr long block = 1 << 16;
  long count = 0;
  std::size_t next = 0; // the first range not yet begun
  long covered_to = 0;  // the ranges begun reach up to here
  // Starting past the copier header keeps differences in the header out of the count.
  for (long from = copier_header_bytes; from < end; from += block) {
    const long size = std::min(block, end - from);
    const std::vector<uint8_t> a =
        read_rom_bytes(before.file, from, static_cast<std::size_t>(size));
    const std::vector<uint8_t> b =
        read_rom_bytes(after.file, from, static_cast<std::size_t>(size));
    for (long k = 0; k < size; ++k) {
      const long at = from + k;
      // `next` and `covered_to` carry over from block to block, as `at` only rises. The maximum is
      // needed because a range may end inside an earlier one: after [600, 700) and [620, 640),
      // byte 650 is still covered, and byte 700 is the first that is not.
      while (next < ranges.size() && ranges[next].first <= at) {
        covered_to = std::max(covered_to, ranges[next].second);
        ++next;
      }
      count += at >= covered_to &&
               a[static_cast<std::size_t>(k)] != b[static_cast<std::size_t>(k)];
    }
  }
  return count;
}

// The unpacked bytes of a block as found, or none.
const std::vector<uint8_t> *unpacked_bytes(const catalogue &entries, int b) {
  // The result points into what the catalogue's block holds and is not a copy, so it must not be
  // used after that is gone.
  const block_found *found = entries.found_block(b);
  return found != nullptr && found->unpacked != nullptr
             ? &found->unpacked->bytes()
             : nullptr;
}

// Each block that unpacks in both images whose packed bytes or place
// differ while no sprite in it changed.
void find_repacked_blocks(const rom_view &before, const rom_view &after,
                          const catalogue &old_entries,
                          const catalogue &new_entries,
                          image_difference &difference) {
  const int count = static_cast<int>(
      std::min(old_entries.found.size(), new_entries.found.size()));
  for (int b = 0; b < count; ++b) {
    const std::vector<uint8_t> *old_bytes = unpacked_bytes(old_entries, b);
    const std::vector<uint8_t> *new_bytes = unpacked_bytes(new_entries, b);
    if (old_bytes == nullptr || new_bytes == nullptr)
      continue;
    // A block counts as changed through its sprites if either catalogue puts a changed sprite in
    // it, so a sprite moved to another block rules out both.
    const bool sprite_changed =
        std::any_of(difference.sprites.begin(), difference.sprites.end(),
                    [&](const sprite_difference &d) {
                      return old_entries.find(d.number)->block == b ||
                             new_entries.find(d.number)->block == b;
                    });
    // Both are found here, since unpacked_bytes gives null for a block that is not.
    const block_found &was = *old_entries.found_block(b);
    const block_found &is = *new_entries.found_block(b);
    // The packed bytes are read only when the offsets agree; a block that moved is listed whatever
    // its bytes. The vectors also differ when their lengths do.
    if (sprite_changed ||
        (was.packed_offset == is.packed_offset &&
         read_rom_bytes(before.file, was.packed_offset, was.packed_length) ==
             read_rom_bytes(after.file, is.packed_offset, is.packed_length)))
      continue;
    block_difference d;
    d.number = b;
    const std::size_t common = std::min(old_bytes->size(), new_bytes->size());
    for (std::size_t k = 0; k < common; ++k)
      d.bytes_changed += (*old_bytes)[k] != (*new_bytes)[k];
    // Bytes that only the longer one has count as changed: 1000 and 1010 bytes with 3 differences
    // in the first 1000 give 13.
    d.bytes_changed += static_cast<long>(
        std::max(old_bytes->size(), new_bytes->size()) - common);
    difference.blocks.push_back(d);
  }
}

} // namespace

image_difference compare_images(const rom_view &before, const rom_view &after,
                                const catalogue &old_entries,
                                const catalogue &new_entries) {
  image_difference difference;
  // Sprites are matched by number, so those past the shorter catalogue's count are not compared.
  const int count = std::min(old_entries.count(), new_entries.count());
  std::vector<int> users(static_cast<std::size_t>(new_entries.palette_count()));
  for (int n = 0; n < count; ++n) {
    const sprite_entry &e = *new_entries.find(n);
    // Counts the users of each palette by the new catalogue, whether or not the sprite changed.
    // The test keeps a palette number past the catalogue's palettes from indexing outside `users`.
    if (e.palette < new_entries.palette_count())
      ++users[e.palette];
    sprite_difference d;
    if (sprite_differs(before, after, old_entries, new_entries, n, d))
      difference.sprites.push_back(std::move(d));
  }
  const int palettes =
      std::min(old_entries.palette_count(), new_entries.palette_count());
  const std::vector<int> old_widths = palette_widths(old_entries),
                         new_widths = palette_widths(new_entries);
  for (int p = 0; p < palettes; ++p) {
    palette_difference d;
    d.number = p;
    d.sprites = users[static_cast<std::size_t>(p)];
    // As wide as the widest format using it in either catalogue.
    const int width = std::max(old_widths[static_cast<std::size_t>(p)],
                               new_widths[static_cast<std::size_t>(p)]);
    d.colours = width;
    d.before =
        load_full_palette_at(before.file, old_entries.palette_offset(p), width);
    d.after =
        load_full_palette_at(after.file, new_entries.palette_offset(p), width);
    for (int i = 1; i < width; ++i) // colour 0 is black whatever the slot holds
      if (!same_colour(d.before[i], d.after[i]))
        d.entries.push_back(i);
    // A palette with changed entries is listed even if no sprite uses it.
    if (!d.entries.empty())
      difference.palettes.push_back(d);
  }
  find_repacked_blocks(before, after, old_entries, new_entries, difference);
  difference.bytes_outside =
      count_bytes_outside(before, after, old_entries, new_entries);
  return difference;
}

// For two images that share one catalogue: each entry is then looked up at the same offset on both
// sides.
image_difference compare_images(const rom_view &before, const rom_view &after,
                                const catalogue &entries) {
  return compare_images(before, after, entries, entries);
}

// Gives one line for each sprite, palette and block, then the bytes outside if there are any, then
// the total. Each line ends in '\n', the last too.
std::string describe_difference(const image_difference &difference) {
  if (difference.empty())
    return "no changes\n";
  std::string report;
  char line[160];
  for (const sprite_difference &d : difference.sprites) {
    // One number when the palette stayed, both when it changed, as in "sprite 12 (palette 3 -> 5):
    // 8 pixels in 2 tiles".
    const std::string palette = d.palette_before == d.palette
                                    ? std::to_string(d.palette)
                                    : std::to_string(d.palette_before) +
                                          " -> " + std::to_string(d.palette);
    // sprite_differs keeps a sprite without changed pixels only when its colours differ, so this
    // wording holds.
    if (d.pixels == 0)
      std::snprintf(line, sizeof line,
                    "sprite %d (palette %s): the same pixels in other colours",
                    d.number, palette.c_str());
    else
      std::snprintf(line, sizeof line, "sprite %d (palette %s): %d %s in %d %s",
                    d.number, palette.c_str(), d.pixels,
                    d.pixels == 1 ? "pixel" : "pixels", d.tiles,
                    d.tiles == 1 ? "tile" : "tiles");
    report += line;
    // When just one side is cut, the line names that image; past this test both flags are equal,
    // so the next one needs to look at only one.
    if (d.cut_before != d.cut_after)
      report += std::string("; lies past the end of the ") +
                (d.cut_before ? "old" : "new") +
                " image, read there as colour 15";
    else if (d.cut_before)
      report += "; lies past the end of both images";
    report += "\n";
  }
  for (const palette_difference &d : difference.palettes) {
    report += "palette " + std::to_string(d.number) + ": ";
    for (std::size_t k = 0; k < d.entries.size(); ++k) {
      const int i = d.entries[k];
      report += (k == 0 ? "entry " : ", entry ") + std::to_string(i) + " " +
                format_hex_colour(d.before[i]) + " -> " +
                format_hex_colour(d.after[i]);
    }
    report += "; used by " + std::to_string(d.sprites) +
              (d.sprites == 1 ? " sprite\n" : " sprites\n");
  }
  // Zero changed bytes means the block unpacks to the same data, though packed otherwise or lying
  // elsewhere.
  for (const block_difference &d : difference.blocks)
    report +=
        "block " + std::to_string(d.number) + ": repacked, " +
        (d.bytes_changed == 0 ? std::string("no sprite changed")
                              : std::to_string(d.bytes_changed) +
                                    (d.bytes_changed == 1 ? " unpacked byte"
                                                          : " unpacked bytes") +
                                    " changed outside its sprites") +
        "\n";
  if (difference.bytes_outside > 0)
    report += std::to_string(difference.bytes_outside) +
              (difference.bytes_outside == 1 ? " byte" : " bytes") +
              " changed outside the catalogue's sprites and palettes\n";
  // The total covers sprites and palettes only: if just a block was repacked, it reads "total: 0
  // sprites and 0 palettes changed" below that block's line.
  const std::size_t s = difference.sprites.size();
  const std::size_t p = difference.palettes.size();
  report += "total: " + std::to_string(s) + (s == 1 ? " sprite" : " sprites") +
            " and " + std::to_string(p) + (p == 1 ? " palette" : " palettes") +
            " changed\n";
  return report;
}

} // namespace tilepeek
