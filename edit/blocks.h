// The packed blocks a catalogue lists, found in an image and unpacked, so
// that the sprites in them read as any other: the loader does it for the
// viewer and the tools alike.
#pragma once

#include <cstddef>
#include <string>

#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/rom_file.h"

namespace tilepeek {

// The most packed bytes a block is read from: a block that unpacks to
// unpacked_limit bytes all as literals, a two-byte header for each 1024,
// and its end marker.
constexpr std::size_t largest_packed_block =
    unpacked_limit + 2 * (unpacked_limit / 1024) + 1;

// The catalogue offset `block` lies at in `image`: its rom_offset.
// Cannot fail.
long block_offset_in(const packed_block &block, const rom_view &image);

// `block` found in `image` (block_offset_in) and unpacked from the bytes
// the image holds from there (at most largest_packed_block): a block
// running past the image's end is cut short there. A failure's reason
// names the packed offset of the bad command: "at packed byte 0x0012:
// copy from 0x0120, beyond the 0x0100 bytes written". Running out of
// memory throws std::bad_alloc.
block_found find_block(const packed_block &block, const rom_view &image);

// Every block of `entries` found and unpacked (find_block), one a block
// into entries.found.
void find_blocks(const rom_view &image, catalogue &entries);

// "block 0 (lz2 at 0x0D8000)": a block as messages name it, with the
// place it was looked for.
std::string block_name(const catalogue &entries, int number);

} // namespace tilepeek
