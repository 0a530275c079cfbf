// Internal to the import engine (edit/import_*.cpp), behind plan_import
// and list_import_inputs of edit/import_plan.h: what its pieces share.
// The directories and palette files read (import_files.cpp), the plan's
// bytes changed (import_plan.cpp), palette edits (import_palettes.cpp),
// sprite pictures mapped and applied (import_sprites.cpp), sprites in
// packed blocks and the blocks packed again (import_blocks.cpp), and the
// check that edits, blocks and rewritten pointers stay apart
// (import_overlaps.cpp); the edits' bytes are in edit/import_claims.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "edit/import_claims.h"
#include "edit/import_plan.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"

namespace tilepeek::import_detail {

// The directories and palette files (import_files.cpp).

std::string join_path(const std::string &dir, const std::string &name);

// The names in `dir`, or false with `error` set.
bool list_names(const std::string &dir, std::vector<std::string> &names,
                std::string &error);

// The sprite pictures' names in `dir`, NNNN.png, into `names`, each
// other PNG a line in `warnings`; false with `error` set where `dir`
// cannot be read or two names differ only in case.
bool sprite_file_names(const std::string &dir, std::vector<std::string> &names,
                       std::vector<std::string> &warnings, std::string &error);

// One palette's file or files, read and checked, of as many colours as
// the widest format using it has (palette_widths): 16 for 4bpp.
struct palette_files {
  std::string gpl, pal; // paths, empty when absent
  int count = palette_colours;
  wide_rgb_palette gpl_colours, pal_colours;
  wide_rgb_palette colours; // what is written: the file that was chosen
  std::string read_from;    // that file, or both when they agree
};

// Whether `colours` change any of entries 1..count-1 of `words`.
bool changes_palette(const wide_rgb_palette &colours,
                     const wide_colour_words &words, int count);

// A line in `warnings` for each of `files` whose entry 0 is not black, as
// export writes it (colour 0 is shown black or transparent, whatever the
// image's word): entry 0 is never written, so that edit is not taken.
void warn_about_entry_0(const palette_files &files,
                        std::vector<std::string> &warnings);

// Chooses what `files` set for a palette that is `words` in the image. A
// lone file is taken. Of two that agree, either; of two that disagree, the
// one that changes something, since export writes both and an editor
// changes one (GIMP the .gpl); two that both change the palette, and
// differently, are refused.
bool choose_palette_file(palette_files &files, const wide_colour_words &words,
                         std::string &error);

// Reads every palette file in `dir` into `found`, by palette number of a
// table of `count`; both files of one palette may be there, for
// choose_palette_file.
bool read_palette_dir(const std::string &dir, const std::vector<int> &widths,
                      std::map<int, palette_files> &found, std::string &error);

// The plan's bytes (import_plan.cpp).

// The byte at catalogue offset `offset` of `image` as edited so far: the
// edited byte where the file holds it, and elsewhere what the image's
// stream reads there, which no change reaches.
uint8_t edited_byte(const import_plan &plan, const rom_view &image,
                    long offset);

// Records in `plan` that the byte at catalogue offset `offset` becomes
// `value`, if it differs; false if it differs but the file does not hold
// it.
bool change_byte(import_plan &plan, const rom_view &image, long offset,
                 uint8_t value, bool &changed);

// Palette edits (import_palettes.cpp).

// Reads the palette files of `request` and writes what they change into
// `plan`, each edit's bytes into `claimed`; `set_palettes` becomes every
// palette of the catalogue as the files set it. False with `error` set
// for the first file refused.
bool apply_palette_files(import_plan &plan, const rom_view &image,
                         const import_request &request, claimed_bytes &claimed,
                         std::vector<wide_colour_words> &set_palettes,
                         std::string &error);

// Sprite pictures (import_sprites.cpp).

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
  explicit picture_entries(const catalogue &entries);
  // The entry for picture `number`, or nullptr with `error` set.
  const sprite_entry *find(int number, int &index, std::string &error) const;

private:
  static constexpr int several = -2;
  const catalogue &entries_;
  bool by_file_ = false;
  std::map<int, int> named_; // picture number -> index, or several
};

mapped_sprite
map_sprite_file(rom_stream_pool &streams, const import_request &request,
                const picture_entries &pictures, const std::string &name,
                const std::vector<wide_colour_words> &set_palettes);

// Changes the bytes of `mapped` that differ; false with mapped.error set
// when one lies past the end of the image or before its start.
bool apply_sprite(import_plan &plan, const rom_view &image,
                  mapped_sprite &mapped);

// Claims the bytes of `mapped`'s rows of tiles, each row where it lies
// from `first`: its catalogue offset, or for a sprite in a packed block its
// offset in the block's unpacked bytes, which `counted` names. False with
// mapped.error set when an edit taken before disagrees.
bool claim_sprite(claimed_bytes &claimed, mapped_sprite &mapped, long first,
                  const std::string &counted = "catalogue offset");

// Sprites in packed blocks, and the blocks packed again (import_blocks.cpp).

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
                        edited_blocks &blocks, mapped_sprite &mapped);

// Packs each edited block again and writes it, in place or moved with
// its pointers rewritten; false with `error` set where one has no room.
bool repack_blocks(import_plan &plan, const rom_view &image,
                   const import_request &request, const edited_blocks &blocks,
                   std::string &error);

// Edits, blocks and pointers apart (import_overlaps.cpp).

// Of the bytes each block holds once the import is done, none that a
// block packed again writes is set by an edit of a palette or of a sprite
// outside blocks, and none of a block kept as it is changes (an edit that
// keeps the bytes it shares with one as they are does no harm); false
// with `error` naming both. `plan.changed_offsets` is sorted.
bool check_block_places(const import_plan &plan, const rom_view &image,
                        const catalogue &entries, const claimed_bytes &claimed,
                        std::string &error);

} // namespace tilepeek::import_detail
