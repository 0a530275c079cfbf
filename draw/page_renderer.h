// Paints one page of the catalogue: 40 sprites in 4 rows of 10, each under
// its catalogue number.
#pragma once

#include <cstdio>

#include "rom/palette.h"
#include "rom/palette_choice.h"
#include "rom/tiles.h"

struct BITMAP;

namespace tilepeek {

// Clears `target` (at least 640x480, 16 bits per pixel; the viewer passes
// the library's screen) and draws the sprites page_start..page_start+39,
// decoding each sprite and its palette from `rom_file` into the caller's
// scratch canvas and colours. Every pixel of every 64x80 sprite area is
// plotted, so colour 0 and the canvas outside the sprite come out black.
// Each sprite is decoded in its format, in as many colours of its palette
// as the format has.
// page_start should lie in 0..1104; a cell past the catalogue's end stays
// black, without a label. With `forced`, every sprite is drawn in those
// colours of its format instead of its own palette's (load_chosen_colours). The
// sprites and their palettes are `entries`'.
void draw_page(BITMAP *target, FILE *rom_file, int page_start,
               sprite_canvas &canvas, sprite_palette &colours,
               const catalogue &entries,
               const chosen_colours *forced = nullptr);

} // namespace tilepeek
