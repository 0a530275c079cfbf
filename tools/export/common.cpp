// What the export's commands share: inputs, warnings, names, screens, reports.
#include "tools/export/common.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "draw/page_layout.h"
#include "draw/screen_picture.h"
#include "edit/blocks.h"
#include "edit/image_info.h"
#include "files/export_names.h"
#include "files/png_output.h"
#include "files/staged_file.h"
#include "rom/tiles.h"
#include "tools/cli.h"

namespace tilepeek::export_tool {

// Gathers the steps that commands repeat around their own work: opening ROM, listing the files an
// output must not replace, wording warnings, and writing screens or text. The warning functions
// print nothing themselves; they add lines to the caller's result, which run prints once the
// command has returned. A command opens the image first, because the list of inputs and the
// warnings are both drawn from it.
image_in_use open_operand(const options &o) {
  return open_image({o.operands[0], o.patches, o.header, o.mapping}, o.entries);
}

// Two lists are joined because the image knows its own files, while o.inputs has those read with
// the options, such as --palette-file's.
std::vector<file_identity> inputs_of(const image_in_use &rom,
                                     const options &o) {
  std::vector<file_identity> inputs = rom.inputs;
  inputs.insert(inputs.end(), o.inputs.begin(), o.inputs.end());
  return inputs;
}

// Looks at the last character only: "out" becomes "out/", and "out/" stays as it is.
std::string as_directory(const std::string &dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

void warn_about_missing_sprites(const image_in_use &rom, int first, int last,
                                command_result &result) {
  const catalogue &entries = rom.entries;
  int outside = 0, past_block = 0;
  std::set<int> failed; // blocks that do not unpack, by number
  // `last` is cut to the catalogue's end, but `first` is used as given and must not be negative.
  for (int n = first; n <= std::min(last, entries.count() - 1); ++n) {
    const sprite_entry &e = *entries.find(n);
    // What "whole" is measured against depends on the entry: the image for a plain sprite, the
    // unpacked block for one in a block. Hence the separate counts below. A block that does not
    // unpack is named once, however many sprites it has, and those are not also counted as past
    // its end.
    const bool whole =
        sprite_coverage(rom.layout, e, entries) == coverage::whole;
    if (!e.in_block())
      outside += !whole;
    else if (!entries.found_block(e.block)->unpacks())
      failed.insert(e.block);
    else
      past_block += !whole;
  }
  if (outside > 0)
    result.say(
        "warning: " + std::to_string(outside) + " of the sprites lie partly " +
        "or wholly outside the image; the missing bytes read as colour 15");
  for (const int b : failed)
    result.say("warning: " + block_name(entries, b) +
               " does not unpack: " + entries.found_block(b)->failure +
               "; its sprites read as colour 15");
  if (past_block > 0)
    result.say("warning: " + std::to_string(past_block) +
               " of the sprites lie partly or wholly past the end of their "
               "block; the missing bytes read as colour 15");
}

void warn_about_unchecked_patches(const image_in_use &rom,
                                  command_result &result) {
  result.hold(unchecked_patch_warnings(rom));
}

void check_picture_name(const std::string &out,
                        std::initializer_list<const char *> extensions,
                        const char *what) {
  std::string listed;
  for (const char *e : extensions) {
    if (has_extension(out, e))
      return;
    // Builds the list for the message as it goes: .bmp and .png give ".bmp or .png".
    listed += listed.empty() ? e : std::string(" or ") + e;
  }
  fail_usage(std::string(what) + "'s file name must end in " + listed +
             ", not '" + out + "'");
}

void write_screen(const std::string &out, bool force,
                  const screen_drawing &draw) {
  std::string error;
  // The BMP goes to a staged file and is published only when complete, so a failed write stops
  // before `out` is touched.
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

void print_report(const std::string &text) {
  constexpr std::size_t piece = 64;
  // The error flag is tested before each piece, so output stops at the first failure. 150 bytes go
  // out as 64, 64 and 22; an empty text writes nothing.
  for (std::size_t at = 0; at < text.size() && !std::ferror(stdout);
       at += piece)
    std::fwrite(text.data() + at, 1, std::min(piece, text.size() - at), stdout);
}

} // namespace tilepeek::export_tool
