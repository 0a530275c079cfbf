// tilepeek-export: the catalogue's sprites, sheets, pages and palettes as
// files, without a display.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "draw/bmp_output.h"
#include "draw/diff_picture.h"
#include "draw/export_files.h"
#include "draw/graphics.h"
#include "draw/inspector.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "draw/palette_choice.h"
#include "draw/raw_view.h"
#include "draw/screen_picture.h"
#include "draw/sprite_pictures.h"
#include "edit/catalogue_check.h"
#include "edit/compare.h"
#include "edit/image_info.h"
#include "edit/relocate.h"
#include "files/catalogue_file.h"
#include "files/export_names.h"
#include "files/ordered_jobs.h"
#include "files/palette_file.h"
#include "files/printable.h"
#include "files/staged_file.h"
#include "files/whole_file.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "tools/cli.h"
#include "tools/rom_input.h"

namespace tilepeek {

namespace {

enum option_key {
  key_range = first_tool_key,
  key_scale,
  key_columns,
  key_background,
  key_width,
  key_zoom,
  key_palette,
  key_new_catalogue,
};

// clang-format off
const std::vector<tool_option> tool_options = {
    header_option,
    force_option,
    patch_option,
    jobs_option,
    catalogue_option,
    {"range",      true, key_range,      "--range A-B",       "catalogue numbers A to B, or just N (default\n0-1143)"},
    {"scale",      true, key_scale,      "--scale N",         "enlarge N times, 1 to 8 (default 1)"},
    {"columns",    true, key_columns,    "--columns N",       "sprites a row, 1 to 64 (default 16)"},
    {"background", true, key_background, "--background KIND", "transparent (the default), black, magenta\nor checker"},
    {"width",      true, key_width,      "--width W",         "tiles a row, 1 to 80/Z (default 16)"},
    {"zoom",       true, key_zoom,       "--zoom Z",          "each pixel Z x Z, 1 to 4 (default 2)"},
    {"palette",    true, key_palette,    "--palette P",       "grey, or a palette number of the catalogue's\ntable"},
    {"new-catalogue", true, key_new_catalogue, "--new-catalogue FILE", "where NEW's sprites and palettes lie, as a\nrelocate writes it for a hack (default: as\nfor OLD); compared with OLD's number by number"},
};
// clang-format on

const char tool_intro[] =
    "Usage: tilepeek-export COMMAND ROM ... [OPTIONS]\n"
    "Writes the catalogue's sprites, pages and palettes as files.\n"
    "\n"
    "Commands:\n"
    "  sprites ROM OUTDIR   one indexed PNG per sprite, and catalogue.json\n"
    "  sheet ROM OUT.png    one labelled contact sheet\n"
    "  page ROM START OUT   the viewer's page at START as OUT.bmp or OUT.png\n"
    "  inspect ROM N OUT    the viewer's inspector for sprite N, .bmp or .png\n"
    "  raw ROM OFFSET OUT   the viewer's raw tile view from OFFSET, .bmp or "
    ".png\n"
    "  palettes ROM OUTDIR  the six palettes as GIMP .gpl and JASC .pal\n"
    "  info ROM             size, copier header, CRC-32, what the image holds\n"
    "  diff OLD NEW OUT.png what changed from OLD to NEW (an image, or an\n"
    "                       .ips or .bps patch to OLD), sprite by sprite\n"
    "  catalogue ROM OUT.json  the catalogue in use as a catalogue file\n"
    "  check ROM            what in the catalogue does not fit the image\n"
    "  relocate CLEAN HACK OUT.json  where HACK keeps CLEAN's sprites\n"
    "\n"
    "Options for every command:\n";

const char tool_outro[] =
    "Options may come before or after the operands; '--' ends them.\n"
    "Run 'tilepeek-export COMMAND --help' for a command's own options.\n"
    "Exit status: 0 done, 1 bad content or a file that can't be read or\n"
    "written, 2 a bad command line.\n";

const char sprites_help[] =
    "Usage: tilepeek-export sprites ROM OUTDIR [OPTIONS]\n"
    "Writes OUTDIR/NNNN.png for every catalogue sprite in A..B (default\n"
    "0-1143): cropped to the sprite, 16 colours with colour 0 transparent,\n"
    "enlarged N times (1 to 8). OUTDIR/catalogue.json, written last, says\n"
    "where each came from. OUTDIR is created if missing. A file already there\n"
    "that holds exactly what would be written is kept, so an interrupted\n"
    "run can simply be run again.\n";

const char sheet_help[] =
    "Usage: tilepeek-export sheet ROM OUT.png [OPTIONS]\n"
    "One RGBA PNG with every sprite of A..B in its own cell over its number;\n"
    "cells fit the largest sprite of the range, 1-pixel gutters. A sheet\n"
    "holds at most 64 megapixels (67108864 pixels); a larger one is refused.\n";

const char page_help[] =
    "Usage: tilepeek-export page ROM START OUT.bmp|OUT.png [OPTIONS]\n"
    "The page the viewer shows from START (0 to 1104), pixel for pixel as\n"
    "its screenshot: a .bmp through the same writer, or a .png. With\n"
    "--palette, every sprite in that palette (grey: the grey ramp), as p\n"
    "chooses it on the viewer's page.\n";

const char raw_help[] =
    "Usage: tilepeek-export raw ROM OFFSET OUT.bmp|OUT.png [OPTIONS]\n"
    "The viewer's raw tile view, pixel for pixel as its screenshot with the\n"
    "pointer off the tiles: the image from OFFSET (decimal or 0x hex, any\n"
    "byte, counted with the copier header as the catalogue counts) as\n"
    "4bpp tiles of 32 bytes, W a row, each pixel Z x Z, under the grey\n"
    "ramp (the default) or a palette of the catalogue's table; bytes past\n"
    "the image's end read as 0xFF.\n";

const char inspect_help[] =
    "Usage: tilepeek-export inspect ROM N OUT.bmp|OUT.png [OPTIONS]\n"
    "The viewer's sprite inspector for sprite N (0 to 1143), pixel for pixel\n"
    "as its screenshot: a .bmp through the same writer, or a .png.\n";

const char palettes_help[] =
    "Usage: tilepeek-export palettes ROM OUTDIR [OPTIONS]\n"
    "Writes paletteN.gpl and paletteN.pal for palette numbers 0 to 5, the\n"
    "ones the catalogue uses. Colours in full 8-bit range.\n";

const char diff_help[] =
    "Usage: tilepeek-export diff OLD NEW OUT.png [OPTIONS]\n"
    "Compares two images as the viewer shows them. NEW is a second image,\n"
    "or an IPS or BPS patch (.ips, .bps in any case) applied to OLD in\n"
    "memory. Prints a line for each sprite whose pixels changed, each\n"
    "palette whose colours changed, how many bytes changed outside every\n"
    "sprite and palette, and the totals, or \"no changes\". Sprites and\n"
    "palettes are compared by number, each where its image's catalogue puts\n"
    "it (--new-catalogue for NEW's, as after a relocate); both catalogues\n"
    "must have as many of each. OUT gets a row for each change: before,\n"
    "after, and after dimmed with the changed pixels or entries in magenta,\n"
    "enlarged N times (1 to 8). With no sprite or palette changed no file is\n"
    "written. --header applies to both images (auto: each detected on its\n"
    "own). A picture over 64 megapixels is left out with a warning; the\n"
    "report is printed in full, status 0. OLD, NEW and the image a patch\n"
    "makes are read whole, up to 64 MiB each.\n"
    "--patch changes OLD, never NEW; a patch given as NEW applies after\n"
    "those. So 'diff clean.smc hack.bps OUT.png' shows what the hack\n"
    "changes, and 'diff clean.smc fix.ips OUT.png --patch base.ips' what\n"
    "fix.ips changes over base.ips.\n"
    "An IPS patch that changes the image's size, or bytes past the\n"
    "catalogue, is named first in the report.\n";
static_assert(whole_file_limit == std::size_t{64} << 20, "the help says so");

// diff has no ROM operand: its help words the shared options for OLD and
// NEW.
// clang-format off
const std::vector<option_wording> diff_wording = {
    {key_header, "whether OLD and NEW have the 512-byte copier\nheader (default auto: each detected on its own)"},
    {key_catalogue, "where OLD's sprites and palettes lie, and\nNEW's without --new-catalogue: a catalogue\nfile, or the catalogue.json 'sprites' writes\n(default: the built-in catalogue)"},
    {key_force,  "replace an existing OUT.png (a regular file\nor a symlink; never OLD or NEW)"},
    {key_patch,  "apply the IPS or BPS patch FILE (.ips, .bps)\nto OLD in memory first, never to NEW; repeat\nit to apply up to 64, each to the result of\nthe one before"},
};
// clang-format on
static_assert(largest_patch_count == 64, "diff's --patch help says so");

const char info_help[] =
    "Usage: tilepeek-export info ROM [OPTIONS]\n"
    "Prints the image's size, copier header, CRC-32 and\n"
    "how many sprites and palettes lie inside it. With --patch, of the\n"
    "patched image, and a line naming each patch.\n"
    "With --header auto, a size of whole 32 KiB banks and 512 bytes has\n"
    "the copier header; any other size is told by a valid cartridge\n"
    "checksum pair, at 0x7FDC or 0xFFDC without the header or 512 bytes\n"
    "later with it (where both hold one, the true sum's). Where nothing\n"
    "tells, the image is read with the header, and every command warns.\n";

const char catalogue_help[] =
    "Usage: tilepeek-export catalogue ROM OUT.json [OPTIONS]\n"
    "Writes the catalogue in use (the built-in one, or --catalogue's,\n"
    "normalised) as a catalogue file, with ROM's size and CRC-32 without\n"
    "the copier header. OUT.json '-' writes it to standard output.\n";

const char check_help[] =
    "Usage: tilepeek-export check ROM [OPTIONS]\n"
    "Reads every entry of the catalogue in use against ROM and prints a\n"
    "line for each problem: sprites or palettes past the end or across the\n"
    "copier header, each pair of sprites or of palettes that overlap\n"
    "without sharing their bytes exactly, each palette that overlaps a\n"
    "sprite, blank sprites (every byte one value), and a catalogue image\n"
    "size or CRC-32 that is not ROM's; past 100 overlaps of sprites, and of\n"
    "palettes, one line counts the rest. Then a summary. Exit status 0 when\n"
    "there are no problems, 1 otherwise.\n";

const char relocate_help[] =
    "Usage: tilepeek-export relocate CLEAN HACK OUT.json [OPTIONS]\n"
    "Finds where HACK keeps each sprite and palette of the catalogue as\n"
    "CLEAN holds them, comparing tiles 32 bytes at a time at any byte\n"
    "offset, and writes OUT.json, a catalogue for HACK, each sprite's class\n"
    "in its \"relocation\" key: unchanged, edited in place (at least half\n"
    "its tiles), moved, moved and edited, ambiguous (whole at several\n"
    "offsets: the nearest is taken), blank or missing (both kept where\n"
    "they were). Prints the count of each class, then a line for each\n"
    "sprite and palette not unchanged. --patch applies to HACK; --header\n"
    "to both. A report is no failure: status 0 even with missing sprites.\n";

struct sub_command;

struct options {
  std::vector<std::string> operands; // after the command's name
  catalogue entries;                 // --catalogue's, or the built-in one
  catalogue new_entries; // diff's NEW: --new-catalogue's, or entries
  std::vector<file_identity> inputs; // the catalogues' files
  int first = 0, last = -1;          // -1: the catalogue's last
  int scale = 1;
  int columns = 16;
  sheet_background background = sheet_background::transparent;
  int width = 16, zoom = 2;           // raw
  std::optional<std::string> palette; // --palette, as given
  copier_header header = copier_header::detect;
  std::vector<std::string> patches; // --patch, in the order given
  bool force = false;
  int jobs = default_jobs();
};

struct sub_command {
  const char *name;
  const char *help;      // what comes before its options
  std::vector<int> keys; // options it takes beyond help, version, quiet
  std::size_t operands;  // how many after the name
  bool draws;            // needs the graphics library (its font, bitmaps)
  void (*run)(const options &);
  std::vector<option_wording> wording = {}; // shared options' help, its own
};

const char *option_name(int id) {
  for (const tool_option &s : tool_options)
    if (s.id == id)
      return s.name;
  return "?";
}

// The options `keys` names, in the order declared.
std::vector<tool_option> options_of(const std::vector<int> &keys) {
  std::vector<tool_option> listed;
  for (const tool_option &s : tool_options)
    if (std::find(keys.begin(), keys.end(), s.id) != keys.end())
      listed.push_back(s);
  return listed;
}

// The help of the tool, or of `command`, its options listed from their
// declarations.
std::string help_for(const sub_command *command);

int parse_small(const std::string &text, int low, int high,
                const std::string &what) {
  return static_cast<int>(parse_decimal(text, static_cast<uint64_t>(low),
                                        static_cast<uint64_t>(high), what));
}

// A..B or a single number, each a number of the catalogue in use.
// Messages quote the whole value.
void parse_range(const std::string &v, options &o) {
  const std::size_t dash = v.find('-');
  const std::string what = "--range's numbers";
  const int top = o.entries.count() - 1;
  try {
    o.first = parse_small(v.substr(0, dash), 0, top, what);
    o.last = dash == std::string::npos
                 ? o.first
                 : parse_small(v.substr(dash + 1), 0, top, what);
  } catch (const tool_failure &) {
    fail_usage("--range must be A-B or N, whole numbers from 0 to " +
               std::to_string(top) + ", not '" + v + "'");
  }
  if (o.last < o.first)
    fail_usage("--range " + v + " ends before it starts");
}

// --palette's value: "grey" or a palette number of `table`; `absent`
// when the option was not given.
int parse_palette(const std::optional<std::string> &given,
                  const palette_table &table, int absent) {
  if (!given)
    return absent;
  const std::string &value = *given;
  if (value == "grey")
    return palette_grey;
  const int last = static_cast<int>(table.size()) - 1;
  try {
    return parse_small(value, 0, last, "--palette");
  } catch (const tool_failure &) {
    fail_usage("--palette must be grey or a palette number from 0 to " +
               std::to_string(last) + ", not '" + value + "'");
  }
}

// The usage error for an OFFSET that is no byte offset in decimal or 0x
// hex (a sign among them).
[[noreturn]] void refuse_offset(const std::string &text) {
  fail_usage("OFFSET must be a byte offset in decimal or 0x hex, not '" + text +
             "'");
}

// --palette's form, checked before any file is read: grey or a number,
// and with the built-in table its range too. A catalogue not yet read
// bounds the number once it is.
void check_palette_form(const std::string &value, const options &o,
                        bool catalogue_unread) {
  if (!catalogue_unread) {
    parse_palette(value, o.entries.palettes, 0);
    return;
  }
  if (value != "grey" &&
      (value.empty() ||
       value.find_first_not_of("0123456789") != std::string::npos))
    fail_usage("--palette must be grey or a palette number, not '" + value +
               "'");
}

// OFFSET: a byte offset in decimal or 0x hex, inside the image laid out
// as `layout`, counted as the catalogue counts: with the copier header; 0
// alone for an empty image, which the viewer's raw view shows at 0 too.
long parse_offset(const std::string &text, const image_layout &layout) {
  const bool hex =
      text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char *allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() ||
      digits.find_first_not_of(allowed) != std::string::npos ||
      digits.size() > 15)
    refuse_offset(text);
  const long offset = std::stol(digits, nullptr, hex ? 16 : 10);
  // The size shown is the file's; a headerless file's offsets end 512
  // bytes further on.
  const long end = layout.catalogue_size();
  if (offset >= std::max(end, 1L))
    fail_usage("OFFSET " + text + " is past the image's end (" +
               std::to_string(layout.file_size) + " bytes" +
               (layout.headerless
                    ? " without a copier header, which OFFSET counts: it "
                      "ends at "
                    : ", ") +
               format_raw_offset(end) + ")");
  return offset;
}

options read_options(const command_line &parsed, const sub_command &command) {
  options o;
  o.operands.assign(parsed.operands.begin() + 1, parsed.operands.end());
  std::string catalogue_path; // read before --range, which it bounds
  std::string new_catalogue_path;
  for (const auto &[id, value] : parsed.options)
    if ((id == key_catalogue || id == key_new_catalogue) && value.empty())
      fail_usage(std::string("option '--") + option_name(id) +
                 "' needs a non-empty file name");
    else if (id == key_catalogue)
      catalogue_path = value;
    else if (id == key_new_catalogue)
      new_catalogue_path = value;
  if (catalogue_path.empty())
    o.entries = builtin_catalogue();
  std::vector<std::string> ranges; // for a catalogue not yet read
  for (const auto &[id, value] : parsed.options) {
    if (id == key_quiet || id == key_help || id == key_version)
      continue;
    if (std::find(command.keys.begin(), command.keys.end(), id) ==
        command.keys.end())
      fail_usage(std::string("option '--") + option_name(id) + "' is not for " +
                 command.name);
    switch (id) {
    case key_force:
      o.force = true;
      break;
    case key_header:
      o.header = parse_header_choice(value);
      break;
    case key_patch:
      add_patch_option(o.patches, value);
      break;
    case key_jobs:
      o.jobs = parse_jobs(value);
      break;
    case key_range:
      if (catalogue_path.empty())
        parse_range(value, o);
      else
        ranges.push_back(value);
      break;
    case key_scale:
      o.scale = parse_small(value, 1, 8, "--scale");
      break;
    case key_columns:
      o.columns = parse_small(value, 1, 64, "--columns");
      break;
    case key_width:
      o.width = parse_small(value, 1, raw_widest_pixels, "--width");
      break;
    case key_zoom:
      o.zoom = parse_small(value, 1, raw_largest_zoom, "--zoom");
      break;
    case key_palette:
      o.palette = value;
      check_palette_form(value, o, !catalogue_path.empty());
      break;
    case key_background:
      o.background = parse_choice<sheet_background>(
          value, "--background",
          {{"transparent", sheet_background::transparent},
           {"black", sheet_background::black},
           {"magenta", sheet_background::magenta},
           {"checker", sheet_background::checker}});
      break;
    default:
      break;
    }
  }
  if (o.width > raw_widest(o.zoom))
    fail_usage("--width must be a whole number from 1 to " +
               std::to_string(raw_widest(o.zoom)) + " at zoom " +
               std::to_string(o.zoom) + ", not '" + std::to_string(o.width) +
               "'");
  if (o.operands.size() != command.operands)
    fail_usage(o.operands.size() < command.operands ? "missing operands"
                                                    : "too many operands");
  if (!catalogue_path.empty())
    o.entries = read_catalogue_option(catalogue_path, o.inputs);
  o.new_entries = new_catalogue_path.empty()
                      ? o.entries
                      : read_catalogue_option(new_catalogue_path, o.inputs);
  for (const std::string &range : ranges)
    parse_range(range, o);
  parse_palette(o.palette, o.entries.palettes, 0); // its range, now known
  if (o.last < 0)
    o.last = o.entries.count() - 1;
  return o;
}

// The files no output may land on: the image's, its patches', and the
// catalogue's.
std::vector<file_identity> inputs_of(const image_source &rom,
                                     const options &o) {
  std::vector<file_identity> inputs = rom.inputs;
  inputs.insert(inputs.end(), o.inputs.begin(), o.inputs.end());
  return inputs;
}

std::string as_directory(const std::string &dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// Says how many of sprites first..last lie partly or wholly outside.
void warn_about_missing_sprites(const image_source &rom, const options &o,
                                int first, int last) {
  const coverage_count c = count_sprite_coverage(
      rom.layout, first, std::min(last, o.entries.count() - 1), o.entries);
  const int outside = c.part + c.none;
  if (outside > 0)
    say("warning: " + std::to_string(outside) + " of the sprites lie partly " +
        "or wholly outside the image; the missing bytes read as colour 15");
}

// Says what nothing could check about the patches applied: an IPS that
// changes the image's size or bytes past the catalogue.
void warn_about_unchecked_patches(const image_source &rom, const options &o) {
  warn_about_unchecked_patches(rom.applied, rom.layout, o.entries);
}

// Sprites a task of the export's work: enough to share the pool's
// overhead, few enough to spread a short range over every thread.
constexpr std::size_t sprites_a_task = 8;

// The PNGs of sprites first..last, made on `jobs` threads, each with a
// stream of its own over the image; the first failure in number order
// ends the tool.
std::vector<std::vector<uint8_t>> make_sprite_pngs(const image_source &rom,
                                                   const options &o) {
  const std::size_t count = static_cast<std::size_t>(o.last - o.first + 1);
  std::vector<std::vector<uint8_t>> pngs(count);
  rom_stream_pool streams(rom.file);
  run_indices_in_order(
      o.jobs, count, sprites_a_task,
      [&](std::size_t k) {
        FILE *stream = nullptr;
        try {
          stream = streams.borrow(); // std::bad_alloc passes, to run_tool
        } catch (const std::system_error &e) {
          fail("cannot read " + o.operands[0] + ": " +
               std::strerror(e.code().value()));
        }
        std::string why;
        const bool made = make_sprite_png(stream, o.first + static_cast<int>(k),
                                          o.scale, pngs[k], why, o.entries);
        streams.give_back(stream);
        if (!made)
          fail(why);
      },
      [](std::size_t) { return true; });
  return pngs;
}

// Writes the PNG of sprite first + k as its file.
void write_sprite_file(const options &o, const std::string &dir,
                       const std::vector<uint8_t> &png, std::size_t k,
                       bool *unnamed = nullptr) {
  const std::string path =
      dir + "/" + sprite_file_name(o.first + static_cast<int>(k));
  staged_file file;
  std::string error;
  if (!stage_output(file, path, error))
    fail("cannot write " + path + ": " + error);
  if (unnamed != nullptr)
    *unnamed = file.unnamed();
  file.write(png.data(), png.size());
  if (!file.close(error))
    fail("cannot write " + path + ": " + error);
  publish_output(file, path, o.force);
}

// Each sprite file not kept, written on up to `jobs` threads; the first
// failure in number order ends the tool, every file published by then
// whole. Only files without a name are staged beside others: a named
// temporary, or the name --force renames from, lives a moment that the
// signal handler, run on another thread, would not know of. The first
// file says which kind this directory gives.
void write_sprite_files(const options &o, const std::string &dir,
                        const std::vector<std::vector<uint8_t>> &pngs,
                        const std::vector<bool> &keep) {
  const std::size_t first = static_cast<std::size_t>(
      std::find(keep.begin(), keep.end(), false) - keep.begin());
  if (first == pngs.size())
    return;
  bool unnamed = false;
  write_sprite_file(o, dir, pngs[first], first, &unnamed);
  const std::size_t rest = pngs.size() - first - 1;
  run_indices_in_order(
      o.force || !unnamed ? 1 : o.jobs, rest, sprites_a_task,
      [&](std::size_t r) {
        const std::size_t k = first + 1 + r;
        if (!keep[k])
          write_sprite_file(o, dir, pngs[k], k);
      },
      [](std::size_t) { return true; });
}

void export_sprites(const options &o) {
  const image_source rom(o.operands[0], o.header, o.patches);
  const std::string dir = o.operands[1];
  const std::string json_path = dir + "/" + catalogue_file_name;
  if (dir == "-" || dir.empty())
    check_output(dir, o.force, inputs_of(rom, o));
  make_output_directory(dir);

  // Every PNG is made before anything is written, so that a refused name
  // leaves the directory as it was.
  const std::vector<std::vector<uint8_t>> pngs = make_sprite_pngs(rom, o);
  // A file that already holds exactly these bytes is left as it is, with
  // --force too: that is what re-running an interrupted or finished export
  // finds, and what a re-export after an import mostly finds. A name that
  // nothing has needs no more looks: publishing links it, and a link that
  // finds the name taken meanwhile fails as check_output would.
  const auto keeps = [&](const std::string &path,
                         const std::vector<uint8_t> &bytes) {
    switch (look_at_output(path, bytes)) {
    case held_output::absent:
      return false;
    case held_output::same:
      return true;
    case held_output::other:
      break;
    }
    if (check_output_taken(path, inputs_of(rom, o)) && !o.force)
      fail(path + " exists and differs from what would be written; use "
                  "--force to replace it");
    return false;
  };
  std::vector<bool> keep(pngs.size(), false);
  std::vector<char> kept_one(pngs.size(), 0); // written apart on each thread
  run_indices_in_order(
      o.jobs, pngs.size(), sprites_a_task * 4,
      [&](std::size_t k) {
        kept_one[k] =
            keeps(dir + "/" + sprite_file_name(o.first + static_cast<int>(k)),
                  pngs[k]);
      },
      [&](std::size_t k) {
        keep[k] = kept_one[k] != 0;
        return true;
      });
  const int kept = static_cast<int>(std::count(keep.begin(), keep.end(), true));

  const std::string json =
      make_catalogue_json(rom.layout, o.first, o.last, o.scale, o.entries);
  const bool keep_json =
      keeps(json_path, std::vector<uint8_t>(json.begin(), json.end()));

  write_sprite_files(o, dir, pngs, keep);
  if (!keep_json)
    write_output_bytes(json_path, o.force, json);
  const int written = o.last - o.first + 1 - kept;
  if (written == 0 && keep_json)
    say(as_directory(dir) + " already holds these " + std::to_string(kept) +
        (kept == 1 ? " sprite" : " sprites") + " and catalogue.json");
  else
    say("wrote " + std::to_string(written) +
        (written == 1 ? " sprite" : " sprites") +
        (keep_json ? "" : " and catalogue.json") + " to " + as_directory(dir) +
        (kept > 0 ? "; kept " + std::to_string(kept) + " already there" : ""));
  warn_about_missing_sprites(rom, o, o.first, o.last);
  warn_about_unchecked_patches(rom, o);
}

// An output name that must end in one of `extensions` (any case); checked
// after check_output, which has named anything odd about the path.
void check_picture_name(const std::string &out,
                        std::initializer_list<const char *> extensions,
                        const char *what) {
  std::string listed;
  for (const char *e : extensions) {
    if (has_extension(out, e))
      return;
    listed += listed.empty() ? e : std::string(" or ") + e;
  }
  fail_usage(std::string(what) + "'s file name must end in " + listed +
             ", not '" + out + "'");
}

void export_sheet(const options &o) {
  const std::string out = o.operands[1];
  const image_source rom(o.operands[0], o.header, o.patches);
  check_output(out, o.force, inputs_of(rom, o),
               [&] { check_picture_name(out, {".png"}, "the sheet"); });

  const sheet_request request{o.first, o.last,       o.columns,
                              o.scale, o.background, &o.entries};
  int width = 0, height = 0;
  measure_sheet(request, width, height);
  if (static_cast<long long>(width) * height > sheet_pixel_limit)
    fail("the sheet would be " + std::to_string(width) + "x" +
         std::to_string(height) +
         " pixels, over the limit of 64 megapixels; use --range, --columns "
         "or --scale");
  const rgba_image sheet = compose_sheet(rom.file, request, o.jobs);
  if (sheet.pixels.empty()) // a stream over the image could not be had
    fail("cannot read " + o.operands[0] + ": " + std::strerror(errno));
  write_output(out, o.force, [&](staged_file &file, std::string &error) {
    return write_truecolour_png(file, sheet.width, sheet.height, 4,
                                sheet.pixels, o.jobs, error);
  });
  const int count = o.last - o.first + 1;
  say("wrote " + out + ": " + std::to_string(count) +
      (count == 1 ? " sprite, " : " sprites, ") + std::to_string(width) + "x" +
      std::to_string(height) + " pixels");
  warn_about_missing_sprites(rom, o, o.first, o.last);
  warn_about_unchecked_patches(rom, o);
}

// Writes the 640x480 screen `draw` makes as `out`: a .bmp by the viewer's
// screenshot writer, or a .png of the same pixels.
void write_screen(const std::string &out, bool force,
                  const screen_drawing &draw) {
  std::string error;
  if (has_extension(out, ".bmp")) {
    staged_file file;
    if (!stage_output(file, out, error) || !write_screen_bmp(file, draw, error))
      fail("cannot write " + out + ": " + error);
    publish_output(file, out, force);
    return;
  }
  const std::vector<uint8_t> rgb = render_screen_rgb(draw);
  if (rgb.empty())
    throw std::bad_alloc(); // told as every lack of memory is
  write_output(out, force, [&](staged_file &file, std::string &why) {
    return write_truecolour_png(file, screen_width, screen_height, 3, rgb, why);
  });
}

void export_page(const options &o) {
  const int start = parse_small(o.operands[1], 0,
                                last_page_start_of(o.entries.count()), "START");
  const std::string out = o.operands[2];
  const image_source rom(o.operands[0], o.header, o.patches);
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the page");
  });
  const palette_table &palettes = o.entries.palettes;
  const int palette = parse_palette(o.palette, palettes, palette_as_catalogued);
  write_screen(out, o.force,
               page_drawing(rom.file, start, palettes, palette, o.entries));
  say("wrote " + out + ": the page from " + std::to_string(start) +
      (palette == palette_as_catalogued
           ? ""
           : " in " + palette_choice_name(palette)));
  warn_about_missing_sprites(rom, o, start, start + page_size - 1);
  warn_about_unchecked_patches(rom, o);
}

