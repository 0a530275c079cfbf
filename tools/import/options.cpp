// tilepeek-import's help and options, read and the outputs' names checked.
#include <string>
#include <utility>
#include <vector>

#include "files/export_names.h"
#include "files/output_files.h"
#include "rom/file_limit.h"
#include "tools/cli.h"
#include "tools/import/import.h"
#include "tools/rom_input.h"

namespace tilepeek::import_tool {

namespace {

// Turns the command line into an import_options and refuses outputs whose names contradict their
// kinds. One option table feeds both the parser, through import_program, and the list printed
// between the two help texts. read_options first lets --help and --version be answered, then walks
// the parsed options, gathering the output paths in slots that it finally lays out in output_kind
// order. check_output_names works on that finished list, so it runs after read_options and before
// anything is written. Faults found in either end in fail_usage.
const char help_intro[] =
    "Usage: tilepeek-import ROM SPRITES_DIR [OPTIONS]\n"
    "Puts edited sprites and palettes back into ROM, touching nothing else.\n"
    "\n"
    "SPRITES_DIR holds sprite PNGs named as 'tilepeek-export sprites' names\n"
    "them (0000.png to 1143.png for the built-in catalogue); any subset,\n"
    "each at the sprite's size or exactly 2 to 8 times it. Other files are\n"
    "ignored, a PNG of another name with a warning. An indexed PNG whose\n"
    "palette is the sprite's keeps its indices; any other PNG is mapped by\n"
    "colour (transparent pixels are colour 0). Palette entry 0 is never\n"
    "written: a change to it is named in a warning.\n"
    "Options:\n";

// Printed straight after the option list. Its 64 MiB is a limit the code enforces elsewhere, so
// the figure and whole_file_limit have to change together.
const char help_outro[] =
    "Without -o, --ips or --bps nothing is written: the report on standard\n"
    "output says what would change. A valid cartridge checksum pair is\n"
    "recomputed when anything changes. With --patch, the edits are laid\n"
    "over ROM with its patches applied in memory, and -o writes that image\n"
    "with the edits; --ips and --bps are always from ROM as named, as it is\n"
    "on disk, so they carry the applied patches too. Every input and output\n"
    "is checked before anything is written.\n"
    "ROM, every patch and every PNG are read whole, up to 64 MiB each.\n"
    "Exit status: 0 done, 1 bad content or a file that can't be read or\n"
    "written, 2 a bad command line.\n";

// Stops the build when whole_file_limit moves away from 67,108,864 bytes (64 times 2 to the 20th)
// while help_outro still says 64 MiB.
static_assert(whole_file_limit == std::size_t{64} << 20, "the help says so");

// The ids that tie a table entry to its case in read_options. The id of --out is the letter o
// itself, and the others count up from first_tool_key: key_palettes equals it, key_ips is one
// more, and key_free is three more. A new key goes at the end or shifts those after it, which is
// harmless as long as the names are used and not the numbers.
enum option_key {
  key_out = 'o',
  key_palettes = first_tool_key,
  key_ips,
  key_bps,
  key_free,
};

// A raw string, so roff's backslashes stand single here, while the ordinary strings in the table
// below must double them. Only the closing mark with roff in it ends the text, so quotes and
// parentheses need no escape, and each line break is part of the manual.
const char patch_manual[] =
    R"roff(apply the IPS or BPS patch \fIFILE\fR (named \fI.ips\fR or \fI.bps\fR) to
\fIROM\fR in memory first, and lay the edits over the result; \fB\-o\fR
writes the patched image with the edits. It may be repeated, up to 64
times (more is status 2): the patches apply in the order given, each to
the result of the one before. The PNGs
are compared with the patched image's sprites, so export them from it
(\fBtilepeek-export sprites\fR \fIROM\fR \fIDIR\fR \fB\-\-patch\fR
\fIFILE\fR). \fISPRITES_DIR\fR is still required; an empty directory
makes the patched image alone:
\fBtilepeek-import\fR \fIROM\fR \fIempty/\fR \fB\-\-patch\fR \fIhack.ips\fR
\fB\-o\fR \fIhack.smc\fR. A BPS for another image, a truncated, malformed
or empty patch, a missing one, or a patch that is also an output is
refused (status 1; a name not ending in .ips or .bps, status 2) before
anything is written. An IPS carries no checksum, so it cannot be checked
against \fIROM\fR; one that changes the image's size, or bytes past the
end of the catalogue, says so in its "patch:" line, with both sizes.
\fIROM\fR itself may not be a patch: one whose bytes begin as an IPS or BPS
patch is refused, pointing to \fB\-\-patch\fR.)roff";

const char catalogue_manual[] =
    R"roff(where the sprites and palettes lie, as for \fBtilepeek-export\fR: each
edited sprite is written at its offset in \fIFILE\fR, its PNGs named by
its numbers and its palette files by its palette table. The
\fIcatalogue.json\fR that \fBtilepeek-export sprites\fR writes beside its
PNGs lists the sprites of its \fB\-\-range\fR from 0; with it, each PNG
goes to the sprite whose "file" names it, a PNG no sprite names is refused
("no sprite 99; the catalogue's files are 0100.png to 0500.png"), and the
report and every message name the sprite by its PNG's number, the one it
was exported under. An edit, a PNG or palette file that changes
something, sets every byte of its sprite or of its palette's entries 1 to
15: where two edited entries share bytes, two sprites, two palettes (two
at one offset among them) or a palette lying inside a sprite, and the two
edits disagree about them, the import is refused, naming both files
("... disagree about the bytes palette 1 and sprite 0 share ..."); a
sprite that would write past the end of the image is refused too.
\fBtilepeek-export check\fR names every such overlap.
The format is described in
\fI/usr/share/doc/tilepeek/catalogue-format.md.gz\fR, its JSON Schema in
\fI/usr/share/doc/tilepeek/catalogue.schema.json\fR.)roff";

