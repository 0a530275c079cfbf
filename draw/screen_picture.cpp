/*
 * Draws a whole screen into a 16-bit memory bitmap and gives it back as RGB bytes or writes it as
 * a BMP. What is drawn comes in as a callable; page_drawing makes the one for a catalogue page,
 * which render_page_rgb passes on to render_screen_rgb. If the bitmap cannot be created, the
 * result is an empty vector or an error text.
 */
#include "draw/screen_picture.h"

#include <allegro.h>

#include "draw/bmp_output.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"

namespace tilepeek {

std::vector<uint8_t> render_screen_rgb(const screen_drawing &draw) {
  std::vector<uint8_t> rgb;
  rgb.reserve(screen_width * screen_height * 3); // before the bitmap is held
  BITMAP *picture = create_bitmap_ex(16, screen_width, screen_height);
  if (picture == nullptr)
    return {};
  draw(picture);
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) {
      const int c = getpixel(picture, x, y);
      // Each pixel's packed fields are widened to 8 bits again, so the bytes carry only 16-bit
      // colour precision.
      rgb.insert(rgb.end(), {static_cast<uint8_t>(getr16(c)),
                             static_cast<uint8_t>(getg16(c)),
                             static_cast<uint8_t>(getb16(c))});
    }
  destroy_bitmap(picture);
  return rgb;
}

bool write_screen_bmp(staged_file &file, const screen_drawing &draw,
                      std::string &error) {
  BITMAP *picture = create_bitmap_ex(16, screen_width, screen_height);
  if (picture == nullptr) {
    error = "out of memory";
    return false;
  }
  draw(picture);
  const bool written = write_bmp(file, picture, error);
  destroy_bitmap(picture);
  return written;
}

// The drawing keeps a reference to entries and the bare stream pointer, so both must last until
// its last call.
screen_drawing page_drawing(FILE *rom_file, int page_start,
                            const catalogue &entries, palette_choice palette) {
  return [rom_file, page_start, palette, &entries](BITMAP *target) {
    sprite_canvas canvas;
    sprite_palette colours;
    chosen_colours forced;
    const bool one =
        load_chosen_colours(rom_file, entries.palettes, palette, forced);
    draw_page(target, rom_file, page_start, canvas, colours, entries,
              one ? &forced : nullptr);
  };
}

std::vector<uint8_t> render_page_rgb(FILE *rom_file, int page_start,
                                     const catalogue &entries) {
  return render_screen_rgb(page_drawing(rom_file, page_start, entries));
}

} // namespace tilepeek
