// tilepeek-import's outputs made and written together, its report, summary.
#include <cstdio>
#include <string>
#include <vector>

#include "files/output_set.h"
#include "files/printable.h"
#include "files/staged_file.h"
#include "patch/bps.h"
#include "patch/ips.h"
#include "tools/cli.h"
#include "tools/import/import.h"
#include "tools/rom_input.h"

namespace tilepeek::import_tool {

namespace {

// Makes and writes the named outputs, and words what the import did. write_outputs builds the
// bytes, stages them in the caller's output_set and publishes them together; the caller keeps that
// set open until report has printed, and only then completes it or takes it back. Patches are made
// from ROM as named, while report compares against the image with its patches applied, so the two
// `before` arguments differ under --patch.
std::string list_entries(const std::vector<int> &entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(entries[i]);
  return text;
}

// The bytes of each output, in the order named: the image `after`, or a
// patch from `before` (ROM as named) to it.
std::vector<uint8_t> make_output(output_kind kind, const std::string &path,
                                 const std::vector<uint8_t> &before,
                                 const std::vector<uint8_t> &after) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (kind == output_kind::image)
    return after;
  if (kind == output_kind::ips_patch) {
    if (!make_ips_patch(before, after, bytes, error))
      fail("cannot make the IPS patch " + path + ": " + error);
  } else if (!make_bps_patch(before, after, bytes, error)) {
    fail("cannot make the BPS patch " + path + ": " + error);
  }
  return bytes;
}

} // namespace

void write_outputs(const import_options &o, const std::vector<uint8_t> &before,
                   const std::vector<uint8_t> &after, output_set &outputs) {
  // Every output is made in memory before the first is staged, so a patch that cannot be made
  // fails the run with nothing staged. bytes[i] belongs to o.named[i], so both loops must keep the
  // same order.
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

void report(const import_plan &plan, const std::vector<uint8_t> &before,
            const std::vector<applied_patch> &applied,
            const image_layout &layout, const catalogue &entries,
            const std::string &checksum_note) {
  for (const applied_patch &patch : applied)
    std::printf("patch: %s\n",
                describe_applied_patch(patch, layout, entries).c_str());
  // Each differing position adds 1. `before` is indexed up to the edited image's size, so it must
  // be at least as long. Bytes rewritten by run's checksum refresh count too.
  int changed_bytes = 0;
  for (std::size_t i = 0; i < plan.edited.size(); ++i)
    changed_bytes += plan.edited[i] != before[i];
  // Leaves before the total line, so the checksum note is not printed here, though the patch lines
  // already are.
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
  for (const block_change &b : plan.blocks) {
    std::string place = "in place";
    // A negative moved_to means the block stayed where it was; 0 is a real offset, hence the test
    // for at least 0.
    if (b.moved_to >= 0)
      place = "moved to " + format_offset(b.moved_to) +
              address_note(layout, b.moved_to) + ", " +
              std::to_string(b.pointers) +
              (b.pointers == 1 ? " pointer" : " pointers") + " rewritten";
    std::printf("block %d: %d %s, packed %zu -> %zu bytes, %s\n", b.number,
                b.sprites, b.sprites == 1 ? "sprite" : "sprites",
                b.packed_before, b.packed_after, place.c_str());
  }
  std::printf("total: %d %s changed; %s\n", changed_bytes,
              changed_bytes == 1 ? "byte" : "bytes", checksum_note.c_str());
}

// The separator depends on position, and the first is tested before the last, so a lone output
// gives "wrote the image a.smc". Three give "wrote the image a.smc, the IPS patch b.ips and the
// BPS patch c.bps".
std::string summarise(const import_options &o) {
  std::string summary = "wrote";
  for (std::size_t i = 0; i < o.named.size(); ++i)
    summary += std::string(i == 0                    ? " "
                           : i + 1 == o.named.size() ? " and "
                                                     : ", ") +
               "the " + std::string(kind_name(o.named[i].first)) + " " +
               o.named[i].second;
  return summary;
}

} // namespace tilepeek::import_tool
