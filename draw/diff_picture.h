// A picture of what changed between two images (edit/compare.h): before,
// after and the changes marked, row by row, on the contact sheet's grid.
#pragma once

#include "draw/sprite_pictures.h"
#include "edit/compare.h"

namespace tilepeek {

// The picture: a row of three panels for each changed sprite, enlarged
// `scale` (1..8) times: before, after, and the after panel dimmed with
// every changed pixel in magenta; then a row for each changed palette:
// its swatches (4, 8, 16 in a row, 256 in 16 rows) before, after, and after
// with the changed entries framed in magenta and the rest dimmed; in every
// panel entry 0 (transparent) and white swatches are outlined in grey (128,
// 128, 128), so that the strip reads right on a white page. Laid out and
// labelled as the contact sheet is, colour 0 transparent. Needs the graphics
// library installed; returns an empty image for no differences or past
// sheet_pixel_limit.
rgba_image draw_difference(const image_difference &difference, int scale);

// draw_difference's size in pixels, without drawing.
void measure_difference(const image_difference &difference, int scale,
                        int &width, int &height);

} // namespace tilepeek
