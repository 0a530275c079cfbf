// --patch read and applied, each patch described, what none could check.
#include "tools/rom_input.h"

#include <cstdio>
#include <string>
#include <vector>

#include "edit/image_info.h"
#include "files/export_names.h"
#include "files/printable.h"
#include "patch/bps.h"
#include "patch/patch_format.h"
#include "rom/layout.h"
#include "tools/cli.h"

namespace tilepeek {

// Collects --patch values, applies them to an image in memory and words what is known about each
// applied patch. add_patch_option checks a value while the command line is read, and
// apply_patch_files later fills the list of applied_patch records. describe_unchecked_reach is the
// one judge of what an IPS patch may have done wrongly; the listing and the warnings both build on
// its phrase, so they agree. The last two functions warn about layouts, and stay silent when there
// is nothing to tell.
void add_patch_option(std::vector<std::string> &patches,
                      const std::string &value) {
  if (patch_format_named(value) == patch_format::none)
    fail_usage("--patch takes an IPS or BPS patch named .ips or .bps, not '" +
               value + "'");
  // Tested before the push, so the list stops at exactly largest_patch_count. The name is checked
  // first, so a wrongly named file gets that message even when the list is full.
  if (patches.size() >= largest_patch_count)
    fail_usage("--patch may be given at most " +
               std::to_string(largest_patch_count) + " times");
  patches.push_back(value);
}

namespace {

// Anything but ips reads as BPS, so a further format needs its own branch here; add_patch_option
// keeps none out.
const char *format_name(patch_format format) {
  return format == patch_format::ips ? "IPS" : "BPS";
}

std::string byte_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

void apply_patch_files(std::vector<uint8_t> &image,
                       const std::vector<std::string> &paths,
                       std::vector<applied_patch> &applied,
                       std::vector<file_identity> &inputs) {
  std::string error;
  // A failure part of the way may leave the image and lists half changed, which does no harm as
  // fail ends the run.
  if (!apply_patches(image, paths, applied, inputs, error))
    fail(error);
}

std::string describe_unchecked_reach(const applied_patch &patch,
                                     const image_layout &layout,
                                     const catalogue &entries) {
  if (patch.format != patch_format::ips)
    return "";
  // A change of size is told first and alone, even if bytes past the catalogue changed too. Growth
  // by 512 reads "grows the image from 1573376 bytes to 1573888 bytes".
  if (patch.size_after != patch.size_before)
    return std::string(patch.size_after > patch.size_before ? "grows"
                                                            : "shrinks") +
           " the image from " + byte_count(patch.size_before) + " to " +
           byte_count(patch.size_after);
  // The catalogue's end is turned into a place in this file, so that it compares with changed_end.
  // A negative result must be ruled out before the cast, which would make it huge, and changed_end
  // must hold a value before it is read. A patch whose changes stop exactly at the end gets no
  // note.
  const long end = layout.file_offset(catalogue_end(entries));
  if (end >= 0 && patch.changed_end &&
      *patch.changed_end > static_cast<std::size_t>(end))
    return "changes bytes up to " + byte_count(*patch.changed_end) +
           " into the image, past the end of the catalogue at " +
           byte_count(static_cast<std::size_t>(end));
  return "";
}

std::string describe_applied_patch(const applied_patch &patch,
                                   const image_layout &layout,
                                   const catalogue &entries) {
  std::string text = patch.path + " (" + format_name(patch.format);
  if (patch.format == patch_format::bps) {
    // Eight hex digits and a terminator; the padding keeps leading zeros, so 0x123ABCD shows as
    // 0123abcd.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx",
                  static_cast<unsigned long>(patch.source_crc32));
    text += std::string("; its source CRC-32 ") + crc + " matched";
  }
  const std::string reach = describe_unchecked_reach(patch, layout, entries);
  // The phrase begins with a verb, so "it" is put before it here, where unchecked_reach_of puts
  // the path.
  if (!reach.empty())
    text += "; it " + reach;
  return text + ")";
}

// Patches without a note are left out, so positions in the result do not match those in
// image.applied.
std::vector<std::string> unchecked_reach_of(const image_in_use &image) {
  std::vector<std::string> notes;
  for (const applied_patch &patch : image.applied) {
    const std::string reach =
        describe_unchecked_reach(patch, image.layout, image.entries);
    if (!reach.empty())
      notes.push_back(patch.path + " " + reach);
  }
  return notes;
}

// Returns the lines instead of issuing them; the caller decides when they are held for the end.
std::vector<std::string> unchecked_patch_warnings(const image_in_use &image) {
  std::vector<std::string> warnings;
  for (const std::string &note : unchecked_reach_of(image))
    warnings.push_back(note + "; an IPS patch carries no checksum to show "
                              "which image it is for");
  return warnings;
}

void warn_about_layout(const std::string &path,
                       const std::vector<std::string> &patches,
                       const image_layout &layout) {
  // An empty line means the layout was not in doubt.
  const std::string line =
      layout_warning(printable(path), !patches.empty(), layout);
  if (!line.empty())
    warn_at_end(line);
}

void warn_about_differing_layouts(const std::string &first,
                                  const image_layout &first_layout,
                                  const std::string &second,
                                  const image_layout &second_layout) {
  if (first_layout.headerless == second_layout.headerless)
    return;
  // The layouts differ from here on, so exactly one image is headerless and the names can be
  // sorted by that, whichever order they came in. What lies at 0x8200 in the headered file is at
  // 0x8000 in the other.
  const std::string &flat = first_layout.headerless ? first : second;
  const std::string &headered = first_layout.headerless ? second : first;
  warn_at_end(printable(flat) + " is read without a copier header and " +
              printable(headered) +
              " with one, so each catalogue offset lies 512 bytes apart in "
              "the two files (if not so, --header yes or no reads both "
              "alike)");
}

} // namespace tilepeek
