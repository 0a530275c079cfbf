#include "edit/import_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sys/stat.h>

#include "edit/image_info.h"
#include "files/export_names.h"
#include "files/ordered_jobs.h"
#include "files/palette_file.h"
#include "files/whole_file.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

constexpr std::size_t palette_file_limit = 64 * 1024; // bytes; GIMP's ~500

std::string join_path(const std::string &dir, const std::string &name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The names in `dir`, or false with `error` set.
bool list_names(const std::string &dir, std::vector<std::string> &names,
                std::string &error) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) {
    const int failure = errno;
    error = "cannot read " + (dir.empty() ? std::string("''") : dir) + ": " +
            std::strerror(failure);
    return false;
  }
  errno = 0;
  while (const dirent *e = readdir(d))
    names.emplace_back(e->d_name);
  const int failure = errno;
  closedir(d);
  if (failure != 0) {
    error = "cannot read " + dir + ": " + std::strerror(failure);
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

// A regular file of at most `limit` bytes, whole, as text.
bool read_small_file(const std::string &path, std::size_t limit,
                     std::string &text, std::string &error) {
  std::vector<uint8_t> bytes;
  struct stat st {};
  switch (read_regular_file(path, limit, true, bytes, error, &st)) {
  case file_read::read:
    text.assign(bytes.begin(), bytes.end());
    return true;
  case file_read::too_large:
    error = "too large for a palette file (" + std::to_string(st.st_size) +
            " bytes)";
    return false;
  case file_read::failed:
    break;
  }
  return false;
}

// The names plan_import reads (files/export_names.h).
bool is_sprite_file_name(const std::string &name) {
  return parse_sprite_file_name(name) >= 0;
}
bool is_palette_file_name(const std::string &name) {
  std::string digits;
  bool gpl = false;
  return parse_palette_file_name(name, digits, gpl);
}

// One palette's file or files, read and checked.
// A palette's files, of as many colours as the widest format using it
// has (palette_widths): 16 for 4bpp.
struct palette_files {
  std::string gpl, pal; // paths, empty when absent
  int count = palette_colours;
  wide_rgb_palette gpl_colours, pal_colours;
  wide_rgb_palette colours; // what is written: the file that was chosen
  std::string read_from;    // that file, or both when they agree
};

bool read_palette_file(const std::string &path, bool gpl, int count,
                       wide_rgb_palette &colours, std::string &error) {
  std::string text, why;
  if (!read_small_file(path, palette_file_limit, text, why) ||
      !(gpl ? parse_gpl_palette(text, colours.data(), count, why)
            : parse_pal_palette(text, colours.data(), count, why))) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// The first of entries 1..count-1 (entry 0 is never written) at which `a`
// and `b` differ once rounded to 15 bits, or 0 when they agree.
int first_difference(const wide_rgb_palette &a, const wide_rgb_palette &b,
                     int count) {
  for (int i = 1; i < count; ++i)
    if (round_colour(a[i]) != round_colour(b[i]))
      return i;
  return 0;
}

// Whether `colours` change any of entries 1..count-1 of `words`.
bool changes_palette(const wide_rgb_palette &colours,
                     const wide_colour_words &words, int count) {
  for (int i = 1; i < count; ++i)
    if (round_colour(colours[i]) !=
        (words[static_cast<std::size_t>(i)] & 0x7FFFu))
      return true;
  return false;
}

// A line in `warnings` for each of `files` whose entry 0 is not black, as
// export writes it (colour 0 is shown black or transparent, whatever the
// image's word): entry 0 is never written, so that edit is not taken.
void warn_about_entry_0(const palette_files &files,
                        std::vector<std::string> &warnings) {
  const auto check = [&](const std::string &path,
                         const wide_rgb_palette &colours) {
    if (!path.empty() && round_colour(colours[0]) != 0)
      warnings.push_back(path + ": ignored: entry 0 changed, but entry 0 is "
                                "transparent and never written");
  };
  check(files.gpl, files.gpl_colours);
  check(files.pal, files.pal_colours);
}

// Chooses what `files` set for a palette that is `words` in the image. A
// lone file is taken. Of two that agree, either; of two that disagree, the
// one that changes something, since export writes both and an editor
// changes one (GIMP the .gpl); two that both change the palette, and
// differently, are refused.
bool choose_palette_file(palette_files &files, const wide_colour_words &words,
                         std::string &error) {
  const bool has_gpl = !files.gpl.empty(), has_pal = !files.pal.empty();
  bool use_gpl = has_gpl;
  files.read_from = has_gpl ? files.gpl : files.pal;
  if (has_gpl && has_pal) {
    const int at =
        first_difference(files.gpl_colours, files.pal_colours, files.count);
    const bool gpl_edited =
        changes_palette(files.gpl_colours, words, files.count);
    const bool pal_edited =
        changes_palette(files.pal_colours, words, files.count);
    if (at == 0) {
      files.read_from = files.gpl + " and " + files.pal;
    } else if (gpl_edited && pal_edited) {
      error = files.gpl + " and " + files.pal +
              " both change the palette and disagree at entry " +
              std::to_string(at) + ": " +
              format_hex_colour(files.gpl_colours[at]) + " and " +
              format_hex_colour(files.pal_colours[at]) + "; keep one of them";
      return false;
    } else if (pal_edited) {
      use_gpl = false;
      files.read_from = files.pal;
    }
  }
  files.colours = use_gpl ? files.gpl_colours : files.pal_colours;
  return true;
}

// The palette number `digits` names in a table of `count` palettes, or -1:
// decimal, without a leading 0.
int palette_number(const std::string &digits, int count) {
  if (digits.empty() || digits.size() > 3 ||
      (digits.size() > 1 && digits[0] == '0'))
    return -1;
  const int number = std::stoi(digits);
  return number < count ? number : -1;
}

// Reads every palette file in `dir` into `found`, by palette number of a
// table of `count`; both files of one palette may be there, for
// choose_palette_file.
bool read_palette_dir(const std::string &dir, const std::vector<int> &widths,
                      std::map<int, palette_files> &found, std::string &error) {
  const int count = static_cast<int>(widths.size());
  std::vector<std::string> names;
  if (!list_names(dir, names, error))
    return false;
  std::vector<std::string> misnamed;
  for (const std::string &name : names) {
    std::string digits;
    bool gpl = false;
    if (!parse_palette_file_name(name, digits, gpl))
      continue;
    const int number = palette_number(digits, count);
    if (number < 0) {
      misnamed.push_back(name);
      continue;
    }
    palette_files &files = found[number];
    files.count = widths[static_cast<std::size_t>(number)];
    std::string &path = gpl ? files.gpl : files.pal;
    if (!path.empty()) { // the same name in another case
      error = path + " and " + join_path(dir, name) + " are both palette " +
              digits + "'s " + (gpl ? "GIMP" : "JASC") +
              " file; keep one of them";
      return false;
    }
    path = join_path(dir, name);
  }
  for (auto &[number, files] : found) {
    if (!files.gpl.empty() && !read_palette_file(files.gpl, true, files.count,
                                                 files.gpl_colours, error))
      return false;
    if (!files.pal.empty() && !read_palette_file(files.pal, false, files.count,
                                                 files.pal_colours, error))
      return false;
  }
  if (!misnamed.empty()) {
    error = join_path(dir, misnamed.front()) + ": palette files are palette0 " +
            "to palette" + std::to_string(count - 1) +
            " (.gpl or .pal), the palette numbers the catalogue uses";
    return false;
  }
  return true;
}

// The byte at catalogue offset `offset` of `image` as edited so far: the
// edited byte where the file holds it, and elsewhere what the image's
// stream reads there, which no change reaches.
uint8_t edited_byte(const import_plan &plan, const rom_view &image,
                    long offset) {
  if (image.layout.covers(offset, 1) != coverage::whole)
    return read_rom_byte_at(image.file, offset);
  return plan
      .edited[static_cast<std::size_t>(image.layout.file_offset(offset))];
}

// Records in `plan` that the byte at catalogue offset `offset` becomes
// `value`, if it differs; false if it differs but the file does not hold
// it.
bool change_byte(import_plan &plan, const rom_view &image, long offset,
                 uint8_t value, bool &changed) {
  if (edited_byte(plan, image, offset) == value)
    return true;
  if (image.layout.covers(offset, 1) != coverage::whole)
    return false;
  plan.edited[static_cast<std::size_t>(image.layout.file_offset(offset))] =
      value;
  plan.changed_offsets.push_back(offset);
  changed = true;
  return true;
}

// The bytes an edit sets, from `start`, the edit's file and what it
// edits, so that two edits of entries sharing bytes can be held against
// each other.
struct claim {
  long start;
  std::vector<uint8_t> bytes;
  const char *kind; // "sprite", "palette"
  int number;       // as reports name it
  std::string path;
  std::string counted = "catalogue offset"; // what `start` counts in
};

// Every edit's bytes taken so far, by first byte.
class claimed_bytes {
public:
  // False with `error` naming both files when `edit` and an edit taken
  // before it disagree about a byte both set; else takes it.
  bool agree(claim edit, std::string &error) {
    const long end = edit.start + static_cast<long>(edit.bytes.size());
    for (auto it = held_.lower_bound(edit.start - longest_ + 1);
         it != held_.end() && it->first < end; ++it) {
      const claim &other = it->second;
      const long other_end =
          other.start + static_cast<long>(other.bytes.size());
      for (long at = std::max(edit.start, other.start);
           at < std::min(end, other_end); ++at)
        if (edit.bytes[static_cast<std::size_t>(at - edit.start)] !=
            other.bytes[static_cast<std::size_t>(at - other.start)]) {
          error = disagreement(other, edit, at);
          return false;
        }
    }
    longest_ = std::max(longest_, static_cast<long>(edit.bytes.size()));
    held_.emplace(edit.start, std::move(edit));
    return true;
  }
  // The held edit with the lowest start that sets any of [start, end), or
  // nullptr.
  const claim *first_within(long start, long end) const {
    for (auto it = held_.lower_bound(start - longest_ + 1);
         it != held_.end() && it->first < end; ++it)
      if (it->first + static_cast<long>(it->second.bytes.size()) > start)
        return &it->second;
    return nullptr;
  }

private:
  static std::string disagreement(const claim &a, const claim &b, long at) {
    const std::string kind_a = a.kind, kind_b = b.kind;
    const std::string both =
        kind_a == kind_b ? kind_a + "s " + std::to_string(a.number) + " and " +
                               std::to_string(b.number)
                         : kind_a + " " + std::to_string(a.number) + " and " +
                               kind_b + " " + std::to_string(b.number);
    char where[32];
    std::snprintf(where, sizeof where, "0x%lX", at);
    return a.path + " and " + b.path + " disagree about the bytes " + both +
           " share (the first at " + b.counted + " " + where +
           "); edit one of them";
  }

  std::multimap<long, claim> held_;
  long longest_ = 1; // bytes of the longest edit held
};

// The bytes palette `number` at `slot` takes as `files` set it: its
// entries 1..count-1, each word the file's colour and bit 15 as `image`
// holds it.
claim palette_claim(const rom_view &image, long slot, int number,
                    const palette_files &files) {
  claim edit{slot + 2,
             read_rom_bytes(image.file, slot + 2,
                            2 * static_cast<std::size_t>(files.count) - 2),
             "palette", number, files.gpl.empty() ? files.pal : files.gpl};
  for (int i = 1; i < files.count; ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(i - 1);
    const uint16_t word = static_cast<uint16_t>(
        round_colour(files.colours[i]) | (edit.bytes[at + 1] & 0x80u) << 8);
    edit.bytes[at] = static_cast<uint8_t>(word & 0xFF); // little-endian
    edit.bytes[at + 1] = static_cast<uint8_t>(word >> 8);
  }
  return edit;
}

// Writes palette `edit`, reporting the entries whose colour differs from
// `words`, the palette as the image holds it.
bool apply_palette(import_plan &plan, const rom_view &image, const claim &edit,
                   const palette_files &files, const wide_colour_words &words,
                   std::string &error) {
  palette_change change{edit.number, {}, files.read_from};
  for (int i = 1; i < files.count; ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(i - 1);
    if (round_colour(files.colours[i]) ==
        (words[static_cast<std::size_t>(i)] & 0x7FFFu))
      continue;
    bool changed = false;
    if (!change_byte(plan, image, edit.start + static_cast<long>(at),
                     edit.bytes[at], changed) ||
        !change_byte(plan, image, edit.start + static_cast<long>(at) + 1,
                     edit.bytes[at + 1], changed)) {
      error = edit.path + ": palette " + std::to_string(edit.number) +
              "'s entry " + std::to_string(i) + " lies " +
              missing_side(image.layout, edit.start + static_cast<long>(at));
      return false;
    }
    change.entries.push_back(i);
  }
  if (!change.entries.empty())
    plan.palettes.push_back(change);
  return true;
}

// One sprite picture read and turned into the sprite's bytes, against
// the image as it was and the palettes as the palette files set them.
struct mapped_sprite {
  std::string error; // the refusal, naming the file; empty when mapped
  std::string path;
  bool unchanged = false;
  const sprite_entry *entry = nullptr;
  sprite_change change{0, 0, 0};
  std::vector<uint8_t> bytes; // the sprite's tiles as stored
};

// The entry each picture's number (its name's) stands for: that number
// in the catalogue, or, in an export's atlas, whose sprites are listed
// from 0 and name their pictures ("file"), the entry naming it.
class picture_entries {
public:
  explicit picture_entries(const catalogue &entries) : entries_(entries) {
    for (std::size_t i = 0; i < entries.files.size(); ++i) {
      by_file_ = by_file_ || !entries.files[i].empty();
      const int number = parse_sprite_file_name(entries.files[i]);
      if (number < 0)
        continue;
      const auto [held, fresh] = named_.emplace(number, static_cast<int>(i));
      if (!fresh)
        held->second = several;
    }
  }
  // The entry for picture `number`, or nullptr with `error` set.
  const sprite_entry *find(int number, int &index, std::string &error) const {
    index = number;
    if (by_file_) {
      const auto found = named_.find(number);
      index = found == named_.end() ? -1 : found->second;
    }
    if (index == several) {
      error = "the catalogue names this file for more than one sprite";
      return nullptr;
    }
    const sprite_entry *entry = entries_.find(index);
    if (entry != nullptr)
      return entry;
    error =
        "no sprite " + std::to_string(number) + "; " +
        (!by_file_ ? "the catalogue's numbers are 0 to " +
                         std::to_string(entries_.count() - 1)
         : named_.empty()
             ? std::string("none of the catalogue's files is named NNNN.png")
             : "the catalogue's files are " +
                   sprite_file_name(named_.begin()->first) + " to " +
                   sprite_file_name(named_.rbegin()->first));
    return nullptr;
  }

private:
  static constexpr int several = -2;
  const catalogue &entries_;
  bool by_file_ = false;
  std::map<int, int> named_; // picture number -> index, or several
};

mapped_sprite
map_sprite_file(rom_stream_pool &streams, const import_request &request,
                const picture_entries &pictures, const std::string &name,
                const std::vector<wide_colour_words> &set_palettes) {
  const catalogue &entries = request.entries;
  mapped_sprite mapped;
  mapped.path = join_path(request.sprites_dir, name);
  const int number = parse_sprite_file_name(name);
  int index = 0;
  std::string why;
  mapped.entry = pictures.find(number, index, why);
  if (mapped.entry == nullptr) {
    mapped.error = mapped.path + ": " + why;
    return mapped;
  }
  const sprite_entry &entry = *mapped.entry;
  png_input picture;
  int scale = 0;
  if (!read_png_file(
          mapped.path,
          [&](int width, int height, std::string &e) {
            return check_sprite_picture_size(entry, number, width, height,
                                             scale, e);
          },
          picture, why)) {
    mapped.error = mapped.path + ": " + why;
    return mapped;
  }
  sprite_target target;
  target.number = number;
  target.palette = entry.palette;
  target.width = entry.width_tiles * tile_size;
  target.height = entry.height_tiles * tile_size;
  FILE *stream = streams.borrow();
  target.current = read_sprite_indices(stream, index, entries);
  target.colours = facts_of(entry.format).colours;
  target.image_palette = read_colour_words_at(
      stream, entries.palette_offset(entry.palette), target.colours);
  streams.give_back(stream);
  // The palette files' colours, read as wide as the widest format using
  // the palette, so as wide as this sprite's.
  target.set_palette = target.image_palette;
  if (entry.palette < set_palettes.size())
    for (int i = 0; i < target.colours; ++i)
      target.set_palette[i] = set_palettes[entry.palette][i];
  std::vector<uint8_t> indices;
  if (!map_sprite_picture(picture, target, indices, why)) {
    mapped.error = mapped.path + ": " + why;
    return mapped;
  }
  if (indices == target.current) {
    mapped.unchanged = true;
    return mapped;
  }
  mapped.change.number = number;
  for (std::size_t p = 0; p < indices.size(); ++p)
    mapped.change.pixels += indices[p] != target.current[p];
  mapped.bytes = encode_sprite(indices, entry);
  return mapped;
}

// Changes the bytes of `mapped` that differ; false with mapped.error set
// when one lies past the end of the image or before its start.
bool apply_sprite(import_plan &plan, const rom_view &image,
                  mapped_sprite &mapped) {
  sprite_change change = mapped.change;
  const sprite_entry &entry = *mapped.entry;
  const std::size_t tile = static_cast<std::size_t>(sprite_tile_bytes(entry));
  std::size_t from = 0; // tile k's bytes in mapped.bytes
  bool fits = true;
  // Only the sprite's own tiles, at their places: the bytes between the
  // rows of a strided sprite are another's.
  for_each_sprite_tile(entry, [&](const sprite_tile &t) {
    bool changed = false;
    for (std::size_t b = 0; b < tile && fits; ++b) {
      const long at = entry.rom_offset + t.offset + static_cast<long>(b);
      if (!change_byte(plan, image, at, mapped.bytes[from + b], changed)) {
        mapped.error = mapped.path + ": sprite " +
                       std::to_string(change.number) + " would change bytes " +
                       missing_side(image.layout, at);
        fits = false;
      }
    }
    from += tile;
    change.tiles += changed;
  });
  if (!fits)
    return false;
  plan.sprites.push_back(change);
  return true;
}

// Claims the bytes of `mapped`'s rows of tiles, each row where it lies
// from `first`: its catalogue offset, or for a sprite in a packed block its
// offset in the block's unpacked bytes, which `counted` names. False with
// mapped.error set when an edit taken before disagrees.
bool claim_sprite(claimed_bytes &claimed, mapped_sprite &mapped, long first,
                  const std::string &counted = "catalogue offset") {
  const sprite_entry &e = *mapped.entry;
  const long row = static_cast<long>(sprite_tile_bytes(e)) * e.width_tiles;
  for (int r = 0; r < e.height_tiles; ++r) {
    const auto from = mapped.bytes.begin() + r * row;
    if (!claimed.agree({first + static_cast<long>(sprite_tile_bytes(e)) *
                                    sprite_stride(e) * r,
                        {from, from + row},
                        "sprite",
                        mapped.change.number,
                        mapped.path,
                        counted},
                       mapped.error))
      return false;
  }
  return true;
}

// The unpacked bytes of the blocks edited so far, by number, each with
// how many sprites changed it.
struct edited_block {
  std::vector<uint8_t> bytes;
  int sprites = 0;
  claimed_bytes claimed; // its sprites' edits, by offset in the block
};
using edited_blocks = std::map<int, edited_block>;

// Lays `mapped`, a sprite in a packed block, over the block's unpacked
// bytes; false with mapped.error set where the block did not unpack or
// the sprite passes its end.
bool apply_block_sprite(import_plan &plan, const catalogue &entries,
                        edited_blocks &blocks, mapped_sprite &mapped) {
  const sprite_entry &e = *mapped.entry;
  const block_found *found = entries.found_block(e.block);
  const std::string sprite =
      mapped.path + ": sprite " + std::to_string(mapped.change.number);
  if (found == nullptr || !found->unpacks()) {
    mapped.error = sprite + " lies in " + block_name(entries, e.block) +
                   ", which does not unpack";
    return false;
  }
  const auto [at, fresh] = blocks.try_emplace(e.block);
  if (fresh)
    at->second.bytes = found->unpacked->bytes();
  std::vector<uint8_t> &bytes = at->second.bytes;
  if (e.block_offset + static_cast<std::size_t>(sprite_byte_count(e)) >
      bytes.size()) {
    mapped.error = sprite + " would change bytes past the end of " +
                   block_name(entries, e.block);
    return false;
  }
  // Two sprites of one block that share bytes must agree about them.
  if (!claim_sprite(at->second.claimed, mapped, e.block_offset,
                    "block " + std::to_string(e.block) + "'s offset"))
    return false;
  sprite_change change = mapped.change;
  const auto tile = static_cast<std::ptrdiff_t>(sprite_tile_bytes(e));
  auto own = mapped.bytes.begin(); // tile k's bytes in mapped.bytes
  // Only the sprite's own tiles, at their strided places in the block.
  for_each_sprite_tile(e, [&](const sprite_tile &t) {
    const auto place =
        bytes.begin() + static_cast<std::ptrdiff_t>(e.block_offset + t.offset);
    change.tiles += !std::equal(own, own + tile, place);
    std::copy(own, own + tile, place);
    own += tile;
  });
  ++at->second.sprites;
  plan.sprites.push_back(change);
  return true;
}

// "block 0 packs to 2101 bytes; it has 2048": why a block must move.
std::string too_big(int number, std::size_t packed, long room) {
  return "block " + std::to_string(number) + " packs to " +
         std::to_string(packed) + " bytes; it has " + std::to_string(room);
}

bool rewrite_pointers(import_plan &plan, const rom_view &image,
                      const packed_block &block, int number, long at,
                      block_change &change, std::string &error);

// Packs each edited block again and writes it, in place or moved with
// its pointers rewritten; false with `error` set where one has no room.
bool repack_blocks(import_plan &plan, const rom_view &image,
                   const import_request &request, const edited_blocks &blocks,
                   std::string &error) {
  const catalogue &entries = request.entries;
  std::vector<free_range> free = request.free;
  for (const auto &[number, edited] : blocks) {
    const packed_block &block =
        entries.blocks[static_cast<std::size_t>(number)];
    const block_found &found = *entries.found_block(number);
    std::vector<uint8_t> packed;
    if (!pack_block(block.format, edited.bytes.data(), edited.bytes.size(),
                    packed, error))
      return false;
    block_change change{
        number, edited.sprites, found.packed_length, packed.size(), -1, 0};
    const long room =
        block.room.value_or(static_cast<long>(found.packed_length));
    long at = found.packed_offset;
    if (static_cast<long>(packed.size()) > room) {
      if (free.empty()) {
        error =
            too_big(number, packed.size(), room) + " (give --free to move it)";
        return false;
      }
      if (bank_bytes(image.layout.mapping.kind) == 0) {
        error = too_big(number, packed.size(), room) +
                ", and the image has no mapping to point to another place "
                "(--mapping gives one)";
        return false;
      }
      if (block.pointers.empty()) {
        error = too_big(number, packed.size(), room) +
                ", and the catalogue lists no pointers to move it by";
        return false;
      }
      at =
          take_free_place(free, static_cast<long>(packed.size()), image.layout);
      if (at < 0) {
        error = too_big(number, packed.size(), room) +
                ", and no --free range has room for it";
        return false;
      }
      change.moved_to = at;
    }
    bool changed = false;
    for (std::size_t k = 0; k < packed.size(); ++k)
      if (!change_byte(plan, image, at + static_cast<long>(k), packed[k],
                       changed)) {
        error = "block " + std::to_string(number) + " would be written " +
                missing_side(image.layout, at + static_cast<long>(k));
        return false;
      }
    if (change.moved_to >= 0 &&
        !rewrite_pointers(plan, image, block, number, at, change, error))
      return false;
    plan.blocks.push_back(change);
  }
  return true;
}

// Every pointer of `block` (number `number`) rewritten to point to
// catalogue offset `at`; a short one only within the bank it points in.
bool rewrite_pointers(import_plan &plan, const rom_view &image,
                      const packed_block &block, int number, long at,
                      block_change &change, std::string &error) {
  const std::optional<uint32_t> address = image.layout.snes_address(at);
  const std::string name = "block " + std::to_string(number);
  if (!address) {
    error = name + " would move to " + format_offset(at) +
            ", which has no SNES address to point to";
    return false;
  }
  for (std::size_t k = 0; k < block.pointers.size(); ++k) {
    const block_pointer &p = block.pointers[k];
    long before = 0;
    std::string why;
    if (p.form == pointer_form::short_address &&
        (!pointer_target(p, block, image, before, why) ||
         (image.layout.snes_address(before).value_or(0) >> 16) !=
             *address >> 16)) {
      error = name + ": pointer " + std::to_string(k) +
              " is short, and cannot point to " +
              format_snes_address(*address) + " in another bank";
      return false;
    }
    bool changed = false;
    for (const auto &[offset, value] : pointer_bytes(p, *address))
      if (!change_byte(plan, image, offset, value, changed)) {
        error = name + ": pointer " + std::to_string(k) + " lies " +
                missing_side(image.layout, offset);
        return false;
      }
    ++change.pointers;
  }
  return true;
}

// The image bytes a block holds once the import is done: its packed bytes
// where it is not packed again, else what its repack writes, in place or
// where it moved to. Its old bytes, past a shorter repack or left by a
// move, hold nothing, and neither does its room past them.
struct block_place {
  int number = 0;
  long start = 0, end = 0;
  const block_change *change = nullptr; // nullptr: not packed again
};

std::vector<block_place> block_places(const catalogue &entries,
                                      const import_plan &plan) {
  std::vector<block_place> places;
  for (std::size_t n = 0; n < entries.found.size(); ++n) {
    const block_found &found = entries.found[n];
    block_place place{static_cast<int>(n), found.packed_offset,
                      found.packed_offset +
                          static_cast<long>(found.packed_length)};
    for (const block_change &change : plan.blocks)
      if (change.number == place.number) {
        place.change = &change;
        place.start =
            change.moved_to >= 0 ? change.moved_to : found.packed_offset;
        place.end = place.start + static_cast<long>(change.packed_after);
      }
    if (place.end > place.start)
      places.push_back(place);
  }
  return places;
}

// " as packed again", or " as moved to 0x00A000": where `change` put its
// block.
std::string as_written(const block_change &change) {
  return change.moved_to >= 0 ? " as moved to " + format_offset(change.moved_to)
                              : " as packed again";
}

// "WHAT overlaps the packed bytes of block 0 (lz2 at 0x001000) from
// 0x001006; writing there would corrupt the block", or of block 1 "as
// packed again" or "as moved to 0x00A000": "the block would be written
// over it".
std::string overlap(const std::string &what, const catalogue &entries,
                    const block_place &place, long from) {
  const std::string name = block_name(entries, place.number);
  if (place.change == nullptr)
    return what + " overlaps the packed bytes of " + name + " from " +
           format_offset(from) + "; writing there would corrupt the block";
  return what + " overlaps " + name + as_written(*place.change) + " from " +
         format_offset(from) + "; the block would be written over it";
}

// "P: palette 1": an edit as the refusals name it.
std::string claim_name(const claim &edit) {
  return edit.path + ": " + edit.kind + " " + std::to_string(edit.number);
}

// A rewritten pointer's byte: "block 1's pointer 0" and its offset.
struct pointer_byte {
  std::string name;
  long offset;
};

// Every byte of the pointers that `plan` rewrites for the blocks it moves.
std::vector<pointer_byte> rewritten_pointer_bytes(const import_plan &plan,
                                                  const rom_view &image,
                                                  const catalogue &entries) {
  std::vector<pointer_byte> bytes;
  for (const block_change &change : plan.blocks) {
    const auto address = change.moved_to >= 0
                             ? image.layout.snes_address(change.moved_to)
                             : std::nullopt;
    const packed_block &block =
        entries.blocks[static_cast<std::size_t>(change.number)];
    for (std::size_t k = 0; address && k < block.pointers.size(); ++k)
      for (const auto &[offset, value] :
           pointer_bytes(block.pointers[k], *address))
        bytes.push_back({"block " + std::to_string(change.number) +
                             "'s pointer " + std::to_string(k),
                         offset});
  }
  return bytes;
}

// What changes the byte at catalogue offset `at`: an edit of `claimed`,
// or "block 1's pointer 0" of a block moved.
std::string changed_by(long at, const import_plan &plan, const rom_view &image,
                       const catalogue &entries, const claimed_bytes &claimed) {
  if (const claim *edit = claimed.first_within(at, at + 1))
    return claim_name(*edit);
  for (const pointer_byte &byte : rewritten_pointer_bytes(plan, image, entries))
    if (byte.offset == at)
      return byte.name;
  return "a change";
}

// No pointer rewritten for a moved block lies in an edit of a palette or
// of a sprite outside blocks, or in the bytes a block packed again
// writes; false with `error` naming both.
bool check_pointers_apart(const import_plan &plan, const rom_view &image,
                          const catalogue &entries,
                          const claimed_bytes &claimed,
                          const std::vector<block_place> &places,
                          std::string &error) {
  for (const pointer_byte &byte :
       rewritten_pointer_bytes(plan, image, entries)) {
    if (const claim *edit =
            claimed.first_within(byte.offset, byte.offset + 1)) {
      error = claim_name(*edit) + " overlaps " + byte.name + " at " +
              format_offset(byte.offset) +
              "; the pointer would be written over it";
      return false;
    }
    for (const block_place &place : places)
      if (place.change != nullptr && place.start <= byte.offset &&
          byte.offset < place.end) {
        error = overlap(byte.name, entries, place, byte.offset);
        return false;
      }
  }
  return true;
}

// The first catalogue offset of [start, end) whose byte `plan` leaves
// other than `image` holds it, or -1. `plan.changed_offsets` is sorted.
long first_changed(const import_plan &plan, const rom_view &image, long start,
                   long end) {
  for (auto at = std::lower_bound(plan.changed_offsets.begin(),
                                  plan.changed_offsets.end(), start);
       at != plan.changed_offsets.end() && *at < end; ++at)
    if (edited_byte(plan, image, *at) != read_rom_byte_at(image.file, *at))
      return *at;
  return -1;
}

// No block packed again crosses the bytes another holds; false with
// `error` naming both.
bool check_blocks_apart(const std::vector<block_place> &places,
                        const catalogue &entries, std::string &error) {
  for (const block_place &written : places)
    for (const block_place &other : places)
      if (written.change != nullptr && other.number != written.number &&
          written.start < other.end && other.start < written.end) {
        error = overlap(block_name(entries, written.number) +
                            as_written(*written.change),
                        entries, other, std::max(written.start, other.start));
        return false;
      }
  return true;
}

// Of the bytes each block holds once the import is done, none that a
// block packed again writes is set by an edit of a palette or of a sprite
// outside blocks, and none of a block kept as it is changes (an edit that
// keeps the bytes it shares with one as they are does no harm); false
// with `error` naming both. `plan.changed_offsets` is sorted.
bool check_block_places(const import_plan &plan, const rom_view &image,
                        const catalogue &entries, const claimed_bytes &claimed,
                        std::string &error) {
  const std::vector<block_place> places = block_places(entries, plan);
  if (!check_blocks_apart(places, entries, error) ||
      !check_pointers_apart(plan, image, entries, claimed, places, error))
    return false;
  for (const block_place &place : places) {
    if (place.change != nullptr) {
      if (const claim *edit = claimed.first_within(place.start, place.end)) {
        error = overlap(claim_name(*edit), entries, place,
                        std::max(edit->start, place.start));
        return false;
      }
    } else if (const long at =
                   first_changed(plan, image, place.start, place.end);
               at >= 0) {
      error = overlap(changed_by(at, plan, image, entries, claimed), entries,
                      place, at);
      return false;
    }
  }
  return true;
}

// Pictures a task of the import's work.
constexpr std::size_t pictures_a_task = 4;

} // namespace

bool plan_import(const std::vector<uint8_t> &image, const image_layout &layout,
                 const import_request &request, int jobs, import_plan &plan,
                 std::string &error) {
  plan = import_plan{};
  plan.edited = image;
  // The image as its stream reads it: one stream for the changes made on
  // this thread, and a pool of them for the pictures mapped on others.
  const memory_rom_view original(image.data(), layout),
      mapping(image.data(), layout);
  rom_stream_pool streams(mapping.view().file);
  const auto refuse = [&](const std::string &why) {
    error = why;
    plan = import_plan{};
    return false;
  };

  // Palettes first: the sprites are matched against what they set.
  const catalogue &entries = request.entries;
  const std::vector<int> widths = palette_widths(entries);
  std::vector<wide_colour_words> image_palettes, set_palettes;
  for (int p = 0; p < entries.palette_count(); ++p)
    image_palettes.push_back(
        read_colour_words_at(original.view().file, entries.palette_offset(p),
                             widths[static_cast<std::size_t>(p)]));
  set_palettes = image_palettes;
  claimed_bytes claimed; // every edit's bytes: palettes', then pictures'
  if (!request.palettes_dir.empty()) {
    std::map<int, palette_files> found;
    std::string why;
    if (!read_palette_dir(request.palettes_dir, widths, found, why))
      return refuse(why);
    for (auto &[number, files] : found) {
      const std::size_t p = static_cast<std::size_t>(number);
      warn_about_entry_0(files, plan.warnings);
      if (!choose_palette_file(files, image_palettes[p], why))
        return refuse(why);
      // A file that changes nothing holds no bytes, as an unchanged
      // picture holds none.
      if (!changes_palette(files.colours, image_palettes[p], files.count))
        continue;
      const claim edit = palette_claim(
          original.view(), entries.palette_offset(number), number, files);
      if (!claimed.agree(edit, why) ||
          !apply_palette(plan, original.view(), edit, files, image_palettes[p],
                         why))
        return refuse(why);
      for (int i = 1; i < files.count; ++i)
        set_palettes[p][static_cast<std::size_t>(i)] =
            round_colour(files.colours[i]);
    }
  }

  std::vector<std::string> names;
  std::string why;
  if (!list_names(request.sprites_dir, names, why))
    return refuse(why);
  std::map<int, std::string> seen; // names differing only in case
  for (const std::string &name : names) {
    const int number = parse_sprite_file_name(name);
    if (number < 0 && has_extension(name, ".png"))
      plan.warnings.push_back(join_path(request.sprites_dir, name) +
                              ": ignored: a sprite's picture is named "
                              "NNNN.png, its number in four digits");
    if (number < 0)
      continue;
    const auto [first, fresh] =
        seen.emplace(number, join_path(request.sprites_dir, name));
    if (!fresh)
      return refuse(first->second + " and " +
                    join_path(request.sprites_dir, name) + " are both sprite " +
                    std::to_string(number) + "; keep one of them");
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string &name) {
                               return !is_sprite_file_name(name);
                             }),
              names.end());
  // Each picture is read and mapped on its own, on any thread; the
  // changes are applied here in number order, the first problem in that
  // order refusing the import.
  const picture_entries pictures(request.entries);
  edited_blocks blocks;
  std::size_t failed = names.size();
  std::string failure;
  const std::size_t taken = run_in_order(
      jobs, names.size(), pictures_a_task,
      [&](std::size_t i) {
        return map_sprite_file(streams, request, pictures, names[i],
                               set_palettes);
      },
      [&](std::size_t i, mapped_sprite &mapped) {
        if (mapped.error.empty() && !mapped.unchanged &&
            mapped.entry->in_block()) {
          if (apply_block_sprite(plan, entries, blocks, mapped))
            return true;
          failed = i;
          failure = std::move(mapped.error);
          return false;
        }
        if (!mapped.error.empty() ||
            (!mapped.unchanged &&
             (!claim_sprite(claimed, mapped, mapped.entry->rom_offset) ||
              !apply_sprite(plan, original.view(), mapped)))) {
          failed = i;
          failure = std::move(mapped.error);
          return false;
        }
        return true;
      });
  if (taken != names.size() || failed != names.size())
    return refuse(failure);
  if (!repack_blocks(plan, original.view(), request, blocks, why))
    return refuse(why);
  std::sort(plan.changed_offsets.begin(), plan.changed_offsets.end());
  if (!check_block_places(plan, original.view(), entries, claimed, why))
    return refuse(why);
  return true;
}

std::vector<std::string> list_import_inputs(const import_request &request) {
  std::vector<std::string> paths, names;
  std::string ignored;
  if (list_names(request.sprites_dir, names, ignored))
    for (const std::string &name : names)
      if (is_sprite_file_name(name))
        paths.push_back(join_path(request.sprites_dir, name));
  names.clear();
  if (!request.palettes_dir.empty() &&
      list_names(request.palettes_dir, names, ignored))
    for (const std::string &name : names)
      if (is_palette_file_name(name))
        paths.push_back(join_path(request.palettes_dir, name));
  return paths;
}

} // namespace tilepeek
