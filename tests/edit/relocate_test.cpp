// relocate on the demo image, whose sprites share their frame tiles:
// overwritten sprites, random edits seed by seed, a copier header holding
// a sprite's bytes, and a hack that holds every sprite at thousands of
// places.
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "edit/demo_image.h"
#include "edit/relocate.h"
#include "rom/catalogue.h"
#include "rom/random_image.h"
#include "rom/tiles.h"

using namespace tilepeek;

namespace {

image_layout headered(const std::vector<uint8_t> &bytes) {
  image_layout layout;
  layout.file_size = static_cast<long>(bytes.size());
  return layout;
}

relocation_result relocate(const std::vector<uint8_t> &clean,
                           const std::vector<uint8_t> &hack) {
  return relocate_catalogue(clean, headered(clean), hack, headered(hack),
                            builtin_catalogue());
}

const sprite_entry &entry(int n) { return *find_sprite_entry(n); }

long size_of(int n) { return sprite_byte_count(entry(n)); }

// Random bytes over `size` bytes from `at`.
void overwrite(std::vector<uint8_t> &image, long at, long size, uint64_t seed) {
  const std::vector<uint8_t> noise =
      make_random_image(seed, static_cast<std::size_t>(size));
  std::copy(noise.begin(), noise.end(), image.begin() + at);
}

std::string kind_of(const found_at &f) { return relocation_name(f.kind); }

// Sprite 11 lies just after sprite 10 and has 43 of its 48 tiles: only
// its number differs. Overwritten, it is lost, not found in sprite 10.
TEST(relocate, an_overwritten_sprite_takes_no_other_sprites_place) {
  const std::vector<uint8_t> clean = make_demo_image();
  std::vector<uint8_t> hack = clean;
  overwrite(hack, entry(11).rom_offset, size_of(11), 11);
  const relocation_result found = relocate(clean, hack);
  EXPECT_EQ(kind_of(found.sprites[11]), "missing");
  EXPECT_EQ(found.sprites[11].offset, 0x112C00);
  EXPECT_EQ(found.hack.sprites[11].rom_offset, 0x112C00u);
  for (int n = 0; n < catalogue_size; ++n) {
    if (n == 11)
      continue;
    EXPECT_EQ(kind_of(found.sprites[static_cast<std::size_t>(n)]), "unchanged")
        << "sprite " << n;
  }
}

// What a seed did to the demo image, sprite by sprite.
enum class edit { none, destroyed, moved, moved_and_edited, edited_in_place };

struct random_hack {
  std::vector<uint8_t> clean, hack;
  std::vector<edit> edits;  // by sprite
  std::vector<long> new_at; // moved: where to
};

// How many catalogue tiles of `image` are each tile's bytes.
std::map<std::vector<uint8_t>, int>
tile_counts(const std::vector<uint8_t> &image) {
  std::map<std::vector<uint8_t>, int> counts;
  for (const sprite_entry &e : builtin_catalogue().sprites)
    for (long at = e.rom_offset; at < e.rom_offset + sprite_byte_count(e);
         at += tile_bytes)
      ++counts[{image.begin() + at, image.begin() + at + tile_bytes}];
  return counts;
}

// A tile of sprite `n` of `image` that the most sprites share: a piece of
// frame or gradient, never the number that tells the sprite from its
// neighbours.
long shared_tile(const std::vector<uint8_t> &image, int n,
                 const std::map<std::vector<uint8_t>, int> &counts) {
  long best = 0;
  int most = 0;
  const long at = entry(n).rom_offset;
  for (long t = 0; t * tile_bytes < size_of(n); ++t) {
    const auto from = image.begin() + at + t * tile_bytes;
    const int count = counts.at({from, from + tile_bytes});
    if (count > most) {
      most = count;
      best = t;
    }
  }
  return best;
}

// The demo image grown to 3 MiB with random bytes, and 80 sprites picked
// at random: overwritten, moved whole into the new part (each to a slot
// of its own, at any byte offset), moved there with one shared tile
// changed, or changed in one shared tile in place. A moved sprite's old
// place is overwritten.
random_hack make_random_hack(uint64_t seed) {
  random_hack r;
  r.clean = make_demo_image();
  r.hack = make_random_image(seed, std::size_t{3} << 20);
  std::copy(r.clean.begin(), r.clean.end(), r.hack.begin());
  r.edits.assign(catalogue_size, edit::none);
  r.new_at.assign(catalogue_size, 0);
  const std::map<std::vector<uint8_t>, int> counts = tile_counts(r.clean);
  std::mt19937_64 pick(seed);
  std::vector<int> numbers(catalogue_size);
  for (int n = 0; n < catalogue_size; ++n)
    numbers[static_cast<std::size_t>(n)] = n;
  std::shuffle(numbers.begin(), numbers.end(), pick);
  long slot = static_cast<long>(r.clean.size()) + 0x1000;
  for (int i = 0; i < 80; ++i) {
    const int n = numbers[static_cast<std::size_t>(i)];
    const std::size_t k = static_cast<std::size_t>(n);
    const sprite_entry &e = entry(n);
    const long size = size_of(n);
    const edit what = static_cast<edit>(1 + pick() % 4);
    r.edits[k] = what;
    std::vector<uint8_t> bytes(r.clean.begin() + e.rom_offset,
                               r.clean.begin() + e.rom_offset + size);
    if (what == edit::moved_and_edited || what == edit::edited_in_place)
      bytes[static_cast<std::size_t>(
          shared_tile(r.clean, n, counts) * tile_bytes +
          static_cast<long>(pick() % tile_bytes))] ^= 0x5A;
    if (what == edit::edited_in_place) {
      std::copy(bytes.begin(), bytes.end(), r.hack.begin() + e.rom_offset);
      continue;
    }
    overwrite(r.hack, e.rom_offset, size,
              seed * 1000 + static_cast<uint64_t>(n));
    if (what == edit::destroyed)
      continue;
    slot += 1 + static_cast<long>(pick() % 0x800); // any byte offset
    std::copy(bytes.begin(), bytes.end(), r.hack.begin() + slot);
    r.new_at[k] = slot;
    slot += size;
  }
  return r;
}

// Seed by seed: no two sprites from different offsets of the clean image
// share an offset in the hack's catalogue, unless one of them is missing
// or blank at its old offset; and each sprite is found as it was edited,
// an overwritten one missing.
TEST(relocate, random_edits_never_give_two_sprites_one_place) {
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const random_hack r = make_random_hack(seed);
    const relocation_result found = relocate(r.clean, r.hack);
    for (std::size_t i = 0; i < found.sprites.size(); ++i) {
      const found_at &a = found.sprites[i];
      const long old_a = entry(static_cast<int>(i)).rom_offset;
      for (std::size_t j = i + 1; j < found.sprites.size(); ++j) {
        const found_at &b = found.sprites[j];
        const long old_b = entry(static_cast<int>(j)).rom_offset;
        if (old_a == old_b || a.offset != b.offset)
          continue;
        const auto kept = [](const found_at &f, long old) {
          return (f.kind == relocation::missing ||
                  f.kind == relocation::blank) &&
                 f.offset == old;
        };
        EXPECT_TRUE(kept(a, old_a) || kept(b, old_b))
            << "sprites " << i << " (" << kind_of(a) << ") and " << j << " ("
            << kind_of(b) << ") both at " << a.offset;
      }
      const std::string kind = kind_of(a);
      switch (r.edits[i]) {
      case edit::none:
        EXPECT_EQ(kind, "unchanged") << "sprite " << i;
        break;
      case edit::destroyed:
        EXPECT_EQ(kind, "missing") << "sprite " << i;
        break;
      case edit::moved:
        EXPECT_EQ(kind, "moved") << "sprite " << i;
        EXPECT_EQ(a.offset, r.new_at[i]) << "sprite " << i;
        break;
      case edit::moved_and_edited:
        EXPECT_EQ(kind, "moved and edited") << "sprite " << i;
        EXPECT_EQ(a.offset, r.new_at[i]) << "sprite " << i;
        break;
      case edit::edited_in_place:
        EXPECT_EQ(kind, "edited in place") << "sprite " << i;
        break;
      }
    }
  }
}