void export_inspect(const options &o) {
  const int number = parse_small(o.operands[1], 0, o.entries.count() - 1, "N");
  const std::string out = o.operands[2];
  const image_source rom(o.operands[0], o.header, o.patches);
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the inspector");
  });
  write_screen(out, o.force, [&](BITMAP *target) {
    sprite_canvas canvas;
    sprite_palette colours;
    draw_inspector(target, rom.view(), number, canvas, colours,
                   o.entries.palettes, o.entries);
  });
  say("wrote " + out + ": the inspector for sprite " + std::to_string(number));
  warn_about_missing_sprites(rom, o, number, number);
  warn_about_unchecked_patches(rom, o);
}

void export_raw(const options &o) {
  const std::string out = o.operands[2];
  const image_source rom(o.operands[0], o.header, o.patches);
  raw_view_settings view;
  view.offset = parse_offset(o.operands[1], rom.layout);
  view.image_empty = rom.layout.catalogue_size() == 0;
  view.width = o.width;
  view.zoom = o.zoom;
  const palette_table &palettes = o.entries.palettes;
  view.palette = parse_palette(o.palette, palettes, palette_grey);
  check_output(out, o.force, inputs_of(rom, o), [&] {
    check_picture_name(out, {".bmp", ".png"}, "the raw view");
  });
  write_screen(out, o.force, [&](BITMAP *target) {
    draw_raw_view(target, rom.file, palettes, view);
  });
  say("wrote " + out + ": the raw view " +
      (view.image_empty ? std::string("of an empty image")
                        : "from " + format_raw_offset(view.offset)) +
      ", " + std::to_string(view.width) + " tiles a row at zoom " +
      std::to_string(view.zoom) + ", " + palette_choice_name(view.palette));
  warn_about_unchecked_patches(rom, o);
}

