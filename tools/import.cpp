// tilepeek-import: edited sprite PNGs and palette files back into the
// image, as a new image and as IPS and BPS patches.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "edit/import_plan.h"
#include "files/ordered_jobs.h"
#include "files/output_set.h"
#include "files/printable.h"
#include "files/staged_file.h"
#include "files/whole_file.h"
#include "patch/bps.h"
#include "patch/ips.h"
#include "rom/checksum.h"
#include "rom/rom_file.h"
#include "tools/cli.h"
#include "tools/rom_input.h"

namespace tilepeek {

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
    force_option,
    patch_option,
    jobs_option,
    catalogue_option,
};
// clang-format on

std::string hex_word(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

std::string list_entries(const std::vector<int> &entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(entries[i]);
  return text;
}

// The outputs, in the order they are reported.
constexpr const char *named_kinds[] = {"image", "IPS patch", "BPS patch"};

struct import_options {
  std::string rom_path, sprites_dir, palettes;
  std::vector<std::pair<const char *, std::string>> named; // kind, path
  copier_header header = copier_header::detect;
  std::vector<std::string> patches; // --patch, in the order given
  std::string catalogue_path;       // --catalogue; "" for the built-in one
  bool force = false;
  int jobs = default_jobs();
};

// The extension an output's kind takes, or refuses: patches by their own,
// in any case, and the image by none of the other formats' (a ROM image
// has no one extension: .smc, .sfc, .swc and more are all in use).
void check_output_name(const char *kind, const std::string &path) {
  if (kind == named_kinds[1] || kind == named_kinds[2]) {
    const char *wanted = kind == named_kinds[1] ? ".ips" : ".bps";
    if (!has_extension(path, wanted))
      fail_usage(std::string("the ") + kind + "'s name must end in " + wanted +
                 ", not '" + path + "'");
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

// Every picture and palette file the import may read, so that no output
// replaces one. Names that cannot be read are left to the import to report.
std::vector<file_identity>
identify_import_inputs(const import_request &request) {
  std::vector<file_identity> found;
  for (const std::string &path : list_import_inputs(request)) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
      found.push_back({st.st_dev, st.st_ino});
  }
  return found;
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
      o.named.emplace_back(named_kinds[k], paths[k]);
  return o;
}

// No two outputs under one name, each named for its kind.
void check_output_names(const import_options &o) {
  const auto &named = o.named;
  for (const auto &[kind, path] : named)
    check_output_name(kind, path);
  for (std::size_t i = 0; i < named.size(); ++i)
    for (std::size_t j = i + 1; j < named.size(); ++j)
      if (same_file_name(named[i].second, named[j].second))
        fail_usage("the " + std::string(named[i].first) + " and the " +
                   named[j].first + " are both '" + named[i].second + "'" +
                   (named[i].second == named[j].second
                        ? std::string()
                        : " (as '" + named[j].second + "')"));
}

// The bytes of each output, in the order named: the image `after`, or a
// patch from `before` (ROM as named) to it.
std::vector<uint8_t> make_output(const char *kind, const std::string &path,
                                 const std::vector<uint8_t> &before,
                                 const std::vector<uint8_t> &after) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (kind == named_kinds[0])
    return after;
  if (kind == named_kinds[1]) {
    if (!make_ips_patch(before, after, bytes, error))
      fail("cannot make the IPS patch " + path + ": " + error);
  } else if (!make_bps_patch(before, after, bytes, error)) {
    fail("cannot make the BPS patch " + path + ": " + error);
  }
  return bytes;
}

// Each output is written in full before any takes its name, so that a
// full disk leaves none of them; a publish that still fails takes back
// the names already given and puts back the files they replaced, and so
// does `outputs` until it is complete.
void write_outputs(const import_options &o, const std::vector<uint8_t> &before,
                   const std::vector<uint8_t> &after, output_set &outputs) {
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto &[kind, path] : o.named)
    bytes.push_back(make_output(kind, path, before, after));
  std::string error;
  for (std::size_t i = 0; i < o.named.size(); ++i)
    if (!outputs.stage(o.named[i].second, bytes[i], error))
      fail("cannot write " + o.named[i].second + ": " + error);
  if (!outputs.publish_all(
          [&](staged_file &file, const std::string &path, std::string &why) {
            return output_published(file, path, o.force, why);
          },
          error))
    fail(error);
}

