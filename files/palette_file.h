// Palette files: GIMP .gpl and JASC .pal, 16 entries each (or as many as
// a tile format has colours), as the export
// writes them and as an image editor may write them back; and any palette
// file a view takes its palettes from, a CGRAM dump among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "files/png_output.h"

namespace tilepeek {

// `colour` as "#rrggbb", lower-case hex, for messages and reports.
std::string format_hex_colour(const rgb_colour &colour);

// The .gpl text of palette number `number` (shown in the Name: line with
// its ROM slot `rom_slot`, left out when negative): the GIMP header, then one
// line per entry,
// "%3d %3d %3d\tIndex N", LF line ends. Cannot fail.
std::string format_gpl_palette(int number, int rom_slot,
                               const rgb_palette &colours);
// The same for the first `count` (1..256) entries of `colours`: a palette
// of a format of that many colours. With 16, the same text.
std::string format_gpl_palette(int number, int rom_slot,
                               const rgb_colour *colours, int count);

// The .pal text: "JASC-PAL", "0100", "16", then one "R G B" line per
// entry, CRLF line ends. Cannot fail.
std::string format_pal_palette(const rgb_palette &colours);
// The same for the first `count` (1..256) entries of `colours`, the count
// line saying how many.
std::string format_pal_palette(const rgb_colour *colours, int count);

// Reads a GIMP palette from `text` (untrusted): a first line "GIMP
// Palette", then optional "Name:" and "Columns:" lines before the first
// colour, "#" comments and blank lines anywhere, and exactly 16 colour
// lines of three decimal numbers 0..255, each optionally followed by
// blanks and a colour name. LF or CRLF line ends. Returns false with
// `error` set ("line 7: expected three numbers 0-255") on anything else;
// `colours` is then unspecified.
bool parse_gpl_palette(const std::string &text, rgb_palette &colours,
                       std::string &error);
// The same for a palette of exactly `count` (1..256) colours into
// colours[0..count-1]: a tile format's, as export palettes writes it.
bool parse_gpl_palette(const std::string &text, rgb_colour *colours, int count,
                       std::string &error);

// Reads a JASC palette from `text` (untrusted): "JASC-PAL", "0100", the
// count "16", then 16 lines of exactly three decimal numbers 0..255;
// blank lines may follow. LF or CRLF line ends. Returns false with `error`
// set as for parse_gpl_palette.
bool parse_pal_palette(const std::string &text, rgb_palette &colours,
                       std::string &error);
// The same for a palette of exactly `count` (1..256) colours, the count
// line saying so.
bool parse_pal_palette(const std::string &text, rgb_colour *colours, int count,
                       std::string &error);

constexpr int longest_palette_file = 256; // colours: all of CGRAM
constexpr std::size_t cgram_bytes = 512;  // 256 BGR555 words
constexpr std::size_t longest_palette_file_bytes = 1 << 16; // names and all

// The colours of a palette file a view takes palettes from, in the file's
// order. Its palettes are the runs of 16 from colour 0, the last perhaps
// shorter: palette j starts at colour 16j, and a view of more colours
// reads on from there, as a table palette is the words from its offset.
struct palette_file_colours {
  std::vector<rgb_colour> colours;
  int palette_count() const; // ceil(colours / 16)
};

// Reads `bytes` (untrusted) as a palette file, told by its content: a GIMP
// palette ("GIMP Palette" first) or a JASC one ("JASC-PAL" first), read as
// above but of 1 to 256 colours (a JASC count says how many); otherwise
// exactly 512 bytes of the console's colour memory, as emulators save it:
// 256 little-endian BGR555 words, bit 15 ignored, each colour as
// convert_colour_word gives it (0..248). Returns false with `error` set
// to one line on anything else; `out` is then unspecified.
bool parse_palette_file(const std::vector<uint8_t> &bytes,
                        palette_file_colours &out, std::string &error);

// Reads the regular file `path` (at most longest_palette_file_bytes) and
// parses it as parse_palette_file does. Returns false with `error` one
// line starting "PATH: "; `*facts` (if not null) as read_regular_file
// gives it.
bool read_palette_file(const std::string &path, palette_file_colours &out,
                       std::string &error, struct stat *facts = nullptr);

} // namespace tilepeek