void export_palettes(const options &o) {
  const image_source rom(o.operands[0], o.header, o.patches);
  const std::string dir = o.operands[1];
  if (dir == "-" || dir.empty())
    check_output(dir, o.force, inputs_of(rom, o));
  make_output_directory(dir);
  std::vector<std::pair<std::string, std::string>> files; // path, text
  for (const auto &[name, text] : make_palette_files(rom.view(), o.entries))
    files.emplace_back(dir + "/" + name, text);
  for (const auto &[path, text] : files)
    check_output(path, o.force, inputs_of(rom, o));
  for (const auto &[path, text] : files)
    write_output_bytes(path, o.force, text);
  const int palettes = o.entries.palette_count();
  say("wrote " + std::to_string(palettes) +
      (palettes == 1 ? " palette" : " palettes") + " as .gpl and .pal to " +
      as_directory(dir));
  const coverage_count c = count_palette_coverage(rom.layout, o.entries);
  const int outside = c.part + c.none;
  if (outside > 0)
    say("warning: " + std::to_string(outside) + " of the palettes lie " +
        "partly or wholly outside the image; the missing words read as white");
  warn_about_unchecked_patches(rom, o);
}

void print_info(const options &o) {
  const image_source rom(o.operands[0], o.header, o.patches);
  // The size on disk first, so that a large file is refused unread; a file
  // that says 0 (/proc's) is stopped where it goes past the limit.
  if (static_cast<unsigned long>(rom.layout.file_size) > whole_file_limit)
    refuse_file_size(o.operands[0],
                     static_cast<unsigned long long>(rom.layout.file_size));
  image_info info;
  std::string error;
  if (!describe_image(rom.view(), whole_file_limit, info, error, o.entries))
    fail("cannot read " + o.operands[0] + ": " + error);
  std::printf("image: %s\n", printable(o.operands[0]).c_str());
  for (const applied_patch &patch : rom.applied)
    std::printf("patch: %s\n",
                describe_applied_patch(patch, rom.layout, o.entries).c_str());
  std::printf("size: %ld %s\n", info.size, info.size == 1 ? "byte" : "bytes");
  std::printf("copier header: %s\n",
              describe_copier_header(rom.layout, o.header).c_str());
  std::printf("crc32: %08lx\n", static_cast<unsigned long>(info.crc32));
  if (info.has_header_and_data)
    std::printf("crc32 without the copier header: %08lx\n",
                static_cast<unsigned long>(info.cartridge_crc32));
  std::printf("sprites: %d whole, %d partly, %d not inside\n",
              info.sprites.whole, info.sprites.part, info.sprites.none);
  std::printf("palettes: %d whole, %d partly, %d not inside\n",
              info.palettes.whole, info.palettes.part, info.palettes.none);
}

