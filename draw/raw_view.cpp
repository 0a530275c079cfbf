#include "draw/raw_view.h"

#include <allegro.h>

#include "draw/page_layout.h"
#include "draw/screen_update.h"
#include "rom/layout.h"
#include "rom/rom_file.h"

namespace tilepeek {

const palette_file_colours raw_palettes::no_palette_file{};

namespace {

// `size` bytes from catalogue offset `offset` (0 or more) as the stream
// reads them, 0xFF past the end: one seek and a run of reads under one
// lock, for a stream of any kind.
std::vector<uint8_t> read_view_bytes(FILE *rom_file, long offset,
                                     std::size_t size) {
  std::vector<uint8_t> bytes(size);
  const rom_stream_lock lock(rom_file);
  seek_rom(rom_file, offset);
  for (uint8_t &byte : bytes)
    byte = read_rom_byte(rom_file);
  return bytes;
}

rgb_colour colour_of_word(uint16_t word) {
  int r = 0, g = 0, b = 0;
  convert_colour_word(word, r, g, b);
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
          static_cast<uint8_t>(b)};
}

// `count` colours from the words at `offset`, as a table palette is read.
void read_word_colours(FILE *rom_file, long offset,
                       std::vector<rgb_colour> &colours) {
  const wide_colour_words words =
      read_colour_words_at(rom_file, offset, static_cast<int>(colours.size()));
  for (std::size_t i = 1; i < colours.size(); ++i)
    colours[i] = colour_of_word(words[i]); // a negative offset: all black
}

std::vector<int> screen_colours(const std::vector<rgb_colour> &colours) {
  std::vector<int> pixel;
  pixel.reserve(colours.size());
  for (const rgb_colour &c : colours)
    pixel.push_back(makecol16(c.r, c.g, c.b));
  return pixel;
}

// Pixel (x, y) of a tile at zoom z with its top-left corner at (x0, y0).
void put_tile_pixel(BITMAP *target, int x0, int y0, int x, int y, int z,
                    int colour) {
  if (z == 1) // a single pixel: putpixel costs less than rectfill
    putpixel(target, x0 + x, y0 + y, colour);
  else
    rectfill(target, x0 + x * z, y0 + y * z, x0 + x * z + z - 1,
             y0 + y * z + z - 1, colour);
}

void draw_tiles(BITMAP *target, FILE *rom_file, const raw_palettes &palettes,
                const raw_view_settings &view) {
  const std::vector<int> pixel =
      screen_colours(raw_view_colours(rom_file, palettes, view));
  const int z = view.zoom, side = tile_size * z;
  const auto bytes = static_cast<std::size_t>(raw_tile_bytes(view));
  const long count = static_cast<long>(view.width) * raw_rows(z);
  // The screen's bytes in one read: tiles follow each other from O.
  const std::vector<uint8_t> screen = read_view_bytes(
      rom_file, view.offset, static_cast<std::size_t>(count) * bytes);
  uint8_t indices[tile_pixel_count];
  for (long k = 0; k < count; ++k) {
    decode_tile_pixels(view.format,
                       &screen[static_cast<std::size_t>(k) * bytes], indices);
    const int x0 = static_cast<int>(k % view.width) * side;
    const int y0 = static_cast<int>(k / view.width) * side;
    for (int y = 0; y < tile_size; ++y)
      for (int x = 0; x < tile_size; ++x)
        put_tile_pixel(target, x0, y0, x, y, z, pixel[indices[y * 8 + x]]);
  }
}

void draw_swatches(BITMAP *target, FILE *rom_file,
                   const raw_view_settings &view) {
  constexpr int count = swatches_a_row * swatch_rows;
  const std::vector<uint8_t> bytes =
      read_view_bytes(rom_file, view.offset, count * colour_word_bytes);
  const int white = makecol16(255, 255, 255);
  for (int k = 0; k < count; ++k) {
    const auto at = static_cast<std::size_t>(k * colour_word_bytes);
    const auto word = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    const rgb_colour c = colour_of_word(word);
    const int x = swatch_step_x * (k % swatches_a_row);
    const int y = swatch_step_y * (k / swatches_a_row);
    const int right = x + swatch_width - 1, bottom = y + swatch_height - 1;
    rectfill(target, x, y, right, bottom, makecol16(c.r, c.g, c.b));
    if ((word & 0x8000u) != 0) // no real palette sets it: framed to show
      rect(target, x, y, right, bottom, white);
  }
}

} // namespace

