#include "draw/raw_view.h"

#include <allegro.h>

#include "draw/page_layout.h"
#include "draw/screen_update.h"
#include "rom/layout.h"

namespace tilepeek {

namespace {

// The 16 screen colours of the view's palette.
void screen_colours(FILE *rom_file, const palette_table &table, int palette,
                    int (&pixel)[palette_colours]) {
  sprite_palette colours{};
  load_chosen_palette(rom_file, table, palette, colours); // else all black
  for (int i = 0; i < palette_colours; ++i)
    pixel[i] = makecol16(colours.red[i], colours.green[i], colours.blue[i]);
}

} // namespace

std::string format_raw_offset(long offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06lX",
                static_cast<unsigned long>(offset));
  return text;
}

namespace {

// "  $A2:8000" after catalogue offset `offset`, where the mapping gives
// it an address (the cartridge offset counts no copier header).
std::string address_after(const raw_view_settings &view, long offset) {
  const auto address =
      snes_address_of(view.mapping, offset - copier_header_bytes);
  return address ? "  " + format_snes_address(*address) : "";
}

} // namespace

std::string raw_status_text(const raw_view_settings &view, long hovered) {
  std::string text =
      (view.image_empty ? std::string("empty image")
                        : "offset " + format_raw_offset(view.offset) +
                              address_after(view, view.offset)) +
      "  width " + std::to_string(view.width) + "  zoom " +
      std::to_string(view.zoom) + "  " + palette_choice_name(view.palette);
  if (hovered >= 0 && !view.image_empty)
    text +=
        "  tile " + format_raw_offset(hovered) + address_after(view, hovered);
  return text;
}

void draw_raw_status(BITMAP *target, const raw_view_settings &view,
                     long hovered) {
  const one_screen_update update(target);
  const int black = makecol16(0, 0, 0);
  rectfill(target, 0, raw_grid_bottom, screen_width - 1, screen_height - 1,
           black);
  textprintf_ex(target, font, 0, raw_status_y, makecol16(255, 255, 255), black,
                "%s", raw_status_text(view, hovered).c_str());
}

void draw_raw_view(BITMAP *target, FILE *rom_file, const palette_table &table,
                   const raw_view_settings &view, long hovered) {
  const one_screen_update update(target);
  clear_bitmap(target);
  int pixel[palette_colours];
  screen_colours(rom_file, table, view.palette, pixel);
  const int z = view.zoom, side = tile_size * z;
  sprite_canvas tile{};
  const long count =
      view.image_empty ? 0 : static_cast<long>(view.width) * raw_rows(z);
  for (long k = 0; k < count; ++k) {
    decode_tile(rom_file, raw_tile_offset(view, k), 0, 0, tile);
    const int x0 = static_cast<int>(k % view.width) * side;
    const int y0 = static_cast<int>(k / view.width) * side;
    for (int y = 0; y < tile_size; ++y)
      for (int x = 0; x < tile_size; ++x) {
        const int colour = pixel[tile.pixels[y * canvas_width + x]];
        if (z == 1) // a single pixel: putpixel costs less than rectfill
          putpixel(target, x0 + x, y0 + y, colour);
        else
          rectfill(target, x0 + x * z, y0 + y * z, x0 + x * z + z - 1,
                   y0 + y * z + z - 1, colour);
      }
  }
  draw_raw_status(target, view, hovered);
}

} // namespace tilepeek