// Writes `text` to standard output a small piece at a time. After a
// failed write of a piece larger than its buffer, glibc's stream (2.36)
// counts the failure's -1 as a byte written and copies from past the end
// of the piece: a long report onto a full disk read past its string. A
// failed write is reported when standard output is closed.
void print_report(const std::string &text) {
  constexpr std::size_t piece = 64;
  for (std::size_t at = 0; at < text.size() && !std::ferror(stdout);
       at += piece)
    std::fwrite(text.data() + at, 1, std::min(piece, text.size() - at), stdout);
}

// diff compares sprites and palettes by number, so the two catalogues
// must number the same ones: a relocate's catalogue keeps them all.
void check_catalogues_match(const options &o) {
  const catalogue &a = o.entries, &b = o.new_entries;
  if (a.count() == b.count() && a.palette_count() == b.palette_count())
    return;
  const auto counts = [](const catalogue &c) {
    return std::to_string(c.count()) +
           (c.count() == 1 ? " sprite and " : " sprites and ") +
           std::to_string(c.palette_count()) +
           (c.palette_count() == 1 ? " palette" : " palettes");
  };
  fail("OLD's catalogue has " + counts(a) + ", NEW's " + counts(b) +
       ": diff compares them number by number, so they must number the "
       "same");
}

