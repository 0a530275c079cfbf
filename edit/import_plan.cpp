// The plan's bytes changed, and plan_import, which takes the import's
// steps (edit/import_*.cpp, edit/import_detail.h) in order.
#include "edit/import_plan.h"

#include <algorithm>

#include "edit/import_detail.h"
#include "files/ordered_jobs.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace import_detail {

uint8_t edited_byte(const import_plan &plan, const rom_view &image,
                    long offset) {
  if (image.layout.covers(offset, 1) != coverage::whole)
    return read_rom_byte_at(image.file, offset);
  return plan
      .edited[static_cast<std::size_t>(image.layout.file_offset(offset))];
}

bool change_byte(import_plan &plan, const rom_view &image, long offset,
                 uint8_t value, bool &changed) {
  if (edited_byte(plan, image, offset) == value)
    return true;
  if (image.layout.covers(offset, 1) != coverage::whole)
    return false;
  plan.edited[static_cast<std::size_t>(image.layout.file_offset(offset))] =
      value;
  plan.changed_offsets.push_back(offset);
  changed = true;
  return true;
}

} // namespace import_detail

using import_detail::apply_block_sprite;
using import_detail::apply_palette_files;
using import_detail::apply_sprite;
using import_detail::check_block_places;
using import_detail::claim_sprite;
using import_detail::claimed_bytes;
using import_detail::edited_blocks;
using import_detail::map_sprite_file;
using import_detail::mapped_sprite;
using import_detail::picture_entries;
using import_detail::repack_blocks;
using import_detail::sprite_file_names;

namespace {

// Applies `mapped`, the pictures' changes taken in number order: a sprite
// in a packed block laid over its block's unpacked bytes, any other
// claimed and written; false with mapped.error set for a problem, the
// picture's own among them.
bool apply_mapped_sprite(import_plan &plan, const rom_view &image,
                         const catalogue &entries, claimed_bytes &claimed,
                         edited_blocks &blocks, mapped_sprite &mapped) {
  if (mapped.error.empty() && !mapped.unchanged && mapped.entry->in_block())
    return apply_block_sprite(plan, entries, blocks, mapped);
  return mapped.error.empty() &&
         (mapped.unchanged ||
          (claim_sprite(claimed, mapped, mapped.entry->rom_offset) &&
           apply_sprite(plan, image, mapped)));
}

// Pictures a task of the import's work.
constexpr std::size_t pictures_a_task = 4;

} // namespace

bool plan_import(const std::vector<uint8_t> &image, const image_layout &layout,
                 const import_request &request, int jobs, import_plan &plan,
                 std::string &error) {
  plan = import_plan{};
  plan.edited = image;
  // The image as its stream reads it: one stream for the changes made on
  // this thread, and a pool of them for the pictures mapped on others.
  const memory_rom_view original(image.data(), layout),
      mapping(image.data(), layout);
  rom_stream_pool streams(mapping.view().file);
  const auto refuse = [&](const std::string &why) {
    error = why;
    plan = import_plan{};
    return false;
  };

  // Palettes first: the sprites are matched against what they set.
  const catalogue &entries = request.entries;
  std::vector<wide_colour_words> set_palettes;
  claimed_bytes claimed; // every edit's bytes: palettes', then pictures'
  std::string why;
  if (!apply_palette_files(plan, original.view(), request, claimed,
                           set_palettes, why))
    return refuse(why);

  std::vector<std::string> names;
  if (!sprite_file_names(request.sprites_dir, names, plan.warnings, why))
    return refuse(why);
  // Each picture is read and mapped on its own, on any thread; the
  // changes are applied here in number order, the first problem in that
  // order refusing the import.
  const picture_entries pictures(request.entries);
  edited_blocks blocks;
  std::size_t failed = names.size();
  std::string failure;
  const std::size_t taken = run_in_order(
      jobs, names.size(), pictures_a_task,
      [&](std::size_t i) {
        return map_sprite_file(streams, request, pictures, names[i],
                               set_palettes);
      },
      [&](std::size_t i, mapped_sprite &mapped) {
        if (apply_mapped_sprite(plan, original.view(), entries, claimed, blocks,
                                mapped))
          return true;
        failed = i;
        failure = std::move(mapped.error);
        return false;
      });
  if (taken != names.size() || failed != names.size())
    return refuse(failure);
  if (!repack_blocks(plan, original.view(), request, blocks, why))
    return refuse(why);
  std::sort(plan.changed_offsets.begin(), plan.changed_offsets.end());
  if (!check_block_places(plan, original.view(), entries, claimed, why))
    return refuse(why);
  return true;
}

} // namespace tilepeek