// A copier header is no cartridge data: a sprite's bytes there are not
// the sprite.
TEST(relocate, no_match_starts_inside_the_copier_header) {
  const std::vector<uint8_t> clean = make_demo_image();
  std::vector<uint8_t> hack = clean;
  const int n = 500; // 2x3 tiles: 192 bytes, room in the header
  const sprite_entry &e = entry(n);
  std::copy_n(clean.begin() + e.rom_offset, size_of(n), hack.begin() + 0x40);
  overwrite(hack, e.rom_offset, size_of(n), 7);
  const relocation_result found = relocate(clean, hack);
  EXPECT_EQ(kind_of(found.sprites[n]), "missing");
  EXPECT_EQ(found.sprites[n].offset, e.rom_offset);
}

// Every sprite of the clean image made of one tile, and a hack of nothing
// but that tile: each sprite lies whole at every tile past the header.
// Each gets a place of its own, lists the lowest 16 others and counts
// them all.
TEST(relocate, places_beyond_sixteen_are_counted_not_listed) {
  std::vector<uint8_t> clean = make_demo_image();
  const std::vector<uint8_t> tile = make_random_image(3, tile_bytes);
  for (const sprite_entry &e : builtin_catalogue().sprites)
    for (long at = 0; at < sprite_byte_count(e); at += tile_bytes)
      std::copy(tile.begin(), tile.end(), clean.begin() + e.rom_offset + at);
  const long tiles_in_hack = 0x2000;
  std::vector<uint8_t> hack;
  for (long t = 0; t < tiles_in_hack; ++t)
    hack.insert(hack.end(), tile.begin(), tile.end());
  const relocation_result found = relocate(clean, hack);
  std::vector<long> offsets;
  for (int n = 0; n < catalogue_size; ++n) {
    const found_at &f = found.sprites[static_cast<std::size_t>(n)];
    const sprite_entry &e = entry(n);
    const long places = tiles_in_hack - copier_header_bytes / tile_bytes -
                        e.width_tiles * e.height_tiles + 1;
    ASSERT_EQ(kind_of(f), "ambiguous") << "sprite " << n;
    EXPECT_EQ(f.also_at_count, places - 1) << "sprite " << n;
    ASSERT_EQ(f.also_at.size(), 16u) << "sprite " << n;
    EXPECT_GE(f.also_at[0], copier_header_bytes);
    EXPECT_TRUE(std::is_sorted(f.also_at.begin(), f.also_at.end()));
    offsets.push_back(f.offset);
  }
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
  EXPECT_GE(offsets.front(), copier_header_bytes);
  const long others_of_0 = tiles_in_hack - copier_header_bytes / tile_bytes -
                           entry(0).width_tiles * entry(0).height_tiles;
  const std::string report = describe_relocation(found, builtin_catalogue());
  const std::string line_0 = report.substr(report.find("\nsprite 0: ") + 1);
  EXPECT_EQ(line_0.substr(0, line_0.find('\n')).substr(line_0.find(" and ")),
            " and " + std::to_string(others_of_0 - 16) + " more");
}

