// The files tilepeek-export writes, made in memory from an image: sprite
// PNGs, catalogue.json and the palette files. No directories, no names
// given; the tool checks, writes and reports them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "rom/rom_file.h"

namespace tilepeek {

// Sprite `number` (0..1143) of the image `rom_file` reads, cropped to its
// size, enlarged `scale` (1..8) times and encoded into `png` as a 4-bit
// indexed PNG in its full-range colours, colour 0 transparent. Each
// sprite is independent of the others, so sprites may be made on several
// threads, each with a stream of its own (rom_stream_pool). Returns false
// with `error` set ("cannot make NNNN.png: reason") on failure.
bool make_sprite_png(FILE *rom_file, int number, int scale,
                     std::vector<uint8_t> &png, std::string &error);

// catalogue.json for sprites `first`..`last` exported at `scale` from an
// image laid out as `layout`: offsets in the file as it is.
std::string make_catalogue_json(const image_layout &layout, int first, int last,
                                int scale);

// The palette files of the palette numbers the catalogue uses (0..5):
// (file name, text), paletteN.gpl then paletteN.pal for each.
std::vector<std::pair<std::string, std::string>>
make_palette_files(const rom_view &rom);

} // namespace tilepeek
