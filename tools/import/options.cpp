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

const char help_intro[] =
    "Usage: tilepeek-import ROM SPRITES_DIR [OPTIONS]\n"
    "Puts edited sprites and palettes back into ROM, touching nothing else.\n"
    "\n"
    "SPRITES_DIR holds sprite PNGs named as 'tilepeek-export sprites' names\n"
    "them, 0000.png to 1143.png; any subset, each at the sprite's size or\n"
    "exactly 2 to 8 times it. Other files are ignored, a PNG of another\n"
    "name with a warning. An indexed PNG whose palette is the sprite's\n"
    "keeps its indices; any other PNG is mapped by colour (transparent\n"
    "pixels are colour 0). Palette entry 0 is never written: a change to it\n"
    "is named in a warning.\n"
    "Options:\n";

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

static_assert(whole_file_limit == std::size_t{64} << 20, "the help says so");

enum option_key {
  key_out = 'o',
  key_palettes = first_tool_key,
  key_ips,
  key_bps,
};

// clang-format off
const std::vector<tool_option> tool_options = {
    {"palettes", true, key_palettes, "--palettes DIR", "paletteN.gpl and/or paletteN.pal (N 0 to 5), as\n'tilepeek-export palettes' writes them; entries\n1-15 are written back"},
    {"out",      true, key_out,      "-o, --out OUT",  "the new image: ROM (with any --patch applied)\nand the edits, the same size"},
    {"ips",      true, key_ips,      "--ips OUT",      "an IPS patch from ROM as named (before any\n--patch) to the new image"},
    {"bps",      true, key_bps,      "--bps OUT",      "a BPS patch (format 1) from ROM as named\n(before any --patch) to the new image"},
    header_option,
    mapping_option,
    force_option,
    patch_option,
    jobs_option,
    catalogue_option,
};
// clang-format on

// The extension an output's kind takes, or refuses: patches by their own,
// in any case, and the image by none of the other formats' (a ROM image
// has no one extension: .smc, .sfc, .swc and more are all in use).
void check_output_name(output_kind kind, const std::string &path) {
  if (kind != output_kind::image) {
    const char *wanted = kind == output_kind::ips_patch ? ".ips" : ".bps";
    if (!has_extension(path, wanted))
      fail_usage(std::string("the ") + kind_name(kind) +
                 "'s name must end in " + wanted + ", not '" + path + "'");
    return;
  }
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

import_options read_options(int argc, char **argv, bool &answered) {
  const command_line parsed = parse_command_line(argc, argv, tool_options);
  import_options o;
  answered = answer_common_options(
      parsed, (help_intro + list_options(tool_options) + help_outro).c_str());
  if (answered)
    return o;
  std::string paths[3]; // image, IPS, BPS
  for (const auto &[id, value] : parsed.options) {
    // An empty value would read as the option not given and write nothing.
    if (value.empty() && (id == key_out || id == key_ips || id == key_bps ||
                          id == key_palettes || id == key_catalogue))
      fail_usage(std::string("option '") + option_shown(id) +
                 "' needs a non-empty " +
                 (id == key_palettes ? "directory" : "file") + " name");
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
    case key_header:
      o.header = parse_header_choice(value);
      break;
    case key_mapping:
      o.mapping = parse_mapping_choice(value);
      break;
    case key_patch:
      add_patch_option(o.patches, value);
      break;
    case key_force:
      o.force = true;
      break;
    case key_jobs:
      o.jobs = parse_jobs(value);
      break;
    case key_catalogue:
      o.catalogue_path = value;
      break;
    default:
      break;
    }
  }
  if (parsed.operands.size() != 2)
    fail_usage(parsed.operands.size() < 2 ? "missing operands"
                                          : "too many operands");
  o.rom_path = parsed.operands[0];
  o.sprites_dir = parsed.operands[1];
  for (int k = 0; k < 3; ++k)
    if (!paths[k].empty())
      o.named.emplace_back(static_cast<output_kind>(k), paths[k]);
  return o;
}

void check_output_names(const import_options &o) {
  const auto &named = o.named;
  for (const auto &[kind, path] : named)
    check_output_name(kind, path);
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