// Images without their copier header that end inside the last sprite
// (1143, 4 tiles), its last two tiles past the end: read as 0xFF in both
// images, it is unchanged; cut from the hack alone, half its tiles remain.
TEST(relocate, a_sprite_past_the_end_of_a_headerless_image_reads_0xff) {
  const std::vector<uint8_t> demo = make_demo_image();
  const long end = entry(1143).rom_offset + 2 * tile_bytes;
  const std::vector<uint8_t> whole(demo.begin() + copier_header_bytes,
                                   demo.end());
  const std::vector<uint8_t> cut(demo.begin() + copier_header_bytes,
                                 demo.begin() + end);
  const auto headerless = [](const std::vector<uint8_t> &bytes) {
    return image_layout{true, static_cast<long>(bytes.size())};
  };
  struct cut_case {
    const std::vector<uint8_t> &clean;
    std::string kind;
    int tiles_same;
  };
  for (const cut_case &c :
       {cut_case{cut, "unchanged", 4}, cut_case{whole, "edited in place", 2}}) {
    const relocation_result found =
        relocate_catalogue(c.clean, headerless(c.clean), cut, headerless(cut),
                           builtin_catalogue());
    const found_at &f = found.sprites[1143];
    EXPECT_EQ(kind_of(f), c.kind);
    EXPECT_EQ(f.offset, entry(1143).rom_offset);
    EXPECT_EQ(f.tiles_same, c.tiles_same);
    EXPECT_EQ(kind_of(found.sprites[0]), "unchanged");
    for (const found_at &p : found.palettes)
      EXPECT_EQ(kind_of(p), "unchanged");
  }
}

