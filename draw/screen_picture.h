// A whole 640x480 screen drawn off-screen, as the viewer's screenshot of
// it would hold it: for the tools that write a page or the inspector
// without a display.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "files/staged_file.h"
#include "rom/catalogue.h"
#include "rom/palette_choice.h"

struct BITMAP;

namespace tilepeek {

// Draws onto a 640x480 16-bit bitmap that stands for the screen.
using screen_drawing = std::function<void(BITMAP *target)>;

// The screen `draw` makes, as 640*480*3 RGB bytes, row-major, each 16-bit
// pixel widened as the library's BMP writer widens it (so a PNG of these
// bytes shows what the BMP shows). Needs the graphics library installed.
// Returns no bytes when the bitmap cannot be made.
std::vector<uint8_t> render_screen_rgb(const screen_drawing &draw);

// The screen `draw` makes, written into the open `file` by the library's
// BMP writer exactly as the viewer's screenshot is, and closed. Returns
// false with `error` set on a failed write or when the bitmap cannot be
// made; the file is then left unpublished.
bool write_screen_bmp(staged_file &file, const screen_drawing &draw,
                      std::string &error);

// draw_page from `page_start` of `rom_file` as a screen_drawing, the
// sprites `entries`' (which must outlive the drawing), every sprite in
// palette choice `palette` of their table (load_chosen_palette;
// as_catalogued: each its own).
screen_drawing
page_drawing(FILE *rom_file, int page_start, const catalogue &entries,
             palette_choice palette = palette_choice::as_catalogued());

// That page as render_screen_rgb gives it.
std::vector<uint8_t> render_page_rgb(FILE *rom_file, int page_start,
                                     const catalogue &entries);

} // namespace tilepeek
