// The export's table: every option with its help and man page paragraph,
// and every command with its operands and the options it takes. The one
// source of the parse, the help, the man page's SYNOPSIS and OPTIONS and
// the completion.
#include <vector>

#include "options/option_table.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/options.h"

namespace tilepeek::export_tool {

namespace {

// Holds the static data that describes the export program and turns it into one program_table. The
// long paragraphs are raw strings, so a roff escape takes one backslash here, where the ordinary
// strings in tool_options need two. described() joins them to shared options, and with_common()
// builds tool_options from the list. sub_commands() pairs each command with its keys, operands and
// function; export_program() copies names, operands and keys from those rows and adds the common
// options. Its first call reads tool_options, so that call belongs after static initialisation,
// not in another global's initialiser.
const char catalogue_manual[] =
    R"roff(where the sprites and palettes lie, a catalogue file or
the \fIcatalogue.json\fR that \fBsprites\fR writes, instead of the
built-in catalogue. Sprite numbers then run from 0 to its count less one,
and every output follows it: the sprites (named with four digits up to
9999, more beyond), the sheet, pages, the inspector, one pair of palette
files per palette of its table, info's coverage and diff. A catalogue that
cannot be read is refused in one line naming the file and the line and
column, or the sprite and key (status 1), before anything is written. See
\fI/usr/share/doc/tilepeek/catalogue-format.md.gz\fR for the format, and
\fI/usr/share/doc/tilepeek/catalogue.schema.json\fR for its JSON Schema
(docs/ in the source).)roff";

// The size rule comes first and looks at the length alone: 1,049,088 bytes is 32 banks of 32,768
// plus 512, so the header is taken as there without a look at the checksum. A file of 1,048,576
// bytes goes on to the checksum rule, where a pair such as 0x1234 and 0xEDCB counts because it
// adds up to 0xFFFF. With a copier header the same two places move up by 0x200, to 0x81DC and
// 0x101DC.
const char header_manual[] =
    R"roff(whether the image has the 512-byte copier header. \fBauto\fR (the default)
takes it as there for a size of 512 bytes more than a whole number of
32 KiB banks. Any other size is told by a valid cartridge checksum pair
(complement and checksum adding up to 0xFFFF): at file offset 0x7FDC or
0xFFDC the image lacks the header, 512 bytes later it has it; where both
places hold one, the pair whose checksum is the image's true sum wins.
Where nothing tells (or the sums tie), the image is read with the header,
and a warning names the file and the reason, once a run, after the
command's summary: "\fIROM\fR: its size fits an image without a copier
header, but no valid cartridge header says so; read as having one
(\-\-header no if not)". \fByes\fR or \fBno\fR, or \fB\-q\fR, silences
it. \fBrelocate\fR and \fBdiff\fR also warn when their two images are
read with different layouts.)roff";

// The order of the patches matters because each one sees the result of the one before. A BPS given
// after an IPS is therefore held to the size and CRC-32 of the image the IPS left, not of the file
// on disk, and swapping the two can turn a good run into a refusal. An IPS has nothing to compare,
// which is why a wrong one can lead to a warning but not to a checksum refusal.
const char patch_manual[] =
    R"roff(apply the IPS or BPS patch \fIFILE\fR to \fIROM\fR (for
\fBdiff\fR, to \fIOLD\fR; for \fBrelocate\fR, to \fIHACK\fR) in memory
first, as it is on disk, then read the patched image as the image;
nothing is written to \fIROM\fR or \fIFILE\fR.
It may be repeated, up to 64 times (more is status 2): the patches apply
in the order given, each to the result of the one before. An IPS costs
what its records write, a BPS the image's size (its CRC-32s cover the
whole). \fIFILE\fR must be named \fI.ips\fR or \fI.bps\fR
(in any case; status 2 otherwise), and its bytes must begin as that
format does. Every output is byte for byte what the same command writes
for the patched image saved to a file. A BPS whose source size or CRC-32
is not that of the image it is applied to, a truncated, malformed or empty
patch, a missing file, or a patch that is also an output, is refused
(status 1) before anything is written. An IPS patch carries no checksum
and cannot be checked against the image: one that changes the image's
size, or bytes past the end of the catalogue, is named in a warning after
the summary line, with both sizes ("warning: hack.ips grows the image from
1572864 bytes to 16777200 bytes; ...").)roff";

// The numbers are prose: nothing here hands 64 or 8 to the parser, so a change to the accepted
// range or the default has to be repeated in this paragraph by hand. The promise of equal messages
// binds the error order too: if sprites 7 and 12 both fail on 4 threads, 7 is reported even when
// 12 failed sooner.
const char jobs_manual[] = R"roff(the threads to work on, 1 to
64 (default: the online CPUs, at most 8). The files, the messages and the
exit status are the same for every \fIN\fR; where several sprites fail, the
first in catalogue order is the one reported. \fBsprites\fR makes, checks
and writes its files on \fIN\fR threads, but writes them on one with
\fB\-\-force\fR or where the file system lacks \fBO_TMPFILE\fR.)roff";