// clang-format off
const std::vector<tool_option> tool_options = with_common({
    {.name = "palettes", .id = key_palettes, .value = "DIR",
     .help = "paletteN.gpl and/or paletteN.pal, N a palette\nnumber of the catalogue's table, as\n'tilepeek-export palettes' writes them; entries\n1-15 are written back",
     .completion = "dir",
     .manual = "the palette files to read: \\fIpaletteN\\fR.gpl and/or \\fIpaletteN\\fR.pal,\n"
               "\\fIN\\fR a palette number of the catalogue's table, as\n"
               "\\fBtilepeek-export palettes\\fR writes them; their entries 1 to 15 are\n"
               "written back."},
    {.name = "out", .id = key_out, .value = "OUT",
     .help = "the new image: ROM (with any --patch applied)\nand the edits, the same size",
     .completion = "rom",
     .manual = "the new image: \\fIROM\\fR (with any \\fB\\-\\-patch\\fR applied) and\n"
               "the edits, the same size."},
    {.name = "ips", .id = key_ips, .value = "OUT",
     .help = "an IPS patch from ROM as named (before any\n--patch) to the new image",
     .completion = "ips",
     .manual = "an IPS patch that turns \\fIROM\\fR, as it is on disk, into the new image.\n"
               "Always from \\fIROM\\fR as named, never from the patched image, so with\n"
               "\\fB\\-\\-patch\\fR it carries the applied patches too: the one patch to share\n"
               "against the clean image."},
    {.name = "bps", .id = key_bps, .value = "OUT",
     .help = "a BPS patch (format 1) from ROM as named\n(before any --patch) to the new image",
     .completion = "bps",
     .manual = "a BPS patch (format 1) that does the same."},
    {.name = "free", .id = key_free, .value = "START-END",
     .help = "bytes from START up to END (not included) that a\npacked block which no longer fits its room may\nmove to, offsets as the catalogue counts them\nor SNES addresses; repeat it for more places",
     .completion = "number",
     .manual = "the bytes from \\fISTART\\fR up to \\fIEND\\fR (not included) are free: a\n"
               "packed block whose edits no longer fit its room may move there. Each is an\n"
               "offset as the catalogue counts them, in decimal or 0x hex, or an SNES\n"
               "address ($BB:AAAA). A block goes to the first range, in the order given,\n"
               "with room for it that crosses no bank boundary of the mapping (32 KiB\n"
               "under lorom and exlorom, 64 KiB under hirom and exhirom), and every\n"
               "pointer the catalogue lists for it is rewritten to its new SNES address.\n"
               "It may be repeated.",
     .repeats = true},
    described(header_option,
              "whether \\fIROM\\fR has the 512-byte copier header, told as in\n"
              "\\fBtilepeek-export\\fR(1), with the same warning where nothing tells."),
    described(mapping_option,
              "how the SNES addresses of \\fB\\-\\-catalogue\\fR's file map to \\fIROM\\fR:\n"
              "\\fBlorom\\fR, \\fBhirom\\fR, \\fBexlorom\\fR, \\fBexhirom\\fR or \\fBnone\\fR\n"
              "(default: the catalogue's \\fB\"mapping\"\\fR, else the cartridge header's, as\n"
              "in \\fBtilepeek-export\\fR(1))."),
    described(force_option,
              "replace existing outputs: regular files and symlinks (the link itself) only,\n"
              "never \\fIROM\\fR."),
    described(patch_option, patch_manual),
    described(jobs_option,
              "read and map the PNGs on \\fIN\\fR threads, 1 to 64 (default: the online\n"
              "CPUs, at most 8); they are applied in number order, so the outputs, the\n"
              "report and the first problem reported are the same for every \\fIN\\fR."),
    described(catalogue_option, catalogue_manual),
});
// clang-format on