// Under --force an older picture at `out` would show changes that are not
// what the report says, so it goes (check_output has seen that it is a
// regular file or a symlink, and no input).
void remove_older_picture(const options &o, const std::string &out,
                          const std::string &why) {
  if (o.force && output_name_taken(out)) {
    remove_output(out);
    say("removed " + out + ", an older picture: " + why);
  }
}

void export_diff(const options &o) {
  const std::string old_path = o.operands[0], new_path = o.operands[1];
  const std::string out = o.operands[2];
  check_catalogues_match(o);
  const image_source before(old_path, o.header, o.patches,
                            patch_given_as::diff_old);
  // A patch as NEW applies to OLD as it is on disk, whatever its header,
  // after OLD's own patches.
  const bool new_is_patch = patch_format_named(new_path) != patch_format::none;
  std::vector<std::string> new_patches = o.patches;
  new_patches.push_back(new_path);
  const image_source after =
      new_is_patch
          ? image_source(old_path, o.header, new_patches,
                         patch_given_as::diff_old)
          : image_source(new_path, o.header, {}, patch_given_as::diff_new);
  warn_about_differing_layouts(
      old_path, before.layout,
      new_is_patch ? old_path + " as patched" : new_path, after.layout);
  std::vector<file_identity> inputs = inputs_of(before, o);
  inputs.insert(inputs.end(), after.inputs.begin(), after.inputs.end());
  check_output(out, o.force, inputs,
               [&] { check_picture_name(out, {".png"}, "the picture"); });

  const rom_view old_image = before.view();
  const rom_view new_image = after.view();
  const image_difference difference =
      compare_images(old_image, new_image, o.entries, o.new_entries);
  // What nothing could check comes first: an IPS that grew the image
  // may change nothing the catalogue shows.
  std::string report;
  for (const std::string &note : new_is_patch
                                     ? after.unchecked_reach(o.new_entries)
                                     : before.unchecked_reach(o.entries))
    report += note + "\n";
  report += difference.empty() && !report.empty()
                ? "no changes to the sprites or palettes\n"
                : describe_difference(difference);
  if (difference.shows_nothing()) {
    print_report(report);
    remove_older_picture(o, out, "there is nothing to show");
    return;
  }
  int width = 0, height = 0;
  measure_difference(difference, o.scale, width, height);
  if (static_cast<long long>(width) * height > sheet_pixel_limit) {
    // The report holds every change whatever the picture can: it goes out
    // in full, and the picture is left out with a warning.
    print_report(report);
    say("left out " + out + ": the picture would be " + std::to_string(width) +
        "x" + std::to_string(height) +
        " pixels, over the limit of 64 megapixels" +
        (o.scale > 1 ? "; a smaller --scale may fit" : ""));
    remove_older_picture(o, out, "it would not show these changes");
    return;
  }
  const rgba_image picture = draw_difference(difference, o.scale);
  write_output(out, o.force, [&](staged_file &file, std::string &error) {
    return write_truecolour_png(file, picture.width, picture.height, 4,
                                picture.pixels, o.jobs, error);
  });
  // The report once the picture is there, so that a failure prints only
  // its one line.
  print_report(report);
  const std::size_t s = difference.sprites.size();
  const std::size_t p = difference.palettes.size();
  say("wrote " + out + ": " + std::to_string(s) +
      (s == 1 ? " sprite" : " sprites") + " and " + std::to_string(p) +
      (p == 1 ? " palette" : " palettes") + " changed");
}