// Objects of every format, 2x2 of a sheet 16 tiles wide (and one 1x2 of
// 2bpp, whose rows of 16 bytes hold no 32-byte key), in a clean image of
// random bytes; the hack moves each sheet 0x20000 bytes on (random bytes
// where it was), but moves only the Mode 7 object's own tiles and not the
// 3bpp sheet, whose object it edits in one tile where it lies, and leaves
// the 2bpp column: each found by its own tiles at their
// strided places, a moved sheet's objects at their new places.
TEST(relocate, finds_each_format_with_its_rows_a_stride_apart) {
  std::vector<uint8_t> clean = make_random_image(41, 0x40000);
  catalogue entries;
  entries.palettes = {0x200};
  for (const tile_format_facts &row : tile_format_table) {
    const uint32_t sheet =
        0x1000u + 0x2000u * static_cast<uint32_t>(row.format);
    entries.sprites.push_back({sheet + 3u * static_cast<uint32_t>(row.bytes), 2,
                               2, 0, row.format, 16});
  }
  entries.sprites.push_back({0xC000, 1, 2, 0, tile_format::bpp2, 16});
  std::vector<uint8_t> hack = clean;
  for (const tile_format_facts &row : tile_format_table) {
    if (row.format == tile_format::bpp3)
      continue; // edited where it is, below
    const std::size_t sheet =
        0x1000 + 0x2000 * static_cast<std::size_t>(row.format);
    if (row.format == tile_format::mode7) { // its own tiles alone
      const sprite_entry &e = entries.sprites[4];
      for_each_sprite_tile(e, [&](const sprite_tile &t) {
        const long at = e.rom_offset + t.offset;
        std::copy_n(clean.begin() + at, 64, hack.begin() + at + 0x20000);
      });
    } else {
      std::copy_n(clean.begin() + static_cast<long>(sheet), 0x2000,
                  hack.begin() + static_cast<long>(sheet + 0x20000));
    }
    overwrite(hack, static_cast<long>(sheet), 0x2000,
              50 + static_cast<uint64_t>(row.format));
  }
  // The 3bpp object's last tile edited where it lies.
  const sprite_entry &edited = entries.sprites[1];
  for_each_sprite_tile(edited, [&](const sprite_tile &t) {
    if (t.x == 8 && t.y == 8)
      hack[static_cast<std::size_t>(edited.rom_offset + t.offset + 5)] ^= 0x40;
  });
  const relocation_result found =
      relocate_catalogue(clean, headered(clean), hack, headered(hack), entries);
  ASSERT_EQ(found.sprites.size(), 6u);
  const char *kinds[] = {"moved", "edited in place", "moved",
                         "moved", "moved",           "unchanged"};
  for (std::size_t n = 0; n < 6; ++n) {
    const sprite_entry &e = entries.sprites[n];
    EXPECT_EQ(kind_of(found.sprites[n]), kinds[n]) << n;
    const long expected =
        e.rom_offset + (std::string(kinds[n]) == "moved" ? 0x20000 : 0);
    EXPECT_EQ(found.sprites[n].offset, expected) << n;
    EXPECT_EQ(found.hack.sprites[n].format, e.format) << n;
    EXPECT_EQ(sprite_stride(found.hack.sprites[n]), 16) << n;
  }
  EXPECT_EQ(found.sprites[1].tiles_same, 3);
}

// Small built cases, one class each: a catalogue of one 2x2-tile sprite
// at 0x1000 and one palette at 0x3000 over 16 KiB of random bytes behind
// a copier header, and a hack made from it by one edit.
constexpr long built_size = 0x4000 + copier_header_bytes;
constexpr long sprite_at = 0x1000, palette_at = 0x3000;
constexpr long sprite_bytes = 4 * tile_bytes;

