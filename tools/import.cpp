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

#include "files/staged_file.h"
#include "files/whole_file.h"
#include "patch/bps.h"
#include "patch/ips.h"
#include "rom/checksum.h"
#include "rom/rom_file.h"
#include "tools/cli.h"
#include "tools/import_images.h"
#include "tools/rom_input.h"

namespace {

const char help_text[] =
    "Usage: tilepeek-import ROM SPRITES_DIR [--palettes DIR] [-o OUT.smc]\n"
    "                       [--ips OUT.ips] [--bps OUT.bps]\n"
    "                       [--header auto|yes|no] [--force] [--quiet]\n"
    "Puts edited sprites and palettes back into ROM, touching nothing else.\n"
    "\n"
    "SPRITES_DIR holds sprite PNGs named as 'tilepeek-export sprites' names\n"
    "them, 0000.png to 1143.png; any subset, each at the sprite's size or\n"
    "exactly 2 to 8 times it. Other files are ignored. An indexed PNG whose\n"
    "palette is the sprite's keeps its indices; any other PNG is mapped by\n"
    "colour (transparent pixels are colour 0).\n"
    "  --palettes DIR  paletteN.gpl and/or paletteN.pal (N 0 to 5), as\n"
    "                  'tilepeek-export palettes' writes them; entries 1-15\n"
    "                  are written back\n"
    "  -o OUT          the new image, the size of ROM\n"
    "  --ips OUT       an IPS patch from ROM to the new image\n"
    "  --bps OUT       a BPS patch (format 1) from ROM to the new image\n"
    "  --header        whether ROM has the 512-byte copier header (default\n"
    "                  auto: detected); patches are for ROM as it is on disk\n"
    "  --force         replace existing outputs (regular files and symlinks\n"
    "                  only; never ROM itself)\n"
    "  -q, --quiet     no summary line on standard error\n"
    "  -h, --help, --version\n"
    "Without -o, --ips or --bps nothing is written: the report on standard\n"
    "output says what would change. A valid cartridge checksum pair is\n"
    "recomputed when anything changes. Every input and output is checked\n"
    "before anything is written. ROM and every PNG are read whole, up to\n"
    "64 MiB each.\n"
    "Exit status: 0 done, 1 bad content or a file that can't be read or\n"
    "written, 2 a bad command line.\n";

static_assert(whole_file_limit == std::size_t{64} << 20, "the help says so");

enum option_key {
  key_out = 'o',
  key_palettes = first_tool_key,
  key_ips,
  key_bps,
  key_header,
  key_force,
};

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

// One output, staged whole before any output is published.
struct pending_output {
  const char *kind; // for the summary
  std::string path;
  std::vector<uint8_t> bytes;
  staged_file file;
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

int run(int argc, char **argv) {
  const command_line parsed =
      parse_command_line(argc, argv,
                         {{"out", true, key_out},
                          {"palettes", true, key_palettes},
                          {"ips", true, key_ips},
                          {"bps", true, key_bps},
                          {"header", true, key_header},
                          {"force", false, key_force}});
  std::string out, ips, bps, palettes;
  copier_header header = copier_header::detect;
  bool force = false;
  if (answer_common_options(parsed, help_text))
    return 0;
  for (const auto &[id, value] : parsed.options)
    switch (id) {
    case key_out:
      out = value;
      break;
    case key_ips:
      ips = value;
      break;
    case key_bps:
      bps = value;
      break;
    case key_palettes:
      palettes = value;
      break;
    case key_header:
      header = parse_header_choice(value);
      break;
    case key_force:
      force = true;
      break;
    default:
      break;
    }
  if (parsed.operands.size() != 2)
    fail_usage(parsed.operands.size() < 2 ? "missing operands"
                                          : "too many operands");
  const std::string rom_path = parsed.operands[0];
  const std::string sprites_dir = parsed.operands[1];
  std::vector<std::pair<const char *, std::string>> named;
  for (const auto &[kind, path] :
       {std::pair<const char *, std::string>{named_kinds[0], out},
        {named_kinds[1], ips},
        {named_kinds[2], bps}})
    if (!path.empty())
      named.emplace_back(kind, path);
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

  // Every check before anything is written: the image, the outputs, then
  // every PNG and palette file. No output may be any file read.
  const image_file image = read_image_file(rom_path);
  std::vector<file_identity> inputs =
      identify_import_inputs({sprites_dir, palettes});
  inputs.push_back(image.identity);
  for (const auto &[kind, path] : named)
    check_output(path, force, inputs);

  const bool headerless = bytes_lack_header(image.bytes, header);
  // The image as the catalogue's offsets see it.
  const std::vector<uint8_t> view = catalogue_view(image.bytes, headerless);
  const long view_size = static_cast<long>(view.size());

  import_plan plan;
  std::string error;
  if (!plan_import(view, view_size, {sprites_dir, palettes}, plan, error))
    fail(error);

  std::vector<uint8_t> edited(plan.edited.begin() +
                                  (headerless ? copier_header_bytes : 0),
                              plan.edited.end());
  // The cartridge data: the file without its copier header.
  const std::size_t data_start = headerless ? 0 : copier_header_bytes;
  const bool changed = edited != image.bytes;
  std::string checksum_note = "no cartridge checksum pair";
  if (image.bytes.size() > data_start) {
    const uint8_t *old_data = image.bytes.data() + data_start;
    const std::size_t data_size = image.bytes.size() - data_start;
    const long pair = find_checksum_pair(old_data, data_size);
    if (pair >= 0) {
      const std::size_t at = static_cast<std::size_t>(pair) + 2;
      const unsigned before = old_data[at] | unsigned{old_data[at + 1]} << 8;
      if (changed)
        write_checksum_pair(edited.data() + data_start, data_size, pair);
      const uint8_t *new_data = edited.data() + data_start;
      const unsigned after = new_data[at] | unsigned{new_data[at + 1]} << 8;
      checksum_note = "checksum " + hex_word(before) + " -> " + hex_word(after);
    }
  }

  std::vector<std::unique_ptr<pending_output>> outputs;
  for (const auto &[kind, path] : named) {
    auto output = std::make_unique<pending_output>();
    output->kind = kind;
    output->path = path;
    if (kind == named_kinds[0]) {
      output->bytes = edited;
    } else if (kind == named_kinds[1]) {
      if (!make_ips_patch(image.bytes, edited, output->bytes, error))
        fail("cannot make the IPS patch " + path + ": " + error);
    } else if (!make_bps_patch(image.bytes, edited, output->bytes, error)) {
      fail("cannot make the BPS patch " + path + ": " + error);
    }
    outputs.push_back(std::move(output));
  }
  // Each output is written in full before any takes its name, so that a
  // full disk leaves none of them.
  for (const auto &output : outputs) {
    if (!stage_output(output->file, output->path, error))
      fail("cannot write " + output->path + ": " + error);
    output->file.write(output->bytes.data(), output->bytes.size());
    if (!output->file.close(error))
      fail("cannot write " + output->path + ": " + error);
  }
  // New names first, replacements last: a publish that still fails (a
  // name taken since the checks, a full directory) takes back the new
  // names already given, and a replaced file cannot be given back.
  std::stable_partition(outputs.begin(), outputs.end(), [](const auto &o) {
    return !output_name_taken(o->path);
  });
  std::vector<std::string> published_new;
  try {
    for (const auto &output : outputs) {
      const bool is_new = !output_name_taken(output->path);
      publish_output(output->file, output->path, force);
      if (is_new)
        published_new.push_back(output->path);
    }
  } catch (...) {
    for (const std::string &path : published_new)
      remove_output(path);
    throw;
  }
  // The summary in the order the options name the outputs.
  std::sort(outputs.begin(), outputs.end(), [](const auto &a, const auto &b) {
    return std::find(std::begin(named_kinds), std::end(named_kinds), a->kind) <
           std::find(std::begin(named_kinds), std::end(named_kinds), b->kind);
  });

  int changed_bytes = 0;
  for (std::size_t i = 0; i < edited.size(); ++i)
    changed_bytes += edited[i] != image.bytes[i];
  if (!changed) {
    std::printf("no changes\n");
  } else {
    for (const sprite_change &s : plan.sprites)
      std::printf("sprite %d: %d %s in %d %s\n", s.number, s.pixels,
                  s.pixels == 1 ? "pixel" : "pixels", s.tiles,
                  s.tiles == 1 ? "tile" : "tiles");
    for (const palette_change &p : plan.palettes)
      std::printf("palette %d: %s %s\n", p.number,
                  p.entries.size() == 1 ? "entry" : "entries",
                  list_entries(p.entries).c_str());
    std::printf("total: %d %s changed; %s\n", changed_bytes,
                changed_bytes == 1 ? "byte" : "bytes", checksum_note.c_str());
  }
  if (!outputs.empty()) {
    std::string summary = "wrote";
    for (std::size_t i = 0; i < outputs.size(); ++i)
      summary += std::string(i == 0                    ? " "
                             : i + 1 == outputs.size() ? " and "
                                                       : ", ") +
                 "the " + outputs[i]->kind + " " + outputs[i]->path;
    say(summary);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  return run_tool("tilepeek-import", [&] { return run(argc, argv); });
}