// Replacing a symlink leaves its target alone: with out.png pointing to art.png, out.png becomes a
// regular file and art.png keeps its bytes. The image is protected even under this option, and
// comparing names would not be enough for that, since a hard link is the same file under an
// unrelated name.
const char force_manual[] =
    R"roff(replace existing output files. Without it nothing existing is touched;
with it, \fBsprites\fR still keeps a file that already holds its bytes. Only
a regular file or a symlink is replaced, and a symlink itself, never what it
points to, as \fBmv\fR(1) does; a directory, device, FIFO or socket is
refused with its kind named. No output is ever the image, by its own name,
through a symlink or by a hard link.)roff";

// How much is read at an offset depends on the format: a 4bpp tile has 16 colours, so 16 colour
// words or 32 bytes, while 8bpp takes 256 words or 512 bytes. A wrong number is a usage error, yet
// it cannot be told while the command line is parsed, because the highest valid number depends on
// how many palettes the catalogue and the palette file hold.
const char palette_manual[] =
    R"roff(\fBgrey\fR, the grey ramp, the colour words from
\fIOFFSET\fR (written as \fBOFFSET\fR is, as many as the format has colours,
as \fBu\fR takes them in the viewer), or palette number \fIP\fR of the
table of the catalogue in use (0 to its count less one), then of
\fB\-\-palette\-file\fR, index 0 black, for every tile; \fBraw\fR's
default is \fBgrey\fR, \fBpage\fR's each sprite's own palette. Anything
else is refused with status 2, once the catalogue and the palette file are
read (an \fIOFFSET\fR past the image once it is open).)roff";

// With a catalogue table of 6 palettes, numbers 0 to 5 are the table's and a CGRAM dump adds 6 to
// 21; its 512 bytes are 16 palettes of 16 two-byte colour words. Take care when rewrapping this
// text: roff reads a line that starts with a dot as a request, so .gpl or .pal at the start of a
// line would vanish from the page.
const char palette_file_manual[] =
    R"roff(palettes after the catalogue's table, numbered on
from it (with a table of \fIT\fR palettes, \fB\-\-palette\fR \fIT\fR is
the file's first), as the viewer's \fB\-\-palette\-file\fR takes them: a
GIMP .gpl or JASC .pal file of 1 to 256 colours, or a 512-byte CGRAM dump
(16 palettes of 16), told by its content. A file that is none of these is
refused with status 1, naming it and the reason.)roff";

// The example address works out under lorom: bank 0xA2 without its mirror bit 0x80 is 0x22, times
// 0x8000 gives 0x110000, and the copier header's 0x200 makes 0x110200. The offsets shown thus
// count that header, while the header places such as 0x7FC0 are cartridge offsets and do not. The
// checksum pair lies 0x1C into the cartridge header, hence 0x7FDC in the --header text. A map mode
// of 0x31 reads as hirom from its low nibble 1, with FastROM from bit 4.
const char mapping_manual[] =
    R"roff(for every command: how SNES addresses map to the image, \fBlorom\fR,
\fBhirom\fR, \fBexlorom\fR, \fBexhirom\fR or \fBnone\fR, over the
catalogue's \fB"mapping"\fR, which is over the image's own: the map mode
of the cartridge header whose checksum pair is valid, at cartridge offset
0x7FC0, 0xFFC0, 0x407FC0 or 0x40FFC0 (of several, the one whose checksum
is the image's sum, then in the order 0x40FFC0, 0x407FC0, 0xFFC0,
0x7FC0); its low nibble 0 is lorom, 1 hirom, 2 exlorom, 5 exhirom, 3
(SA-1) lorom, any other none; bit 4 FastROM. No valid header is none.
Under a mapping, \fBinfo\fR names it and why, \fBcheck\fR,
\fBrelocate\fR's report and \fBraw\fR's summary give each offset's
address after it ("0x110200 ($A2:8000)"), the catalogues written and
\fIcatalogue.json\fR carry \fB"snes_address"\fR beside each
\fBrom_offset\fR, and an address (\fB$A2:8200\fR or \fB$A28200\fR, any
mirror or FastROM bank) is taken as \fBraw\fR's \fIOFFSET\fR and as a
catalogue's \fBrom_offset\fR or palette. One the mapping maps to no byte
of the image is refused, named (status 2 as \fIOFFSET\fR, 1 in a
catalogue); under none, so is every address. See
\fI/usr/share/doc/tilepeek/catalogue-format.md.gz\fR.)roff";

} // namespace

