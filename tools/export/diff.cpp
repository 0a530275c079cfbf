// export diff: what changed between two images, as a report and a picture.
#include <string>
#include <vector>

#include "draw/diff_picture.h"
#include "edit/compare.h"
#include "files/output_files.h"
#include "files/png_output.h"
#include "files/staged_file.h"
#include "patch/patch_format.h"
#include "rom/catalogue.h"
#include "rom/file_limit.h"
#include "rom/rom_file.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/common.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

const char diff_help[] =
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
// regular file or a symlink, and no input), and `result` says so.
void remove_older_picture(const options &o, const std::string &out,
                          const std::string &why, command_result &result) {
  if (o.force && output_name_taken(out)) {
    remove_output(out);
    result.say("removed " + out + ", an older picture: " + why);
  }
}

command_result export_diff(const options &o) {
  command_result result;
  const std::string old_path = o.operands[0], new_path = o.operands[1];
  const std::string out = o.operands[2];
  check_catalogues_match(o);
  const image_in_use before =
      open_image({old_path, o.patches, o.header, o.mapping, false,
                  patch_given_as::diff_old},
                 o.entries);
  // A patch as NEW applies to OLD as it is on disk, whatever its header,
  // after OLD's own patches.
  const bool new_is_patch = patch_format_named(new_path) != patch_format::none;
  std::vector<std::string> new_patches = o.patches;
  new_patches.push_back(new_path);
  // Without --new-catalogue, NEW's sprites lie where OLD's do: the
  // catalogue's addresses as read in OLD.
  const image_in_use after = open_image(
      new_is_patch ? image_request{old_path, new_patches, o.header, o.mapping,
                                   false, patch_given_as::diff_old}
                   : image_request{new_path,
                                   {},
                                   o.header,
                                   o.mapping,
                                   false,
                                   patch_given_as::diff_new},
      o.new_catalogue_given ? o.new_entries : before.entries);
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
      compare_images(old_image, new_image, before.entries, after.entries);
  // What nothing could check comes first: an IPS that grew the image
  // may change nothing the catalogue shows.
  std::string report;
  for (const std::string &note :
       unchecked_reach_of(new_is_patch ? after : before))
    report += note + "\n";
  report += difference.empty() && !report.empty()
                ? "no changes to the sprites or palettes\n"
                : describe_difference(difference);
  if (difference.shows_nothing()) {
    print_report(report);
    remove_older_picture(o, out, "there is nothing to show", result);
    return result;
  }
  int width = 0, height = 0;
  measure_difference(difference, o.scale, width, height);
  if (static_cast<long long>(width) * height > sheet_pixel_limit) {
    // The report holds every change whatever the picture can: it goes out
    // in full, and the picture is left out with a warning.
    print_report(report);
    result.say("left out " + out + ": the picture would be " +
               std::to_string(width) + "x" + std::to_string(height) +
               " pixels, over the limit of 64 megapixels" +
               (o.scale > 1 ? "; a smaller --scale may fit" : ""));
    remove_older_picture(o, out, "it would not show these changes", result);
    return result;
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
  result.say("wrote " + out + ": " + std::to_string(s) +
             (s == 1 ? " sprite" : " sprites") + " and " + std::to_string(p) +
             (p == 1 ? " palette" : " palettes") + " changed");
  return result;
}

} // namespace tilepeek::export_tool
