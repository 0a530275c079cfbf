/*
 * Decodes the same catalogue from two images, collects what differs and turns that into text.
 * compare_images first goes over the sprites, counting as it does so how many use each palette,
 * and then over the palettes, which need those counts complete. Sprites are compared as colour
 * indices, so a new colour alone marks no sprite as changed. describe_difference works from the
 * collected result and reads no image.
 */
#include "edit/compare.h"

#include <cstring>

#include "files/palette_file.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

// An end equal to the size is not past it: 128 bytes at 0x100 end at 0x180, which fits a size of
// 0x180 but not one of 0x17F.
bool lies_past(const sprite_entry &e, long catalogue_size) {
  return static_cast<long>(e.rom_offset) + sprite_byte_count(e) >
         catalogue_size;
}

// Full-range colours of palette `number`, as the exported files have them.
void read_colours(FILE *file, const catalogue &entries, int number,
                  rgb_palette &colours) {
  load_full_palette_at(file, entries.palette_offset(number), colours);
}

bool same_colour(const rgb_colour &a, const rgb_colour &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

} // namespace

image_difference compare_images(const rom_view &before, const rom_view &after,
                                const catalogue &entries) {
  image_difference difference;
  std::vector<int> users(static_cast<std::size_t>(entries.palette_count()));
  for (int n = 0; n < entries.count(); ++n) {
    const sprite_entry &e = *entries.find(n);
    // Counted before an equal sprite is skipped, so unchanged sprites are in the number too. The
    // check keeps a palette number outside the table from indexing past the end of users.
    if (e.palette < entries.palette_count())
      ++users[e.palette];
    sprite_canvas a, b;
    int w = 0, h = 0, palette = 0;
    load_sprite(before.file, n, a, w, h, palette, entries);
    load_sprite(after.file, n, b, w, h, palette, entries);
    // Most sprites are equal; one comparison of the canvases says so.
    if (std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0)
      continue;
    sprite_difference d;
    d.number = n;
    d.palette = palette;
    d.width = w * tile_size;
    d.height = h * tile_size;
    for_each_sprite_tile(w, h, [&](const sprite_tile &t) {
      int in_tile = 0;
      for (int y = t.y; y < t.y + tile_size; ++y)
        for (int x = t.x; x < t.x + tile_size; ++x)
          in_tile +=
              a.pixels[y * canvas_width + x] != b.pixels[y * canvas_width + x];
      d.pixels += in_tile;
      d.tiles += in_tile > 0;
    });
    // memcmp covers the whole canvas, the tile loop only the sprite's own tiles; a difference
    // found only outside them is no change to the sprite.
    if (d.pixels == 0)
      continue;
    d.cut_before = lies_past(e, before.layout.catalogue_size());
    d.cut_after = lies_past(e, after.layout.catalogue_size());
    read_colours(before.file, entries, palette, d.colours_before);
    read_colours(after.file, entries, palette, d.colours_after);
    // Canvas rows lie canvas_width apart, but the copies are packed to the sprite's width: in a
    // sprite 16 pixels wide, x 3 of row 2 lands at 2 * 16 + 3 = 35.
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        d.before.push_back(a.pixels[y * canvas_width + x]);
        d.after.push_back(b.pixels[y * canvas_width + x]);
      }
    difference.sprites.push_back(std::move(d));
  }
  // Walks the table rather than the sprites, so a palette that no sprite uses is still compared,
  // with a count of 0.
  for (int p = 0; p < entries.palette_count(); ++p) {
    palette_difference d;
    d.number = p;
    d.sprites = users[static_cast<std::size_t>(p)];
    read_colours(before.file, entries, p, d.before);
    read_colours(after.file, entries, p, d.after);
    for (int i = 1; i < 16; ++i) // colour 0 is black whatever the slot holds
      if (!same_colour(d.before[i], d.after[i]))
        d.entries.push_back(i);
    if (!d.entries.empty())
      difference.palettes.push_back(d);
  }
  return difference;
}

std::string describe_difference(const image_difference &difference) {
  if (difference.empty())
    return "no changes\n";
  std::string report;
  char line[160];
  for (const sprite_difference &d : difference.sprites) {
    // Four numbers of at most 11 characters each and the fixed words stay below 160 bytes, so
    // nothing is truncated.
    std::snprintf(line, sizeof line, "sprite %d (palette %d): %d %s in %d %s",
                  d.number, d.palette, d.pixels,
                  d.pixels == 1 ? "pixel" : "pixels", d.tiles,
                  d.tiles == 1 ? "tile" : "tiles");
    report += line;
    // One flag alone tells the reader that the change may come from the images' lengths rather
    // than from edited bytes.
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
  // One changed palette and no changed sprite gives "total: 0 sprites and 1 palette changed",
  // however many sprites use it.
  const std::size_t s = difference.sprites.size();
  const std::size_t p = difference.palettes.size();
  report += "total: " + std::to_string(s) + (s == 1 ? " sprite" : " sprites") +
            " and " + std::to_string(p) + (p == 1 ? " palette" : " palettes") +
            " changed\n";
  return report;
}

} // namespace tilepeek