void export_catalogue(const options &o) {
  const image_source rom(o.operands[0], o.header, o.patches);
  const std::string out = o.operands[1];
  if (out != "-")
    check_output(out, o.force, inputs_of(rom, o));
  image_info info;
  std::string error;
  if (!describe_image(rom.view(), whole_file_limit, info, error, o.entries))
    fail("cannot read " + o.operands[0] + ": " + error);
  catalogue written = o.entries;
  written.names_image = true;
  written.image_size = std::max(0L, info.size - rom.layout.cartridge_start());
  written.image_crc32 = info.cartridge_crc32;
  const std::string text = format_catalogue(written);
  warn_about_unchecked_patches(rom, o);
  if (out == "-") {
    print_report(text);
    return;
  }
  write_output_bytes(out, o.force, text);
  say("wrote " + out + ": " + std::to_string(written.count()) +
      (written.count() == 1 ? " sprite and " : " sprites and ") +
      std::to_string(written.palette_count()) +
      (written.palette_count() == 1 ? " palette" : " palettes"));
}

// The status of a command that ends without failing but reports trouble
// (check's problems): 0 for every other command.
int report_status = 0;

void export_check(const options &o) {
  const whole_image image =
      read_whole_image(o.operands[0], o.header, o.patches);
  const catalogue_check check =
      check_catalogue(image.bytes, image.layout,
                      cartridge_crc32_of(image.bytes, image.layout), o.entries);
  std::string report;
  for (const std::string &line : check.problems)
    report += line + "\n";
  print_report(report + summarise_check(check) + "\n");
  warn_about_unchecked_patches(image.applied, image.layout, o.entries);
  if (!check.problems.empty())
    report_status = exit_trouble;
}

