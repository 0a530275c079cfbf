// Edited sprite pictures and palettes turned back into the image's bytes:
// everything tilepeek-import checks and changes, in memory, before the
// tool writes a thing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/blocks.h"
#include "edit/sprite_mapping.h"
#include "files/png_input.h"
#include "rom/catalogue.h"
#include "rom/layout.h"
#include "rom/palette.h"

namespace tilepeek {

struct import_request {
  // Holds NNNN.png, N the catalogue number in four digits (more from
  // 10000); other names are ignored, a number past the catalogue is an
  // error. With an export's atlas (entries->files set), N is the number
  // of the picture an entry's "file" names, and a picture no entry names
  // is the error.
  std::string sprites_dir;
  // Empty: no palette files. Else holds paletteN.gpl and/or paletteN.pal,
  // N a number of the catalogue's palette table (0..5 for the built-in
  // one); other names are ignored, but paletteN with any other digits
  // (palette6.gpl, palette05.pal) is an error.
  std::string palettes_dir;
  // Where the sprites and palettes lie: the catalogue in use, its packed
  // blocks as found in the image.
  const catalogue &entries;
  // Where a block that no longer fits its room may go, in order.
  std::vector<free_range> free = {};
};

struct sprite_change {
  int number; // its picture's, NNNN: in an atlas, not its place in the list
  int pixels; // colour indices that differ from the image's
  int tiles;  // 8x8 tiles among them
};

// A packed block put back with edits to its sprites: how many, its packed
// length before and after, and where it went when it had to move (-1:
// in place) with the pointers rewritten to it.
struct block_change {
  int number = 0;
  int sprites = 0;
  std::size_t packed_before = 0, packed_after = 0;
  long moved_to = -1;
  int pointers = 0;
};

struct palette_change {
  int number;
  std::vector<int> entries; // 1..15 (to 255 for a palette of a wider format),
                            // ascending: whose 15-bit colour changed
  std::string read_from;    // the file read, or "A and B" when both agree
};

struct import_plan {
  std::vector<uint8_t> edited;          // the image's bytes with the changes
  std::vector<sprite_change> sprites;   // changed ones, in number order
  std::vector<palette_change> palettes; // changed ones, in number order
  std::vector<block_change> blocks;     // repacked ones, in number order
  std::vector<long> changed_offsets;    // catalogue offsets, ascending
  // Edits that are not taken, one line each naming the file: a PNG in the
  // sprites folder whose name is not NNNN.png, and a palette file whose
  // entry 0 is not black, as export writes it (entry 0 is never written).
  std::vector<std::string> warnings;
};

// Plans the import of `request` into `image`, the bytes of an image file
// laid out as `layout`. Bytes the file lacks read as its stream reads
// them (open_rom_memory), and cannot be changed. Palette files go first: each
// sets its palette's entries 1..15 (entry 0 is never written), keeping
// bit 15 of every word. Where a palette has both files and they disagree,
// the one that changes the image's palette is read (export writes both,
// an editor changes one); both changing it differently is refused. Then each
// sprite picture, in number order, is turned into colour indices
// (map_sprite_picture) and only the bytes that differ are changed. An
// edit (a palette file or picture that changes something) sets every byte
// of its entry, a palette's entries 1..15 and a sprite's tiles; two edits
// whose entries share bytes, sprites, palettes or one of each, must agree
// about every one of them, else the import is refused naming both files.
// A sprite in a packed block changes the block's unpacked bytes (as found
// in `request.entries`); each block so changed is packed again
// (pack_block) and written where it is if it fits its room (its packed
// length as found by default), else at the first of `request.free` with
// room that crosses no bank boundary, every pointer the catalogue lists
// for it rewritten to its new SNES address. A block with no room there
// is refused: "block 0 packs to 2101 bytes; it has 2048 (give --free to
// move it)", or with --free "..., and no --free range has room for it",
// or "..., and the catalogue lists no pointers to move it by".
// The bytes a block holds once the import is done are its own: its
// packed bytes as found where it is not packed again, where no byte may
// change (an edit that keeps the ones it shares as they are does no
// harm); else the bytes its repack writes, in place or moved, which no
// edit of a palette or of a sprite outside blocks may set and no other
// block's may cross. A block's room past them, and the bytes it moved
// from, are free to edit. Else the import is refused naming both:
// "palette 1 overlaps the packed bytes of block 0 (lz2 at 0x001000) from
// 0x001006; writing there would corrupt the block", "... overlaps block 1
// (lz5 at 0x002000) as moved to 0x00A000 from 0x00A002; the block would
// be written over it", "block 1's pointer 1 overlaps ...".
// Changed entries are reported against the image as it was, so two
// palettes at one offset edited alike are both reported. The
// pictures are read and mapped on up to `jobs` threads (1 or less: the
// calling thread alone) and applied in number order, so the plan is the
// same for every `jobs`. Returns false with `error` set to one line naming
// the file and the reason, for the first problem in that order; `plan` is
// then cleared. Throws std::bad_alloc when memory runs out (a stream over
// the image too), and rom_stream_pool::borrow's std::system_error when a
// stream cannot be had for another reason.
bool plan_import(const std::vector<uint8_t> &image, const image_layout &layout,
                 const import_request &request, int jobs, import_plan &plan,
                 std::string &error);

// The paths of every file plan_import would read for `request`, by its
// own name rules: NNNN.png in sprites_dir, paletteN.gpl and .pal in
// palettes_dir. A directory that cannot be listed gives none (plan_import
// reports it). Cannot fail.
std::vector<std::string> list_import_inputs(const import_request &request);

} // namespace tilepeek
