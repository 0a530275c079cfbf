// A catalogue for a made-up game: 7 sprites of odd sizes in a 64 KiB
// image, two sharing their bytes under two palettes, offsets written both
// ways, and a key the reader ignores.
#pragma once

constexpr const char other_game_catalogue[] = R"({
  "format": "tilepeek-catalogue", "version": 1, "name": "Seven Sprites",
  "palettes": ["0x8200", 33344],
  "sprites": [
    {"rom_offset": "0x1201", "width_tiles": 1, "height_tiles": 1, "palette": 0},
    {"rom_offset": 4770,     "width_tiles": 3, "height_tiles": 5, "palette": 1},
    {"rom_offset": "0x2000", "width_tiles": 8, "height_tiles": 10, "palette": 0},
    {"rom_offset": "0x4A07", "width_tiles": 7, "height_tiles": 2, "palette": 1},
    {"rom_offset": "0x5000", "width_tiles": 5, "height_tiles": 7, "palette": 0},
    {"rom_offset": "0x6000", "width_tiles": 2, "height_tiles": 9, "palette": 0},
    {"rom_offset": "0x6000", "width_tiles": 2, "height_tiles": 9, "palette": 1, "note": "ignored"}
  ]
})";

// The image it describes: 64 KiB behind a copier header.
constexpr unsigned long other_game_image_size = 0x10000 + 512;