// The catalogue relocate writes for `found`: each sprite's class and its
// other whole places, listed up to listed_places and fewer for every
// sprite when the file would pass what a catalogue may hold (their count
// written all the same), so that it always reads back.
std::string relocated_catalogue(const catalogue &written,
                                const relocation_result &found) {
  for (std::size_t listed = listed_places;; listed /= 2) {
    std::vector<sprite_note> notes;
    for (const found_at &f : found.sprites) {
      const std::size_t kept = std::min(listed, f.also_at.size());
      notes.push_back(
          {relocation_name(f.kind),
           {f.also_at.begin(), f.also_at.begin() + static_cast<long>(kept)},
           f.also_at_count});
    }
    std::string text = format_catalogue(written, notes);
    if (text.size() <= catalogue_file_limit || listed == 0)
      return text;
  }
}

void export_relocate(const options &o) {
  const std::string out = o.operands[2];
  const whole_image clean = read_whole_image(o.operands[0], o.header, {});
  const whole_image hack = read_whole_image(o.operands[1], o.header, o.patches);
  warn_about_differing_layouts(o.operands[0], clean.layout, o.operands[1],
                               hack.layout);
  std::vector<file_identity> inputs = o.inputs;
  inputs.insert(inputs.end(), clean.inputs.begin(), clean.inputs.end());
  inputs.insert(inputs.end(), hack.inputs.begin(), hack.inputs.end());
  if (out != "-")
    check_output(out, o.force, inputs);
  const relocation_result found = relocate_catalogue(
      clean.bytes, clean.layout, hack.bytes, hack.layout, o.entries);
  catalogue written = found.hack;
  written.names_image = true;
  written.image_size = std::max(0L, static_cast<long>(hack.bytes.size()) -
                                        hack.layout.cartridge_start());
  written.image_crc32 = cartridge_crc32_of(hack.bytes, hack.layout);
  const std::string text = relocated_catalogue(written, found);
  const std::string report = describe_relocation(found, o.entries);
  warn_about_unchecked_patches(hack.applied, hack.layout, o.entries);
  if (out == "-") {
    print_report(text);
    std::fputs(report.c_str(), stderr);
    return;
  }
  write_output_bytes(out, o.force, text);
  print_report(report);
}

