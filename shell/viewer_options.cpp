// The viewer's option table and its command line read into options.
#include "shell/viewer_options.h"

#include <string>

#include "edit/image_source.h"
#include "options/option_text.h"

namespace tilepeek {

namespace {

enum option_key {
  key_help = 'h',
  key_version = 256,
  key_catalogue,
  key_patch,
  key_header,
  key_window,
  key_palette_file,
  key_mapping,
};

const char catalogue_manual[] =
    R"roff(show the sprites and palettes of the catalogue file \fIFILE\fR, or of the
.I catalogue.json
that \fBtilepeek-export sprites\fR writes, instead of the built-in
catalogue. It may be given once. Paging follows its count: a catalogue of
fewer than 40 sprites is one page, its cells past the last sprite black
and without a number, and the last page starts 40 before its end. The
title names it, and the sprites shown ("sprites 0-6" for seven).
The format is described in
\fI/usr/share/doc/tilepeek/catalogue-format.md.gz\fR, its JSON Schema in
\fI/usr/share/doc/tilepeek/catalogue.schema.json\fR.)roff";

const char header_manual[] =
    R"roff(whether the image has the 512-byte copier header (default auto: told by
the size and the cartridge checksum pair, as in \fBtilepeek-export\fR(1)).
Where nothing tells, the image is read with the header, and one line on
standard error as the display opens names the file and the reason;
\fByes\fR or \fBno\fR silences it.)roff";

const char palette_file_manual[] =
    R"roff(the raw tile view's palettes after the catalogue's table: \fIFILE\fR is a
GIMP .gpl or JASC .pal file of 1 to 256 colours (as
\fBtilepeek\-export palettes\fR writes them; their 8-bit colours are shown
as the screen shows any colour), or a 512-byte dump of the console's
colour memory (CGRAM, as emulators save it: 256 words). Told by its
content, whatever its name. Its colours make palettes of 16 in order,
numbered after the table's: with a table of \fIT\fR palettes, palette
\fIT\fR is the file's first; a palette of more colours reads on, as one
of the table does. Read once at start-up.)roff";

const char mapping_manual[] =
    R"roff(how SNES addresses map to the image: \fBlorom\fR, \fBhirom\fR,
\fBexlorom\fR, \fBexhirom\fR or \fBnone\fR (default: the catalogue's
\fB"mapping"\fR, else the valid cartridge header's, as in
\fBtilepeek-export\fR(1)). The raw view's status line and the inspector
show the SNES address beside each offset under it.)roff";

} // namespace

const program_table &viewer_program() {
  // clang-format off
  static const program_table program{"tilepeek", {
      {.name = "catalogue", .id = key_catalogue, .value = "FILE",
       .help = "where the sprites and palettes lie: a\ncatalogue file, or the catalogue.json\n'tilepeek-export sprites' writes (default:\nthe built-in catalogue)",
       .completion = "json", .manual = catalogue_manual},
      {.name = "patch", .id = key_patch, .value = "FILE",
       .help = "apply the IPS or BPS patch FILE (.ips, .bps)\nin memory first; repeat it to apply several",
       .completion = "patch",
       .manual = "apply the IPS or BPS patch \\fIFILE\\fR (named \\fI.ips\\fR or \\fI.bps\\fR) to\n"
                 "the image in memory; repeat it to apply several, in order.",
       .repeats = true},
      {.name = "header", .id = key_header, .value = "auto|yes|no",
       .help = "whether rom.smc has the 512-byte copier\nheader (default auto: detected)",
       .completion = "auto|yes|no", .manual = header_manual},
      {.name = "mapping", .id = key_mapping, .value = "KIND",
       .help = "how SNES addresses map to the image: lorom,\nhirom, exlorom, exhirom or none (default:\nthe catalogue's \"mapping\", else the\ncartridge header's)",
       .completion = "lorom|hirom|exlorom|exhirom|none", .manual = mapping_manual},
      {.name = "palette-file", .id = key_palette_file, .value = "FILE",
       .help = "the raw view's palettes after the table's:\na GIMP .gpl or JASC .pal file, or a\n512-byte CGRAM dump (16 palettes of 16)",
       .completion = "palette", .manual = palette_file_manual},
      {.name = "window", .id = key_window,
       .help = "a 640x480 window instead of the full screen",
       .manual = "a 640\\(mu480 window instead of the full screen, for desktops where a mode\n"
                 "switch is unwelcome."},
      {.name = "help", .id = key_help, .help = "this help",
       .manual = "the options, then exit."},
      {.name = "version", .id = key_version, .help = "the version",
       .manual = "the version, then exit."},
  }, {{"rom.smc", "rom"}}, {}};
  // clang-format on
  return program;
}

std::string viewer_help() {
  return "Usage: tilepeek [OPTIONS] rom.smc\n"
         "Shows the sprites of the catalogue, 40 a page, read from rom.smc.\n"
         "Options:\n" +
         option_list(viewer_program().options) +
         "Live reload follows the image, the catalogue and every patch.\n";
}

namespace {

// Takes option `id`'s `value` into `o`; false with `error` for a value
// the viewer refuses.
bool take_value(int id, const std::string &value, viewer_options &o,
                std::string &error) {
  if (id == key_help || id == key_version || id == key_window) {
    (id == key_help ? o.help : id == key_version ? o.version : o.window) = true;
    return true;
  }
  if (value.empty()) {
    error = "an option needs a non-empty value";
    return false;
  }
  if (id == key_catalogue) {
    o.catalogue_path = value;
  } else if (id == key_palette_file) {
    o.palette_file = value;
  } else if (id == key_patch) {
    if (patch_format_named(value) == patch_format::none) {
      error =
          "--patch's file name must end in .ips or .bps, not '" + value + "'";
      return false;
    }
    o.patches.push_back(value);
  } else if (id == key_mapping) {
    o.mapping = mapping_named(value);
    if (!o.mapping) {
      error =
          "--mapping must be lorom, hirom, exlorom, exhirom or none, not '" +
          value + "'";
      return false;
    }
  } else if (!copier_header_named(value, o.header)) {
    error = header_word_refusal(value);
    return false;
  }
  return true;
}

} // namespace

bool parse_viewer_options(int argc, char **argv, viewer_options &options,
                          std::string &error) {
  options = viewer_options{};
  const parsed_command_line parsed =
      read_command_line(argc, argv, viewer_program());
  error = parsed.error;
  if (!error.empty())
    return false;
  for (const auto &[id, value] : parsed.options)
    if (!take_value(id, value, options, error))
      return false;
  if (!parsed.operands.empty())
    options.rom = parsed.operands[0];
  return true;
}

} // namespace tilepeek
