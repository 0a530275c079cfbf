/*
 * Turns a palette choice into colours, steps through the choices and names them. A choice is a
 * table index or one of the special values, and stepping works on its distance from the first
 * choice allowed.
 */
#include "draw/palette_choice.h"

#include "rom/catalogue.h"

namespace tilepeek {

palette_table builtin_palette_table() { return builtin_catalogue().palettes; }

bool load_chosen_palette(FILE *rom_file, const palette_table &table, int choice,
                         sprite_palette &colours, int count) {
  // Grey is computed from the colour count, so it needs neither a table entry nor a read from the
  // image.
  if (choice == palette_grey) {
    for (int i = 0; i < count; ++i)
      colours.red[i] = colours.green[i] = colours.blue[i] =
          grey_ramp_component(i, count);
    return true;
  }
  if (choice < 0 || static_cast<std::size_t>(choice) >= table.size())
    return false;
  load_palette_colours(rom_file, table[static_cast<std::size_t>(choice)], count,
                       colours);
  return true;
}

bool load_chosen_colours(FILE *rom_file, const palette_table &table, int choice,
                         chosen_colours &colours) {
  // The same choice is loaded once per format, each with that format's own number of colours.
  for (const tile_format_facts &row : tile_format_table)
    if (!load_chosen_palette(rom_file, table, choice,
                             colours.of_format[static_cast<int>(row.format)],
                             row.colours))
      return false;
  return true;
}

int existing_palette_choice(int choice, int first, int table_size) {
  return choice < first || choice >= table_size ? first : choice;
}

int cycle_palette(int choice, int first, int table_size, int step) {
  const int count = table_size - first; // choices first..table_size-1
  const int place = existing_palette_choice(choice, first, table_size) - first;
  // C++ remainders can be negative, so count is added before the second one: stepping -1 from 0
  // among choices 0..5 gives -1, then 5. table_size must exceed first, or this divides by zero.
  return first + ((place + step) % count + count) % count;
}

std::string palette_choice_name(int choice) {
  if (choice == palette_as_catalogued)
    return "the catalogue's palettes";
  if (choice == palette_grey)
    return "grey";
  return "palette " + std::to_string(choice);
}

} // namespace tilepeek
