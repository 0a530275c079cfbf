// The names of the files tilepeek-export writes and tilepeek-import reads
// back, and the catalogue.json beside the sprites: written and parsed
// here only.
#pragma once

#include <string>
#include <vector>

namespace tilepeek {

constexpr const char catalogue_file_name[] = "catalogue.json";

// True when `path` ends in `extension` (".png"), ignoring case: how every
// name the tools read or write is told by its extension.
bool has_extension(const std::string &path, const std::string &extension);

// "NNNN.png": catalogue number `number` (0 or more) in four digits, or as
// many as it takes from 10000 on.
std::string sprite_file_name(int number);

// The number a sprite file name gives: four digits, or five to nine not
// led by 0, and ".png" in any case ("0042.png" and "0042.PNG" give 42,
// "12345.png" 12345; a number past the catalogue is still given, for the
// caller to refuse). -1 for any other name.
int parse_sprite_file_name(const std::string &name);

// "paletteN.gpl" (GIMP) or "paletteN.pal" (JASC) for palette `number`.
std::string palette_file_name(int number, bool gpl);

// A palette file name's digits: "palette", any digits, ".gpl" or ".pal"
// (the extension in any case), so that a wrong number can be named and refused.
// False for any other name; else `digits` and `gpl` (false: .pal) are set.
bool parse_palette_file_name(const std::string &name, std::string &digits,
                             bool &gpl);

// One sprite's row in catalogue.json; offsets in the file as it is, so
// that for an image without the copier header an entry in the header's
// place has one of -512 to -1 (the reader adds the header back).
struct catalogue_row {
  int number = 0;
  long rom_offset = 0;
  int width_tiles = 0, height_tiles = 0;
  const char *format = "4bpp"; // its tile format's name
  int stride_tiles = 0;
  int palette = 0, palette_slot = 0;
  long palette_offset = 0;
  std::string snes_address; // "$A2:8200"; "" for an offset with none
  // A sprite in a packed block: its block and its offset there, written
  // instead of rom_offset.
  int block = -1;
  long block_offset = 0;
};

// catalogue.json's text for `rows` exported at `scale` from an image that
// has (`copier_header`) the copier header or not; a row's snes_address,
// where it has one, after its rom_offset.
std::string format_catalogue_json(bool copier_header, int scale,
                                  const std::vector<catalogue_row> &rows);

} // namespace tilepeek
