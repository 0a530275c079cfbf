// Sprite pictures read and mapped onto their sprites' bytes, and those
// bytes claimed and written where the sprite lies in the image.
#include "edit/import_detail.h"

#include "edit/image_info.h"
#include "edit/sprite_mapping.h"
#include "files/export_names.h"
#include "files/png_input.h"
#include "rom/tile_format.h"
#include "rom/tiles.h"

namespace tilepeek::import_detail {

// Maps each picture number to the position of the entry whose file name gives it. One non-empty
// name is enough to set by_file_, even if it does not parse as a picture name, and from then on
// numbers no longer count as positions.
picture_entries::picture_entries(const catalogue &entries) : entries_(entries) {
  for (std::size_t i = 0; i < entries.files.size(); ++i) {
    by_file_ = by_file_ || !entries.files[i].empty();
    const int number = parse_sprite_file_name(entries.files[i]);
    if (number < 0)
      continue;
    const auto [held, fresh] = named_.emplace(number, static_cast<int>(i));
    // A number met twice has no single sprite, so its position gives way to a marker: with
    // 0003.png at positions 3 and 7, named_[3] ends as `several` and find refuses it.
    if (!fresh)
      held->second = several;
  }
}

// Without file names `number` is itself the position. On failure the result is null with `error`
// set, and `index` may then be -1 or `several`, so it must not be used.
const sprite_entry *picture_entries::find(int number, int &index,
                                          std::string &error) const {
  index = number;
  if (by_file_) {
    const auto found = named_.find(number);
    index = found == named_.end() ? -1 : found->second;
  }
  // Tested ahead of the lookup because `several` is a marker and not a position.
  if (index == several) {
    error = "the catalogue names this file for more than one sprite";
    return nullptr;
  }
  const sprite_entry *entry = entries_.find(index);
  if (entry != nullptr)
    return entry;
  // The empty case has to be settled before begin() and rbegin() are dereferenced. The range gives
  // only the lowest and highest numbers, and there may be gaps between them.
  error = "no sprite " + std::to_string(number) + "; " +
          (!by_file_ ? "the catalogue's numbers are 0 to " +
                           std::to_string(entries_.count() - 1)
           : named_.empty()
               ? std::string("none of the catalogue's files is named NNNN.png")
               : "the catalogue's files are " +
                     sprite_file_name(named_.begin()->first) + " to " +
                     sprite_file_name(named_.rbegin()->first));
  return nullptr;
}

// Runs on any thread, so it leaves the plan and the claims alone and puts every outcome in the
// result: an error, `unchanged`, or the new bytes. plan_import then takes the results in number
// order.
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
  // A stream has one read position, so this thread keeps its own until both the sprite and its
  // palette are read.
  FILE *stream = streams.borrow();
  // Reads by `index`, since in an atlas the picture's number is not the sprite's place in the
  // list.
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
  // Returns with no bytes set, so the picture claims nothing and cannot clash with another edit of
  // the same bytes.
  if (indices == target.current) {
    mapped.unchanged = true;
    return mapped;
  }
  mapped.change.number = number;
  for (std::size_t p = 0; p < indices.size(); ++p)
    mapped.change.pixels += indices[p] != target.current[p];
  // Encodes the whole sprite, tiles left alone included, because the claim covers all its tiles.
  mapped.bytes = encode_sprite(indices, entry);
  return mapped;
}

// A failure can leave earlier tiles already written to the plan; plan_import clears the plan when
// it refuses.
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
    // Starts afresh for each tile because change_byte only sets it to true; several changed bytes
    // in a tile still add one to the count.
    bool changed = false;
    for (std::size_t b = 0; b < tile && fits; ++b) {
      const long at = entry.rom_offset + t.offset + static_cast<long>(b);
      // Fails only for a byte that would differ where the file holds none, so a sprite partly
      // outside the file passes if its missing bytes keep their values.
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

// Claims row by row, so the gaps of a strided sprite stay free for others. With 32-byte tiles, a
// width of 2 and a stride of 16, each claim is 64 bytes and the rows start 512 bytes apart, while
// in mapped.bytes they lie end to end.
bool claim_sprite(claimed_bytes &claimed, mapped_sprite &mapped, long first,
                  const std::string &counted) {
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

} // namespace tilepeek::import_detail