// The extension an output's kind takes, or refuses: patches by their own,
// in any case, and the image by none of the other formats' (a ROM image
// has no one extension: .smc, .sfc, .swc and more are all in use).
void check_output_name(output_kind kind, const std::string &path) {
  // Anything here that is not an IPS patch is taken for a BPS patch, as in kind_name, so a new
  // output_kind needs its own extension in this choice.
  if (kind != output_kind::image) {
    const char *wanted = kind == output_kind::ips_patch ? ".ips" : ".bps";
    if (!has_extension(path, wanted))
      fail_usage(std::string("the ") + kind_name(kind) +
                 "'s name must end in " + wanted + ", not '" + path + "'");
    // A patch must not go on to the list below: that holds .ips and .bps, and would refuse it for
    // the very extension it has just been required to have.
    return;
  }
  // Each extension comes with the words the message uses, so -o hack.png gives "-o writes an
  // image, not a PNG picture: 'hack.png'". A name with an extension not listed, or with none,
  // passes.
  const std::pair<const char *, const char *> others[] = {
      {".ips", "an IPS patch"},   {".bps", "a BPS patch"},
      {".png", "a PNG picture"},  {".bmp", "a BMP picture"},
      {".gpl", "a GIMP palette"}, {".pal", "a JASC palette"}};
  for (const auto &[extension, what] : others)
    if (has_extension(path, extension))
      fail_usage(std::string("-o writes an image, not ") + what + ": '" + path +
                 "'");
}

// The option `id` as help names it, for messages.
const char *option_shown(int id) {
  // The default speaks for key_palettes alone. That holds because the one caller, the empty value
  // check in read_options, passes just the four ids above and key_palettes; an id added to that
  // check needs a case here, or its message would name --palettes.
  switch (id) {
  case key_out:
    return "-o";
  case key_ips:
    return "--ips";
  case key_bps:
    return "--bps";
  case key_catalogue:
    return "--catalogue";
  default:
    return "--palettes";
  }
}

} // namespace

// The table is built on the first call and the same object is returned from then on, so the
// reference stays valid. It copies tool_options, which is filled during start-up, so no
// initialiser of a global in another file should call this. The operands are listed in the order
// in which read_options takes them by position.
const program_table &import_program() {
  static const program_table program{"tilepeek-import",
                                     tool_options,
                                     {{"ROM", "rom"}, {"SPRITES_DIR", "dir"}},
                                     {}};
  return program;
}

