// The palette files' edits: each palette's bytes as its file sets them,
// claimed against the other edits and written.
#include "edit/import_detail.h"

#include "edit/image_info.h"

namespace tilepeek::import_detail {

namespace {

// The bytes palette `number` at `slot` takes as `files` set it: its
// entries 1..count-1, each word the file's colour and bit 15 as `image`
// holds it.
claim palette_claim(const rom_view &image, long slot, int number,
                    const palette_files &files) {
  claim edit{slot + 2,
             read_rom_bytes(image.file, slot + 2,
                            2 * static_cast<std::size_t>(files.count) - 2),
             "palette", number, files.gpl.empty() ? files.pal : files.gpl};
  for (int i = 1; i < files.count; ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(i - 1);
    const uint16_t word = static_cast<uint16_t>(
        round_colour(files.colours[i]) | (edit.bytes[at + 1] & 0x80u) << 8);
    edit.bytes[at] = static_cast<uint8_t>(word & 0xFF); // little-endian
    edit.bytes[at + 1] = static_cast<uint8_t>(word >> 8);
  }
  return edit;
}

// Writes palette `edit`, reporting the entries whose colour differs from
// `words`, the palette as the image holds it.
bool apply_palette(import_plan &plan, const rom_view &image, const claim &edit,
                   const palette_files &files, const wide_colour_words &words,
                   std::string &error) {
  palette_change change{edit.number, {}, files.read_from};
  for (int i = 1; i < files.count; ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(i - 1);
    if (round_colour(files.colours[i]) ==
        (words[static_cast<std::size_t>(i)] & 0x7FFFu))
      continue;
    bool changed = false;
    if (!change_byte(plan, image, edit.start + static_cast<long>(at),
                     edit.bytes[at], changed) ||
        !change_byte(plan, image, edit.start + static_cast<long>(at) + 1,
                     edit.bytes[at + 1], changed)) {
      error = edit.path + ": palette " + std::to_string(edit.number) +
              "'s entry " + std::to_string(i) + " lies " +
              missing_side(image.layout, edit.start + static_cast<long>(at));
      return false;
    }
    change.entries.push_back(i);
  }
  if (!change.entries.empty())
    plan.palettes.push_back(change);
  return true;
}

} // namespace

bool apply_palette_files(import_plan &plan, const rom_view &image,
                         const import_request &request, claimed_bytes &claimed,
                         std::vector<wide_colour_words> &set_palettes,
                         std::string &error) {
  const catalogue &entries = request.entries;
  const std::vector<int> widths = palette_widths(entries);
  std::vector<wide_colour_words> image_palettes;
  for (int p = 0; p < entries.palette_count(); ++p)
    image_palettes.push_back(
        read_colour_words_at(image.file, entries.palette_offset(p),
                             widths[static_cast<std::size_t>(p)]));
  set_palettes = image_palettes;
  if (request.palettes_dir.empty())
    return true;
  std::map<int, palette_files> found;
  if (!read_palette_dir(request.palettes_dir, widths, found, error))
    return false;
  for (auto &[number, files] : found) {
    const std::size_t p = static_cast<std::size_t>(number);
    warn_about_entry_0(files, plan.warnings);
    if (!choose_palette_file(files, image_palettes[p], error))
      return false;
    // A file that changes nothing holds no bytes, as an unchanged
    // picture holds none.
    if (!changes_palette(files.colours, image_palettes[p], files.count))
      continue;
    const claim edit =
        palette_claim(image, entries.palette_offset(number), number, files);
    if (!claimed.agree(edit, error) ||
        !apply_palette(plan, image, edit, files, image_palettes[p], error))
      return false;
    for (int i = 1; i < files.count; ++i)
      set_palettes[p][static_cast<std::size_t>(i)] =
          round_colour(files.colours[i]);
  }
  return true;
}

} // namespace tilepeek::import_detail
