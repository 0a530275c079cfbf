// export sprites: a PNG a sprite, made on several threads, and catalogue.json.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "draw/export_files.h"
#include "files/export_names.h"
#include "files/ordered_jobs.h"
#include "files/output_files.h"
#include "files/staged_file.h"
#include "rom/rom_file.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

const char sprites_help[] =
    "Writes OUTDIR/NNNN.png for every catalogue sprite in A..B (default:\n"
    "all of them): cropped to the sprite, 16 colours with colour 0 "
    "transparent,\n"
    "enlarged N times (1 to 8). OUTDIR/catalogue.json, written last, says\n"
    "where each came from. OUTDIR is created if missing. A file already there\n"
    "that holds exactly what would be written is kept, so an interrupted\n"
    "run can simply be run again.\n";

// Sprites a task of the export's work: enough to share the pool's
// overhead, few enough to spread a short range over every thread.
constexpr std::size_t sprites_a_task = 8;

// The PNGs of sprites first..last, made on `jobs` threads, each with a
// stream of its own over the image; the first failure in number order
// ends the tool.
std::vector<std::vector<uint8_t>> make_sprite_pngs(const image_in_use &rom,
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
                                          o.scale, pngs[k], why, rom.entries);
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

command_result export_sprites(const options &o) {
  command_result result;
  const image_in_use rom = open_operand(o);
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
      make_catalogue_json(rom.layout, o.first, o.last, o.scale, rom.entries);
  const bool keep_json =
      keeps(json_path, std::vector<uint8_t>(json.begin(), json.end()));

  write_sprite_files(o, dir, pngs, keep);
  if (!keep_json)
    write_output_bytes(json_path, o.force, json);
  const int written = o.last - o.first + 1 - kept;
  if (written == 0 && keep_json)
    result.say(as_directory(dir) + " already holds these " +
               std::to_string(kept) + (kept == 1 ? " sprite" : " sprites") +
               " and catalogue.json");
  else
    result.say(
        "wrote " + std::to_string(written) +
        (written == 1 ? " sprite" : " sprites") +
        (keep_json ? "" : " and catalogue.json") + " to " + as_directory(dir) +
        (kept > 0 ? "; kept " + std::to_string(kept) + " already there" : ""));
  warn_about_missing_sprites(rom, o.first, o.last, result);
  warn_about_unchecked_patches(rom, result);
  return result;
}

} // namespace tilepeek::export_tool
