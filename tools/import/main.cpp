// tilepeek-import: edited sprites and palettes back into the image.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "edit/blocks.h"
#include "edit/import_plan.h"
#include "files/catalogue_file.h"
#include "files/output_files.h"
#include "files/output_set.h"
#include "files/staged_file.h"
#include "rom/checksum.h"
#include "rom/layout.h"
#include "tools/cli.h"
#include "tools/import/import.h"
#include "tools/rom_input.h"

namespace tilepeek::import_tool {

namespace {

std::string hex_word(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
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
  bool answered = false;
  const import_options o = read_options(argc, argv, answered);
  if (answered)
    return 0;
  check_output_names(o);

  // Every check before anything is written: the image, the outputs, then
  // every PNG and palette file. No output may be any file read.
  // The edits go over ROM with its patches; the patches written are from
  // ROM itself.
  image_in_use image;
  load_failure failure;
  if (!load_image({o.rom_path, {}, o.header, {}, true}, catalogue{}, image,
                  failure))
    fail(failure.line);
  std::vector<file_identity> inputs = image.inputs;
  image.entries = read_catalogue_option(o.catalogue_path, inputs);
  // Its addresses are read once the patched image is laid out.
  catalogue &entries = image.entries;
  import_request request{o.sprites_dir, o.palettes, entries};
  const std::vector<file_identity> pictures = identify_import_inputs(request);
  inputs.insert(inputs.end(), pictures.begin(), pictures.end());
  std::vector<uint8_t> patched = image.bytes;
  std::vector<applied_patch> applied;
  apply_patch_files(patched, o.patches, applied, inputs);
  for (const auto &[kind, path] : o.named)
    check_output(path, o.force, inputs);

  image_layout layout =
      layout_of_bytes(patched.data(), patched.size(), o.header);
  layout.mapping = chosen_mapping(layout.mapping, {o.mapping, entries.mapping});
  warn_about_layout(o.rom_path, o.patches, layout);
  std::string error;
  if (!resolve_catalogue_addresses(entries, layout, error))
    fail(entries.file + ": " + error);
  // The sprites in blocks read from the blocks of the image edited.
  find_blocks(memory_rom_view(patched.data(), layout).view(), entries);
  request.free = read_free_ranges(o, layout);
  import_plan plan;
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
  if (!o.named.empty())
    say(summarise(o));
  return 0;
}

} // namespace

} // namespace tilepeek::import_tool

int main(int argc, char **argv) {
  return tilepeek::run_tool("tilepeek-import", [&] {
    return tilepeek::import_tool::run(argc, argv);
  });
}
