// Where each of a page's 40 cells lies on the 640x480 screen. Pure
// arithmetic, so it can be checked without a display.
#pragma once

#include "rom/catalogue.h"

namespace tilepeek {

constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr int page_rows = 4;
constexpr int page_columns = 10;
constexpr int page_size = page_rows * page_columns; // sprites on a page
constexpr int cell_pitch_x = 64;
constexpr int cell_pitch_y = 110;
constexpr int sprite_area_top = 10; // sprite area below its row's labels
constexpr int label_indent = 15;
constexpr int last_page_start = catalogue_size - page_size; // 1104

// Where the last page of a catalogue of `count` sprites starts: a
// catalogue of fewer than 40 is one page.
constexpr int last_page_start_of(int count) {
  return count > page_size ? count - page_size : 0;
}

// The last catalogue number the page that starts at `page_start` shows of
// a catalogue of `count` sprites (at least 1): its 40th cell's, or the
// catalogue's last where the catalogue ends first. Cells after it are
// empty.
constexpr int last_shown(int page_start, int count) {
  return page_start + page_size <= count ? page_start + page_size - 1
                                         : count - 1;
}

struct cell_position {
  int number;   // catalogue number shown in the cell
  int sprite_x; // top-left pixel of the 64x80 sprite area
  int sprite_y;
  int label_x; // top-left pixel of the label's first character
  int label_y;
};

// Cell (row 0..3, column 0..9) of the page that starts at `page_start`.
constexpr cell_position locate_cell(int page_start, int row, int column) {
  return {page_start + row * page_columns + column, column * cell_pitch_x,
          row * cell_pitch_y + sprite_area_top,
          column * cell_pitch_x + label_indent, row * cell_pitch_y};
}

// The catalogue number whose cell (its 64x110 area, label included) holds
// screen pixel (x, y) on the page that starts at `page_start`, or -1 for
// a pixel outside every cell (below the fourth row, or off the screen).
constexpr int sprite_at(int page_start, int x, int y) {
  if (x < 0 || y < 0 || x >= page_columns * cell_pitch_x ||
      y >= page_rows * cell_pitch_y)
    return -1;
  return page_start + y / cell_pitch_y * page_columns + x / cell_pitch_x;
}
} // namespace tilepeek
