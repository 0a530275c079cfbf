/*
 * Turns a view's choice of colours into component arrays, and steps or names that choice. Filling
 * goes through the grey ramp or a table lookup, repeated per tile format for a whole page.
 * Stepping relies on the places being consecutive integers, so plain arithmetic covers the special
 * choices and palette numbers alike.
 */
#include "rom/palette_choice.h"

namespace tilepeek {

bool load_chosen_palette(FILE *rom_file, const palette_table &table,
                         palette_choice choice, sprite_palette &colours,
                         int count) {
  if (choice.is_grey()) {
    for (int i = 0; i < count; ++i)
      colours.red[i] = colours.green[i] = colours.blue[i] =
          grey_ramp_component(i, count);
    return true;
  }
  const int number = choice.palette_number();
  // The sprites' own colours and the words at an offset both arrive as -1 and are refused here.
  if (number < 0 || static_cast<std::size_t>(number) >= table.size())
    return false;
  load_palette_colours(rom_file, table[static_cast<std::size_t>(number)], count,
                       colours);
  return true;
}

bool load_chosen_colours(FILE *rom_file, const palette_table &table,
                         palette_choice choice, chosen_colours &colours) {
  // Failure depends only on the choice and the table, so it comes at the first row, before
  // anything is written.
  for (const tile_format_facts &row : tile_format_table)
    if (!load_chosen_palette(rom_file, table, choice,
                             colours.of_format[static_cast<int>(row.format)],
                             row.colours))
      return false;
  return true;
}

palette_choice existing_palette_choice(palette_choice choice,
                                       palette_choice first, int table_size) {
  if (choice.is_at_offset())
    return choice;
  return choice.place_ < first.place_ || choice.place_ >= table_size ? first
                                                                     : choice;
}

palette_choice cycle_palette(palette_choice choice, palette_choice first,
                             int table_size, int step) {
  const int count = table_size - first.place_; // places first..table_size-1
  // existing_palette_choice would let the offset choice through, and its place lies outside the
  // cycle.
  const palette_choice kept =
      choice.is_at_offset()
          ? first
          : existing_palette_choice(choice, first, table_size);
  const int place = kept.place_ - first.place_;
  // Adding count keeps the remainder non-negative: from -2 with 7 palettes, step -1 gives (-1 + 9)
  // % 9 = 8, palette 6.
  return palette_choice(first.place_ +
                        ((place + step) % count + count) % count);
}

std::string palette_choice_name(palette_choice choice) {
  if (choice.is_catalogued())
    return "the catalogue's palettes";
  if (choice.is_grey())
    return "grey";
  if (choice.is_at_offset())
    return "the words at an offset";
  return "palette " + std::to_string(choice.palette_number());
}

} // namespace tilepeek