// clang-format off
const std::vector<tool_option> tool_options = with_common({
    described(header_option, header_manual),
    described(mapping_option, mapping_manual),
    described(force_option, force_manual),
    described(patch_option, patch_manual),
    described(jobs_option, jobs_manual),
    described(catalogue_option, catalogue_manual),
    {.name = "range", .id = key_range, .value = "A-B",
     .help = "catalogue numbers A to B, or just N (default:\nthe whole catalogue)",
     .completion = "number",
     .manual = "the catalogue numbers A to B, or N alone, each from 0 to the\n"
               "catalogue's last (1143 in the built-in one; default: all)."},
    {.name = "scale", .id = key_scale, .value = "N",
     .help = "enlarge N times, 1 to 8 (default 1)",
     .completion = "1|2|3|4|5|6|7|8",
     .manual = "enlarge by whole pixels, 1 to 8 (default 1)."},
    {.name = "columns", .id = key_columns, .value = "N",
     .help = "sprites a row, 1 to 64 (default 16)",
     .completion = "number",
     .manual = "the sheet's sprites a row, 1 to 64 (default 16)."},
    {.name = "background", .id = key_background, .value = "KIND",
     .help = "transparent (the default), black, magenta\nor checker",
     .completion = "transparent|black|magenta|checker",
     .manual = "what colour 0 shows, \\fBtransparent\\fR (the default),\n"
               "\\fBblack\\fR, \\fBmagenta\\fR or \\fBchecker\\fR (8-pixel squares)."},
    {.name = "width", .id = key_width, .value = "W",
     .help = "tiles a row, 1 to 80/Z (default 16)",
     .completion = "number",
     .manual = "tiles a row, 1 to 80/\\fIZ\\fR (80, 40, 26 or 20; default 16)."},
    {.name = "zoom", .id = key_zoom, .value = "Z",
     .help = "each pixel Z x Z, 1 to 4 (default 2)",
     .completion = "1|2|3|4",
     .manual = "each tile pixel as a square of \\fIZ\\fR\\(mu\\fIZ\\fR screen\n"
               "pixels, 1 to 4 (default 2)."},
    {.name = "palette", .id = key_palette, .value = "P",
     .help = "grey, at:OFFSET (the colour words from\nOFFSET) or a palette number of the catalogue's\ntable",
     .completion = "grey",
     .manual = palette_manual},
    {.name = "format", .id = key_format, .value = "F",
     .help = "the tiles' format: 2bpp, 3bpp, 4bpp (the\ndefault), 8bpp or mode7",
     .completion = "2bpp|3bpp|4bpp|8bpp|mode7",
     .manual = "the tiles' format, as \\fBt\\fR chooses it in the viewer:\n"
               "16, 24, 32 or 64 bytes a tile of 4, 8, 16 or 256 colours, and Mode 7's one\n"
               "byte a pixel (default 4bpp)."},
    {.name = "colours", .id = key_colours,
     .help = "the colour view: the bytes as colour words,\n16 a row",
     .manual = "the colour view, as Tab shows it in the viewer."},
    {.name = "palette-file", .id = key_palette_file, .value = "FILE",
     .help = "more palettes, numbered after the table's: a\nGIMP .gpl or JASC .pal file, or a 512-byte\nCGRAM dump (16 palettes of 16)",
     .completion = "palette",
     .manual = palette_file_manual},
    {.name = "compression", .id = key_compression, .value = "F",
     .help = "the block's format: lz1, lz2, lz5 or hal",
     .completion = "lz1|lz2|lz5|hal",
     .manual = "the block's format, \\fBlz1\\fR, \\fBlz2\\fR, \\fBlz5\\fR or \\fBhal\\fR (also\n"
               "\\fBlz19\\fR); \\fBunpack\\fR, \\fBpack\\fR and \\fBscan\\fR need it, and with it\n"
               "\\fBraw\\fR shows the block at \\fIOFFSET\\fR unpacked, from its first byte, as\n"
               "\\fBk\\fR and \\fBx\\fR do in the viewer (a block that does not unpack is\n"
               "refused with status 1, with the reason and the offset of the command at\n"
               "fault). lz1 and lz2 are Nintendo's (A Link to the Past, Super Mario\n"
               "World), their copy addresses low and high byte first; lz5 is Super\n"
               "Metroid's and Super Mario Kart's; hal is HAL Laboratory's (Kirby,\n"
               "EarthBound)."},
    {.name = "min", .id = key_min, .value = "BYTES",
     .help = "list blocks that unpack to at least BYTES,\n1 to 65536 (default 512)",
     .completion = "number",
     .manual = "list blocks that unpack to at least \\fIBYTES\\fR, 1 to\n65536 (default 512)."},
    {.name = "new-catalogue", .id = key_new_catalogue, .value = "FILE",
     .help = "where NEW's sprites and palettes lie, as a\nrelocate writes it for a hack (default: as\nfor OLD); compared with OLD's number by number",
     .completion = "json",
     .manual = "where \\fINEW\\fR's sprites and palettes lie, as\n"
               "\\fBrelocate\\fR writes it for a hack (default: \\fB\\-\\-catalogue\\fR's, or\n"
               "the built-in catalogue); read as \\fB\\-\\-catalogue\\fR is."},
});

