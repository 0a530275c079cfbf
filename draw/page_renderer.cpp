/*
 * Paints a page cell by cell, decoding each sprite into one shared canvas and plotting it before
 * the next sprite overwrites it. Colours come either from the sprite's own palette, loaded afresh
 * for each cell, or from a ready set chosen by the sprite's format.
 */
#include "draw/page_renderer.h"

#include <allegro.h>

#include "draw/page_layout.h"
#include "draw/screen_update.h"

namespace tilepeek {

void draw_page(BITMAP *target, FILE *rom_file, int page_start,
               sprite_canvas &canvas, sprite_palette &colours,
               const catalogue &entries, const chosen_colours *forced) {
  const one_screen_update update(target);
  clear_bitmap(target);
  const int white = makecol16(255, 255, 255);
  const int black = makecol16(0, 0, 0); // opaque label background
  for (int row = 0; row < page_rows; ++row)
    for (int column = 0; column < page_columns; ++column) {
      const cell_position cell = locate_cell(page_start, row, column);
      // With 50 sprites and a page starting at 40, cells up to 49 are drawn and the rest skipped.
      // This also keeps numbers past the end away from the unchecked find below.
      if (cell.number > last_shown(page_start, entries.count()))
        continue; // past the catalogue: black, as the clear left it
      int width_tiles = 0, height_tiles = 0, palette = 0;
      load_sprite(rom_file, cell.number, canvas, width_tiles, height_tiles,
                  palette, entries);
      const tile_format format = entries.find(cell.number)->format;
      const sprite_palette *shown = &colours;
      // Forced colours are already loaded, so the scratch palette is left untouched.
      if (forced != nullptr)
        shown = &(*forced)[format];
      else
        load_palette_colours(rom_file, entries.palette_offset(palette),
                             facts_of(format).colours, colours);
      for (int k = 0; k < canvas_height; ++k)
        for (int l = 0; l < canvas_width; ++l) {
          const int i = canvas.pixels[k * canvas_width + l];
          putpixel(target, cell.sprite_x + l, cell.sprite_y + k,
                   makecol16(shown->red[i], shown->green[i], shown->blue[i]));
        }
      textprintf_ex(target, font, cell.label_x, cell.label_y, white, black,
                    "%d", cell.number);
    }
}

} // namespace tilepeek