std::string raw_palette_name(const raw_view_settings &view) {
  return view.palette.is_at_offset()
             ? "palette at " + format_offset(view.palette_offset)
             : palette_choice_name(view.palette);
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

std::string raw_status_text(const raw_view_settings &view, long hovered,
                            int word) {
  std::string text = view.image_empty ? std::string("empty image")
                                      : "offset " + format_offset(view.offset) +
                                            address_after(view, view.offset);
  if (view.colours)
    text += "  colours";
  else
    text += "  width " + std::to_string(view.width) + "  zoom " +
            std::to_string(view.zoom);
  text += std::string("  ") + facts_of(view.format).name + "  " +
          raw_palette_name(view);
  if (hovered < 0 || view.image_empty)
    return text;
  if (!view.colours)
    return text + "  tile " + format_offset(hovered) +
           address_after(view, hovered);
  if (word < 0)
    return text;
  char shown[32];
  std::snprintf(shown, sizeof shown, "  $%04X (%d,%d,%d)",
                static_cast<unsigned>(word), word & 31, word >> 5 & 31,
                word >> 10 & 31);
  return text + shown;
}

uint16_t read_raw_word(FILE *rom_file, long offset) {
  const std::vector<uint8_t> bytes =
      read_view_bytes(rom_file, offset, colour_word_bytes);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

std::vector<rgb_colour> raw_view_colours(FILE *rom_file,
                                         const raw_palettes &palettes,
                                         const raw_view_settings &view) {
  const int n = facts_of(view.format).colours;
  std::vector<rgb_colour> colours(static_cast<std::size_t>(n), {0, 0, 0});
  const int table_size = static_cast<int>(palettes.table.size());
  const int number = view.palette.palette_number();
  if (view.palette.is_grey()) {
    for (int i = 1; i < n; ++i) {
      const auto grey = static_cast<uint8_t>(grey_ramp_component(i, n));
      colours[static_cast<std::size_t>(i)] = {grey, grey, grey};
    }
  } else if (view.palette.is_at_offset()) {
    read_word_colours(rom_file, view.palette_offset, colours);
  } else if (number >= 0 && number < table_size) {
    read_word_colours(
        rom_file, palettes.table[static_cast<std::size_t>(number)], colours);
  } else if (number >= table_size && number < palettes.count()) {
    const std::vector<rgb_colour> &file = palettes.file.colours;
    const auto first =
        static_cast<std::size_t>(number - table_size) * palette_colours;
    for (std::size_t i = 1; i < colours.size() && first + i < file.size(); ++i)
      colours[i] = file[first + i];
  }
  return colours;
}

void draw_raw_status(BITMAP *target, FILE *rom_file,
                     const raw_view_settings &view, long hovered) {
  const one_screen_update update(target);
  const int black = makecol16(0, 0, 0);
  const int word = view.colours && hovered >= 0 && !view.image_empty
                       ? read_raw_word(rom_file, hovered)
                       : -1;
  rectfill(target, 0, raw_grid_bottom, screen_width - 1, screen_height - 1,
           black);
  textprintf_ex(target, font, 0, raw_status_y, makecol16(255, 255, 255), black,
                "%s", raw_status_text(view, hovered, word).c_str());
}

void draw_raw_view(BITMAP *target, FILE *rom_file, const raw_palettes &palettes,
                   const raw_view_settings &view, long hovered) {
  const one_screen_update update(target);
  clear_bitmap(target);
  // An empty image has nothing to draw: its grid stays black.
  if (view.colours && !view.image_empty)
    draw_swatches(target, rom_file, view);
  else if (!view.image_empty)
    draw_tiles(target, rom_file, palettes, view);
  draw_raw_status(target, rom_file, view, hovered);
}

} // namespace tilepeek