// When `answered` comes back true the options returned are still the defaults, so the caller must
// test it before using them.
import_options read_options(int argc, char **argv, bool &answered) {
  const command_line parsed = parse_command_line(argc, argv, import_program());
  import_options o;
  // The help text is joined on each run, whether asked for or not. The joined string is a
  // temporary that lives until this statement ends, so the pointer from c_str() is good for the
  // call and must not be kept.
  answered = answer_common_options(
      parsed, (help_intro + list_options(tool_options) + help_outro).c_str());
  // Returning before the operands are counted lets --help stand alone, without ROM and
  // SPRITES_DIR.
  if (answered)
    return o;
  // The slot numbers are output_kind's values, which the last loop casts back, so the order of the
  // options on the command line has no effect on the order of the outputs.
  std::string paths[3]; // image, IPS, BPS
  for (const auto &[id, value] : parsed.options) {
    // An empty value would read as the option not given and write nothing.
    if (value.empty() && (id == key_out || id == key_ips || id == key_bps ||
                          id == key_palettes || id == key_catalogue))
      fail_usage(std::string("option '") + option_shown(id) +
                 "' needs a non-empty " +
                 (id == key_palettes ? "directory" : "file") + " name");
    // Settings shared with the export are stored through the shared_settings base of `o`. True
    // means the option has been dealt with, so the switch below sees only the rest.
    if (take_shared_option(id, value, o))
      continue;
    switch (id) {
    case key_out:
      paths[0] = value;
      break;
    case key_ips:
      paths[1] = value;
      break;
    case key_bps:
      paths[2] = value;
      break;
    case key_palettes:
      o.palettes = value;
      break;
    case key_catalogue:
      o.catalogue_path = value;
      break;
    case key_free:
      // Kept as text, because a range may be given in SNES addresses, which need the image's
      // layout; read_free_ranges reads it later. An empty value is left to that function too: it
      // holds no dash, so its start is -1 and it ends as a usage error.
      o.free.push_back(value);
      break;
    // An id without a case is passed over silently, so a new entry in tool_options has no effect
    // until it gets a case here or take_shared_option takes it.
    default:
      break;
    }
  }
  // Must come before the two operands are indexed below. Coming after the loop, it lets an empty
  // option value be reported ahead of a missing operand.
  if (parsed.operands.size() != 2)
    fail_usage(parsed.operands.size() < 2 ? "missing operands"
                                          : "too many operands");
  o.rom_path = parsed.operands[0];
  o.sprites_dir = parsed.operands[1];
  // An empty slot can mean "not given" because empty values were refused above. With --bps b.bps
  // -o a.smc, slots 0 and 2 are filled, and `named` becomes the image a.smc, then the BPS patch
  // b.bps. A further output_kind needs a larger array and a higher bound here.
  for (int k = 0; k < 3; ++k)
    if (!paths[k].empty())
      o.named.emplace_back(static_cast<output_kind>(k), paths[k]);
  return o;
}

// Looks at the names alone; whether an output is also a file being read is for check_output, which
// run calls once it has the identities of the inputs.
void check_output_names(const import_options &o) {
  const auto &named = o.named;
  for (const auto &[kind, path] : named)
    check_output_name(kind, path);
  // Takes each pair once: three outputs give 0 with 1, 0 with 2, and 1 with 2. Since
  // same_file_name may match two different spellings, the message adds the second spelling when it
  // differs from the first.
  for (std::size_t i = 0; i < named.size(); ++i)
    for (std::size_t j = i + 1; j < named.size(); ++j)
      if (same_file_name(named[i].second, named[j].second))
        fail_usage("the " + std::string(kind_name(named[i].first)) +
                   " and the " + kind_name(named[j].first) + " are both '" +
                   named[i].second + "'" +
                   (named[i].second == named[j].second
                        ? std::string()
                        : " (as '" + named[j].second + "')"));
}

} // namespace tilepeek::import_tool
