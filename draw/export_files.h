// The files tilepeek-export writes, made in memory from an image: sprite
// PNGs, catalogue.json and the palette files. No directories, no names
// given; the tool checks, writes and reports them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "rom/catalogue.h"
#include "rom/rom_file.h"

namespace tilepeek {

// Sprite `number` (0..count-1) of `entries` in the image `rom_file` reads,
// cropped to its size, enlarged `scale` (1..8) times and encoded into `png` as
// a 4-bit indexed PNG in its full-range colours, colour 0 transparent. Each
// sprite is independent of the others, so sprites may be made on several
// threads, each with a stream of its own (rom_stream_pool). Returns false
// with `error` set ("cannot make NNNN.png: reason") on failure.
bool make_sprite_png(FILE *rom_file, int number, int scale,
                     std::vector<uint8_t> &png, std::string &error,
                     const catalogue &entries);

// catalogue.json for sprites `first`..`last` of `entries` exported at
// `scale` from an image laid out as `layout`: offsets in the file as it
// is; a palette off the ROM's slot grid has palette_slot -1.
std::string make_catalogue_json(const image_layout &layout, int first, int last,
                                int scale, const catalogue &entries);

// The palette files of every palette in `entries`' table (the built-in
// one: 0..5, the ones its sprites use): (file name, text), paletteN.gpl
// then paletteN.pal for each.
std::vector<std::pair<std::string, std::string>>
make_palette_files(const rom_view &rom, const catalogue &entries);

} // namespace tilepeek