catalogue one_sprite() {
  catalogue entries;
  entries.sprites.push_back({static_cast<uint32_t>(sprite_at), 2, 2, 0});
  entries.palettes.push_back(palette_at);
  return entries;
}

// `size` bytes of `from` at `at` copied to `to` in `image`.
void copy_within(std::vector<uint8_t> &image, long from, long size, long to) {
  const std::vector<uint8_t> bytes(image.begin() + from,
                                   image.begin() + from + size);
  std::copy(bytes.begin(), bytes.end(), image.begin() + to);
}

struct class_case {
  const char *name;
  void (*edit)(std::vector<uint8_t> &hack);
  const char *sprite_kind;
  long sprite_offset;
  int tiles_same;
  const char *palette_kind;
  long palette_offset;
};

// clang-format off
const class_case class_cases[] = {
    {"nothing changed", [](std::vector<uint8_t> &) {},
     "unchanged", sprite_at, 4, "unchanged", palette_at},
    {"sprite moved to an odd byte", [](std::vector<uint8_t> &h) {
       copy_within(h, sprite_at, sprite_bytes, 0x2345);
       overwrite(h, sprite_at, sprite_bytes, 90);
     }, "moved", 0x2345, 4, "unchanged", palette_at},
    {"sprite twice: the nearer taken", [](std::vector<uint8_t> &h) {
       copy_within(h, sprite_at, sprite_bytes, 0x3800);
       copy_within(h, sprite_at, sprite_bytes, 0x0C00);
       overwrite(h, sprite_at, sprite_bytes, 91);
     }, "ambiguous", 0x0C00, 4, "unchanged", palette_at},
    {"one tile edited in place", [](std::vector<uint8_t> &h) {
       h[sprite_at + tile_bytes + 5] ^= 0x81;
     }, "edited in place", sprite_at, 3, "unchanged", palette_at},
    {"moved with a tile edited", [](std::vector<uint8_t> &h) {
       copy_within(h, sprite_at, sprite_bytes, 0x2001);
       overwrite(h, sprite_at, sprite_bytes, 92);
       h[0x2001 + 3 * tile_bytes] ^= 0x18;
     }, "moved and edited", 0x2001, 3, "unchanged", palette_at},
    {"sprite overwritten", [](std::vector<uint8_t> &h) {
       overwrite(h, sprite_at, sprite_bytes, 93);
     }, "missing", sprite_at, 0, "unchanged", palette_at},
    {"palette moved", [](std::vector<uint8_t> &h) {
       copy_within(h, palette_at, palette_slot_bytes, 0x3101);
       overwrite(h, palette_at, palette_slot_bytes, 94);
     }, "unchanged", sprite_at, 4, "moved", 0x3101},
    {"palette moved, entry 0 new", [](std::vector<uint8_t> &h) {
       copy_within(h, palette_at, palette_slot_bytes, 0x3200);
       overwrite(h, palette_at, palette_slot_bytes, 95);
       h[0x3200] ^= 0xFF; // the colour drawn black whatever it holds
     }, "unchanged", sprite_at, 4, "moved", 0x3200},
};
// clang-format on

class relocate_class : public testing::TestWithParam<class_case> {};

TEST_P(relocate_class, each_edit_is_classed_at_its_offset) {
  const class_case &c = GetParam();
  const std::vector<uint8_t> clean =
      make_random_image(77, static_cast<std::size_t>(built_size));
  std::vector<uint8_t> hack = clean;
  c.edit(hack);
  const catalogue entries = one_sprite();
  const relocation_result found =
      relocate_catalogue(clean, headered(clean), hack, headered(hack), entries);
  ASSERT_EQ(found.sprites.size(), 1u);
  ASSERT_EQ(found.palettes.size(), 1u);
  EXPECT_EQ(kind_of(found.sprites[0]), c.sprite_kind);
  EXPECT_EQ(found.sprites[0].offset, c.sprite_offset);
  EXPECT_EQ(found.sprites[0].tiles_same, c.tiles_same);
  EXPECT_EQ(kind_of(found.palettes[0]), c.palette_kind);
  EXPECT_EQ(found.palettes[0].offset, c.palette_offset);
  // The hack's catalogue holds the offsets found, the rest as it was.
  EXPECT_EQ(found.hack.sprites[0].rom_offset,
            static_cast<uint32_t>(c.sprite_offset));
  EXPECT_EQ(found.hack.sprites[0].width_tiles, 2);
  EXPECT_EQ(found.hack.palettes, (std::vector<long>{c.palette_offset}));
}