// What was done over `before` (ROM with its patches), after a line for
// each patch applied.
void report(const import_plan &plan, const std::vector<uint8_t> &before,
            const std::vector<applied_patch> &applied,
            const image_layout &layout, const catalogue &entries,
            const std::string &checksum_note) {
  for (const applied_patch &patch : applied)
    std::printf("patch: %s\n",
                describe_applied_patch(patch, layout, entries).c_str());
  int changed_bytes = 0;
  for (std::size_t i = 0; i < plan.edited.size(); ++i)
    changed_bytes += plan.edited[i] != before[i];
  if (plan.edited == before) {
    std::printf(applied.empty() ? "no changes\n"
                                : "no changes over the patched image\n");
    return;
  }
  for (const sprite_change &s : plan.sprites)
    std::printf("sprite %d: %d %s in %d %s\n", s.number, s.pixels,
                s.pixels == 1 ? "pixel" : "pixels", s.tiles,
                s.tiles == 1 ? "tile" : "tiles");
  for (const palette_change &p : plan.palettes)
    std::printf("palette %d: %s %s (read from %s)\n", p.number,
                p.entries.size() == 1 ? "entry" : "entries",
                list_entries(p.entries).c_str(),
                printable(p.read_from).c_str());
  std::printf("total: %d %s changed; %s\n", changed_bytes,
              changed_bytes == 1 ? "byte" : "bytes", checksum_note.c_str());
}

// The summary in the order the options name the outputs.
void summarise(const import_options &o) {
  if (o.named.empty())
    return;
  std::string summary = "wrote";
  for (std::size_t i = 0; i < o.named.size(); ++i)
    summary += std::string(i == 0                    ? " "
                           : i + 1 == o.named.size() ? " and "
                                                     : ", ") +
               "the " + o.named[i].first + " " + o.named[i].second;
  say(summary);
}

int run(int argc, char **argv) {
  bool answered = false;
  const import_options o = read_options(argc, argv, answered);
  if (answered)
    return 0;
  check_output_names(o);

  // Every check before anything is written: the image, the outputs, then
  // every PNG and palette file. No output may be any file read.
  // The edits go over ROM with its patches; the patches written are from
  // ROM itself.
  const image_file image = read_image_file(o.rom_path);
  refuse_patch_as_image(o.rom_path, image.bytes.data(), image.bytes.size(),
                        patch_given_as::rom);
  std::vector<file_identity> inputs;
  const catalogue entries = read_catalogue_option(o.catalogue_path, inputs);
  const import_request request{o.sprites_dir, o.palettes, &entries};
  const std::vector<file_identity> pictures = identify_import_inputs(request);
  inputs.insert(inputs.end(), pictures.begin(), pictures.end());
  inputs.push_back(image.identity);
  std::vector<uint8_t> patched = image.bytes;
  std::vector<applied_patch> applied;
  apply_patch_files(patched, o.patches, applied, inputs);
  for (const auto &[kind, path] : o.named)
    check_output(path, o.force, inputs);

  const image_layout layout =
      layout_of_bytes(patched.data(), patched.size(), o.header);
  warn_about_layout(o.rom_path, o.patches, layout);
  import_plan plan;
  std::string error;
  if (!plan_import(patched, layout, request, o.jobs, plan, error))
    fail(error);
  for (const std::string &warning : plan.warnings)
    say("warning: " + warning);
  const bool changed = plan.edited != patched;
  const checksum_refresh checksum =
      refresh_checksum(patched, plan.edited, layout.cartridge_start(), changed);
  const std::string checksum_note =
      checksum.found ? "checksum " + hex_word(checksum.before) + " -> " +
                           hex_word(checksum.after)
                     : "no cartridge checksum pair";

  // The outputs stand once the report is out: a report that cannot be
  // written (> /dev/full) is a failure, and a failure leaves no output.
  output_set outputs(stage_output);
  write_outputs(o, image.bytes, plan.edited, outputs);
  report(plan, patched, applied, layout, entries, checksum_note);
  std::string reason;
  if (!o.named.empty() && !standard_output_written(reason)) {
    outputs.take_back();
    fail("write error on standard output: " + reason +
         "; the outputs were taken back");
  }
  outputs.complete();
  summarise(o);
  return 0;
}

} // namespace

} // namespace tilepeek

using namespace tilepeek;

int main(int argc, char **argv) {
  return run_tool("tilepeek-import", [&] { return run(argc, argv); });
}