// The commands: name, help, the options each takes beyond --help,
// --version and --quiet, its operands, whether it draws through the
// graphics library, and what runs it.
const std::vector<sub_command> &sub_commands() {
  // The keys of a command that reads an image through a catalogue. It is static so that the lambda
  // below can use it without a capture. unpack and scan list their keys themselves because they
  // leave out key_catalogue, and pack because it reads no image.
  static const std::vector<int> image = {key_header, key_mapping, key_catalogue,
                                         key_patch};
  const auto with = [](std::vector<int> own) {
    // The shared keys go in front of the command's own: with({key_force}) gives header, mapping,
    // catalogue, patch, force, and with({}) just the first four. The parameter is a copy, so image
    // stays as it is.
    own.insert(own.begin(), image.begin(), image.end());
    return own;
  };
  // One row for the commands that read a single image, so they show the same operand. diff and
  // relocate take two and write their own rows.
  static const operand_row rom = {"ROM", "rom"};
  // The bar belongs to the text of one operand, so page takes three operands, not four.
  static const operand_row picture = {"OUT.bmp|OUT.png", "picture"};
  // The fields are positional, so a new row must keep their order. diff alone goes on to a last
  // field, diff_wording; the other rows leave it at its default.
  static const std::vector<sub_command> commands = {
      {"sprites",  sprites_help,  with({key_force, key_jobs, key_range, key_scale}),                              {rom, {"OUTDIR", "dir"}}, false, export_sprites},
      {"sheet",    sheet_help,    with({key_force, key_jobs, key_range, key_scale, key_columns, key_background}), {rom, {"OUT.png", "png"}}, true, export_sheet},
      {"page",     page_help,     with({key_force, key_palette}),                                                 {rom, {"START", "number"}, picture}, true, export_page},
      {"inspect",  inspect_help,  with({key_force}),                                                              {rom, {"N", "number"}, picture}, true, export_inspect},
      {"raw",      raw_help,      with({key_force, key_width, key_zoom, key_palette, key_format, key_colours, key_palette_file, key_compression}),           {rom, {"OFFSET", "offset"}, picture}, true, export_raw},
      {"palettes", palettes_help, with({key_force}),                                                              {rom, {"OUTDIR", "dir"}}, false, export_palettes},
      {"info",     info_help,     with({}),                                                                       {rom}, false, print_info},
      {"diff",     diff_help,     with({key_new_catalogue, key_force, key_jobs, key_scale}),                      {{"OLD", "rom"}, {"NEW", "rom_or_patch"}, {"OUT.png", "png"}}, true, export_diff, diff_wording},
      {"catalogue", catalogue_help, with({key_force}),                                                           {rom, {"OUT.json|-", "json"}}, false, export_catalogue},
      {"check",    check_help,    with({}),                                                                       {rom}, false, export_check},
      {"relocate", relocate_help, with({key_force}),                                                              {{"CLEAN", "rom"}, {"HACK", "rom"}, {"OUT.json|-", "json"}}, false, export_relocate},
      {"unpack",   unpack_help,   {key_header, key_mapping, key_patch, key_force, key_compression},                         {rom, {"OFFSET", "offset"}, {"OUT.bin", "bin"}}, false, export_unpack},
      {"pack",     pack_help,     {key_force, key_compression},                                                   {{"IN.bin", "bin"}, {"OUT.bin", "bin"}}, false, export_pack},
      {"scan",     scan_help,     {key_header, key_mapping, key_patch, key_jobs, key_compression, key_min},                 {rom}, false, export_scan},
  };
  return commands;
}
// clang-format on

const program_table &export_program() {
  // The lambda runs once, on the first call; later calls return the same table.
  static const program_table program = [] {
    // The last braces leave the command list empty for the loop to fill.
    program_table p{
        "tilepeek-export", tool_options, {{"COMMAND", "command"}}, {}};
    for (const sub_command &c : sub_commands()) {
      std::vector<int> keys = c.keys;
      // The rows above leave out the common options, so their ids are added here, to a copy of the
      // keys. pack ends up with force, compression and then the common ids.
      for (const tool_option &o : common_options)
        keys.push_back(o.id);
      // Help text, the drawing flag and the function are not carried over; they are reached
      // through sub_commands().
      p.commands.push_back({c.name, c.operands, keys});
    }
    return p;
  }();
  return program;
}

} // namespace tilepeek::export_tool
