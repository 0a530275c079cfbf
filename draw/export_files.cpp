/*
 * Builds export files in memory from a catalogue and the image it describes. Each function looks
 * up sprite or palette offsets in the catalogue it is given and hands the result to an encoder or
 * formatter. The JSON text needs only the layout and the entries, while the PNG and palette
 * functions also read colours from the image.
 */
#include "draw/export_files.h"

#include "draw/sprite_pictures.h"
#include "files/export_names.h"
#include "files/palette_file.h"
#include "files/png_output.h"
#include "rom/catalogue.h"
#include "rom/palette.h"

namespace tilepeek {

bool make_sprite_png(FILE *rom_file, int number, int scale,
                     std::vector<uint8_t> &png, std::string &error,
                     const catalogue &entries) {
  const sprite_image sprite = crop_sprite(rom_file, number, scale, entries);
  // The format's colour count sizes both the loaded palette and the PNG's, so the two agree.
  const int count = facts_of(sprite.format).colours;
  const wide_rgb_palette colours = load_full_palette_at(
      rom_file, entries.palette_offset(sprite.palette), count);
  // The encoder writes through append_to, so a reused buffer is emptied first or its old bytes
  // would come before this PNG.
  png.clear();
  std::string why;
  if (!encode_indexed_png(append_to(png), sprite.width, sprite.height,
                          sprite.indices, colours.data(), count, true, why)) {
    error = "cannot make " + sprite_file_name(number) + ": " + why;
    return false;
  }
  return true;
}

std::string make_catalogue_json(const image_layout &layout, int first, int last,
                                int scale, const catalogue &entries) {
  std::vector<catalogue_row> rows;
  for (int n = first; n <= last; ++n) {
    // The result is used without a null check, so the caller must keep first..last inside the
    // catalogue.
    const sprite_entry &e = *entries.find(n);
    const long palette = entries.palette_offset(e.palette);
    const auto address = layout.snes_address(e.rom_offset);
    // An offset without a SNES address gives a row with an empty address string.
    rows.push_back({n, layout.file_offset(e.rom_offset), e.width_tiles,
                    e.height_tiles, facts_of(e.format).name, sprite_stride(e),
                    e.palette, static_cast<int>(palette_slot_at(palette)),
                    layout.file_offset(palette),
                    address ? format_snes_address(*address) : "", e.block,
                    e.block_offset});
  }
  return format_catalogue_json(!layout.headerless, scale, rows);
}

std::vector<std::pair<std::string, std::string>>
make_palette_files(const rom_view &rom, const catalogue &entries) {
  std::vector<std::pair<std::string, std::string>> files;
  // Indexed by palette number, this sets how many colours both files of a palette hold.
  const std::vector<int> widths = palette_widths(entries);
  for (int p = 0; p < entries.palette_count(); ++p) {
    const long offset = entries.palette_offset(p);
    const int count = widths[static_cast<std::size_t>(p)];
    const wide_rgb_palette colours =
        load_full_palette_at(rom.file, offset, count);
    files.emplace_back(
        palette_file_name(p, true),
        format_gpl_palette(p, static_cast<int>(palette_slot_at(offset)),
                           colours.data(), count));
    files.emplace_back(palette_file_name(p, false),
                       format_pal_palette(colours.data(), count));
  }
  return files;
}

} // namespace tilepeek
