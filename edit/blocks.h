// The packed blocks a catalogue lists, found in an image and unpacked, so
// that the sprites in them read as any other: the loader does it for the
// viewer and the tools alike.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/rom_file.h"

namespace tilepeek {

// The most packed bytes a block is read from: a block that unpacks to
// unpacked_limit bytes all as literals, a two-byte header for each 1024,
// and its end marker.
constexpr std::size_t largest_packed_block =
    unpacked_limit + 2 * (unpacked_limit / 1024) + 1;

// The SNES address pointer `p` of `block` holds in `image` (a long's three
// bytes, low first; a split's three; a short's two, in the bank of the
// block's rom_offset), and the catalogue offset it reads under the
// image's mapping, into `offset`. False with `why` set where its bytes
// lie outside the image, a short pointer's block has no address, or the
// address reads to no byte of the image ("$7E:8000 lies in no ROM under
// lorom").
bool pointer_target(const block_pointer &p, const packed_block &block,
                    const rom_view &image, long &offset, std::string &why);

// The catalogue offset `block` lies at in `image`: where its first
// pointer points, or without pointers its rom_offset. False with `why`
// ("pointer 0: ...") where the pointer points nowhere.
bool locate_block(const packed_block &block, const rom_view &image,
                  long &offset, std::string &why);

// `block` found in `image` (locate_block) and unpacked from the bytes
// the image holds from there (at most largest_packed_block): a block
// running past the image's end is cut short there. A failure's reason
// names the packed offset of the bad command: "at packed byte 0x0012:
// copy from 0x0120, beyond the 0x0100 bytes written". Running out of
// memory throws std::bad_alloc.
block_found find_block(const packed_block &block, const rom_view &image);

// Every block of `entries` found and unpacked (find_block), one a block
// into entries.found.
void find_blocks(const rom_view &image, catalogue &entries);

// The bytes a bank of `kind` holds, which a block the game reads through
// a 16-bit address may not cross: 32 KiB under lorom and exlorom, 64 KiB
// under hirom and exhirom; 0 under none.
long bank_bytes(mapping_kind kind);

// A range of catalogue offsets declared free: [start, end).
struct free_range {
  long start = 0, end = 0;
};

// The first place among `free`, in order, with room for `length` bytes
// that crosses no bank boundary of `layout`'s mapping (banks counted in
// the cartridge, after the copier header); -1 where none has room. The
// range it takes from is left starting past it, so that the next block
// goes elsewhere.
long take_free_place(std::vector<free_range> &free, long length,
                     const image_layout &layout);

// The catalogue offsets and values of the bytes pointer `p` holds when it
// points to SNES address `address` (a short one its low 16 bits).
std::vector<std::pair<long, uint8_t>> pointer_bytes(const block_pointer &p,
                                                    uint32_t address);

// "block 0 (lz2 at 0x0D8000)": block `number` as messages name it, with
// the place it was found at, if any.
std::string block_name(int number, const packed_block &block,
                       const block_found &found);
// The same for block `number` of `entries` as the loader found it.
std::string block_name(const catalogue &entries, int number);

} // namespace tilepeek