// The sub-commands: name, help, the options each takes beyond --help,
// --version and --quiet, how many operands, whether it draws through the
// graphics library, and what runs it.
const std::vector<sub_command> &sub_commands() {
  // clang-format off
  static const std::vector<sub_command> commands = {
      {"sprites",  sprites_help,  {key_header, key_catalogue, key_force, key_patch, key_jobs, key_range, key_scale},                              2, false, export_sprites},
      {"sheet",    sheet_help,    {key_header, key_catalogue, key_force, key_patch, key_jobs, key_range, key_scale, key_columns, key_background}, 2, true,  export_sheet},
      {"page",     page_help,     {key_header, key_catalogue, key_force, key_patch, key_palette},                                                 3, true,  export_page},
      {"inspect",  inspect_help,  {key_header, key_catalogue, key_force, key_patch},                                                              3, true,  export_inspect},
      {"raw",      raw_help,      {key_header, key_catalogue, key_force, key_patch, key_width, key_zoom, key_palette},                            3, true,  export_raw},
      {"palettes", palettes_help, {key_header, key_catalogue, key_force, key_patch},                                                              2, false, export_palettes},
      {"info",     info_help,     {key_header, key_catalogue, key_patch},                                                                         1, false, print_info},
      {"diff",     diff_help,     {key_header, key_catalogue, key_new_catalogue, key_force, key_patch, key_jobs, key_scale},                      3, true,  export_diff, diff_wording},
      {"catalogue", catalogue_help, {key_header, key_catalogue, key_force, key_patch},                                                           2, false, export_catalogue},
      {"check",    check_help,    {key_header, key_catalogue, key_patch},                                                                         1, false, export_check},
      {"relocate", relocate_help, {key_header, key_catalogue, key_force, key_patch},                                                              3, false, export_relocate},
  };
  // clang-format on
  return commands;
}

std::string help_for(const sub_command *command) {
  if (command != nullptr) {
    return std::string(command->help) + "Options:\n" +
           list_options(options_of(command->keys), command->wording);
  }
  // The options every command takes.
  std::vector<int> shared;
  for (const tool_option &s : tool_options)
    if (std::all_of(sub_commands().begin(), sub_commands().end(),
                    [&](const sub_command &c) {
                      return std::find(c.keys.begin(), c.keys.end(), s.id) !=
                             c.keys.end();
                    }))
      shared.push_back(s.id);
  return tool_intro + list_options(options_of(shared)) + tool_outro;
}

const sub_command *find_command(const std::string &name) {
  for (const sub_command &c : sub_commands())
    if (name == c.name)
      return &c;
  return nullptr;
}

// Whether `argv` gives --catalogue, whole or as getopt takes an
// unambiguous abbreviation of it, before any "--".
bool catalogue_named(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--")
      return false;
    if (word.rfind("--", 0) != 0)
      continue;
    const std::string given = word.substr(2, word.find('=') - 2);
    const auto starts = [&](const tool_option &s) {
      return !given.empty() && std::string(s.name).rfind(given, 0) == 0;
    };
    if (given == catalogue_option.name ||
        (starts(catalogue_option) &&
         std::count_if(tool_options.begin(), tool_options.end(), starts) == 1))
      return true;
  }
  return false;
}

// A negative number where page's START, inspect's N or raw's OFFSET
// belongs reads to getopt as an unknown option ("-1"); say instead what
// the number must be: the built-in table's range, or, for a catalogue not
// yet read, no range.
void refuse_negative_number_operand(int argc, char **argv,
                                    const sub_command &command) {
  const std::string name = command.name;
  if (name != "page" && name != "inspect" && name != "raw")
    return;
  std::size_t operand = 0; // operands before this word: the command, ROM
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--")
      return; // getopt takes what follows as operands
    if (word.size() < 2 || word[0] != '-') {
      ++operand;
      continue;
    }
    if (operand == 2 && name == "raw" && word[1] >= '0' && word[1] <= '9')
      refuse_offset(word); // no sign is taken
    if (operand == 2 &&
        word.find_first_not_of("0123456789", 1) == std::string::npos) {
      const std::string what = name == "page" ? "START" : "N";
      if (catalogue_named(argc, argv))
        fail_usage(what + " must be 0 or more, not '" + word + "'");
      const int count = builtin_catalogue().count();
      parse_small(word, 0,
                  name == "page" ? last_page_start_of(count) : count - 1, what);
    }
    if (word[1] == '-' && word.find('=') == std::string::npos)
      for (const tool_option &s : tool_options)
        if (s.takes_value &&
            std::string(s.name).rfind(word.substr(2), 0) == 0) {
          ++i; // its value is the next word
          break;
        }
  }
}

int run(int argc, char **argv) {
  // The command's own help hint even for an error in reading the options.
  const sub_command *command =
      find_command(first_operand(argc, argv, tool_options));
  if (command != nullptr) {
    set_help_hint(std::string("tilepeek-export ") + command->name);
    refuse_negative_number_operand(argc, argv, *command);
  }
  const command_line parsed = parse_command_line(argc, argv, tool_options);
  if (!parsed.operands.empty() && find_command(parsed.operands[0]) != nullptr)
    command = find_command(parsed.operands[0]);
  if (command != nullptr)
    set_help_hint(std::string("tilepeek-export ") + command->name);
  if (answer_common_options(parsed, help_for(command).c_str()))
    return 0;
  if (parsed.operands.empty())
    fail_usage("no command given");
  if (command == nullptr)
    fail_usage("unknown command '" + parsed.operands[0] + "'");
  const options o = read_options(parsed, *command);
  std::string error;
  if (command->draws && !start_drawing(error))
    fail(error);
  command->run(o);
  return report_status;
}

} // namespace

} // namespace tilepeek

using namespace tilepeek;

int main(int argc, char **argv) {
  return run_tool("tilepeek-export", [&] { return run(argc, argv); });
}