INSTANTIATE_TEST_SUITE_P(built, relocate_class, testing::ValuesIn(class_cases),
                         [](const auto &row) {
                           std::string name = row.param.name;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return name;
                         });

// A sprite of one value is blank: nothing can place it, and it is kept.
TEST(relocate, a_blank_sprite_is_kept_where_it_was) {
  std::vector<uint8_t> clean =
      make_random_image(78, static_cast<std::size_t>(built_size));
  std::fill_n(clean.begin() + sprite_at, sprite_bytes, 0x00);
  std::vector<uint8_t> hack = clean;
  std::fill_n(hack.begin() + sprite_at, sprite_bytes, 0x42);
  const relocation_result found = relocate_catalogue(
      clean, headered(clean), hack, headered(hack), one_sprite());
  EXPECT_EQ(kind_of(found.sprites[0]), "blank");
  EXPECT_EQ(found.sprites[0].offset, sprite_at);
}

// A hack without its copier header: the same bytes lie 512 bytes earlier
// in its file, and are found at the same catalogue offsets.
TEST(relocate, offsets_are_catalogue_offsets_in_either_layout) {
  const std::vector<uint8_t> clean =
      make_random_image(79, static_cast<std::size_t>(built_size));
  std::vector<uint8_t> hack(clean.begin() + copier_header_bytes, clean.end());
  copy_within(hack, sprite_at - copier_header_bytes, sprite_bytes,
              0x2400 - copier_header_bytes);
  overwrite(hack, sprite_at - copier_header_bytes, sprite_bytes, 96);
  const relocation_result found = relocate_catalogue(
      clean, headered(clean), hack,
      image_layout{true, static_cast<long>(hack.size())}, one_sprite());
  EXPECT_EQ(kind_of(found.sprites[0]), "moved");
  EXPECT_EQ(found.sprites[0].offset, 0x2400);
  EXPECT_EQ(kind_of(found.palettes[0]), "unchanged");
  EXPECT_EQ(found.palettes[0].offset, palette_at);
  const std::string report = describe_relocation(found, one_sprite());
  EXPECT_NE(report.find("\nsprite 0: moved, 0x001000 -> 0x002400\n"),
            std::string::npos)
      << report;
}

} // namespace

// The report gives an old offset the clean image's address and a found
// one the hack's, each under its own image's mapping.
TEST(relocation_report, names_each_offset_with_its_images_address) {
  catalogue entries;
  entries.sprites = {{0x8200, 1, 1, 0}, {0x10200, 1, 1, 0}};
  entries.palettes = {0x200};
  relocation_result found;
  found.sprites.push_back({relocation::moved, 0x18200, {}, 0, 0});
  found.sprites.push_back(
      {relocation::ambiguous, 0x20200, {0x100, 0x28200}, 0, 2});
  found.palettes.push_back({relocation::unchanged, 0x200, {}, 0, 0});
  image_layout clean{false, 0x100200}, hack{false, 0x100200};
  clean.mapping.kind = mapping_kind::lorom;
  hack.mapping.kind = mapping_kind::hirom;
  EXPECT_EQ(describe_relocation(found, entries, clean, hack),
            "sprites: 0 unchanged, 0 edited in place, 1 moved, 0 moved and "
            "edited, 1 ambiguous, 0 blank, 0 missing; palettes: 1 unchanged, "
            "0 moved, 0 ambiguous, 0 blank, 0 missing\n"
            "sprite 0: moved, 0x008200 ($01:8000) -> 0x018200 ($C1:8000)\n"
            "sprite 1: ambiguous, 0x010200 ($02:8000) -> 0x020200 ($C2:0000); "
            "also whole at 0x000100 0x028200 ($C2:8000)\n");
  // Without mappings, the offsets alone, as before.
  EXPECT_EQ(describe_relocation(found, entries).find('$'), std::string::npos);
}
