/*
 * Turns the bytes of a ROM image, or of one block unpacked from it, into 16-bit pixels and status
 * text. draw_raw_view clears the target, draws either tiles or colour swatches, and ends with
 * draw_raw_status, which also works alone when only the pointer has moved. Nothing is kept between
 * calls. To show a packed block, unpack_raw_block fills its bytes first, raw_block_view then makes
 * settings that count offsets within it, and the caller hands over both, the bytes through
 * raw_bytes.
 */
#include "draw/raw_view.h"

#include <allegro.h>

#include <algorithm>
#include <string_view>

#include "draw/page_layout.h"
#include "draw/screen_update.h"
#include "rom/layout.h"
#include "rom/rom_file.h"

namespace tilepeek {

// raw_palettes keeps only a reference to its file colours, so the default argument needs an object
// that lasts for the whole program.
const palette_file_colours raw_palettes::no_palette_file{};

namespace {

// `size` bytes from catalogue offset `offset` (0 or more) as the stream
// reads them, 0xFF past the end: one seek and a run of reads under one
// lock, for a stream of any kind.
std::vector<uint8_t> read_view_bytes(FILE *rom_file, long offset,
                                     std::size_t size) {
  std::vector<uint8_t> bytes(size);
  // Held until the return: the reads depend on the position the seek set, which another user of
  // the stream would move.
  const rom_stream_lock lock(rom_file);
  seek_rom(rom_file, offset);
  for (uint8_t &byte : bytes)
    byte = read_rom_byte(rom_file);
  return bytes;
}

// `size` bytes from `offset` of the block's unpacked bytes when
// `in_block` (0xFF past their end), else of the image.
std::vector<uint8_t> read_shown_bytes(const raw_bytes &source, bool in_block,
                                      long offset, std::size_t size) {
  if (!in_block || source.block == nullptr)
    return read_view_bytes(source.image, offset, size);
  // Filled with 0xFF first, so the copy can simply stop at the block's end: 8 bytes from offset 96
  // of a 100-byte block are 4 copied bytes and 4 of 0xFF.
  std::vector<uint8_t> bytes(size, 0xFF);
  const std::vector<uint8_t> &block = *source.block;
  const auto from = static_cast<std::size_t>(offset);
  for (std::size_t i = 0; i < size && from + i < block.size(); ++i)
    bytes[i] = block[from + i];
  return bytes;
}

rgb_colour colour_of_word(uint16_t word) {
  int r = 0, g = 0, b = 0;
  convert_colour_word(word, r, g, b);
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
          static_cast<uint8_t>(b)};
}

// `count` colours from the words at `offset`, as a table palette is read.
void read_word_colours(const raw_bytes &source, bool in_block, long offset,
                       std::vector<rgb_colour> &colours) {
  if (!in_block || source.block == nullptr) {
    const wide_colour_words words = read_colour_words_at(
        source.image, offset, static_cast<int>(colours.size()));
    for (std::size_t i = 1; i < colours.size(); ++i)
      colours[i] = colour_of_word(words[i]); // a negative offset: all black
    return;
  }
  if (offset < 0)
    return; // all black
  // Word 0 is read too, though not used, so that colour i sits at bytes 2i and 2i + 1: colour 3 at
  // bytes 6 and 7, low byte first.
  const std::vector<uint8_t> bytes = read_shown_bytes(
      source, true, offset, colours.size() * colour_word_bytes);
  for (std::size_t i = 1; i < colours.size(); ++i)
    colours[i] = colour_of_word(
        static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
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

void draw_tiles(BITMAP *target, const raw_bytes &source,
                const raw_palettes &palettes, const raw_view_settings &view) {
  const std::vector<int> pixel =
      screen_colours(raw_view_colours(source, palettes, view));
  const int z = view.zoom, side = tile_size * z;
  const auto bytes = static_cast<std::size_t>(raw_tile_bytes(view));
  const long count = static_cast<long>(view.width) * raw_rows(z);
  // The screen's bytes in one read: tiles follow each other from O.
  const std::vector<uint8_t> screen =
      read_shown_bytes(source, view.in_block(), view.offset,
                       static_cast<std::size_t>(count) * bytes);
  uint8_t indices[tile_pixel_count];
  for (long k = 0; k < count; ++k) {
    decode_tile_pixels(view.format,
                       &screen[static_cast<std::size_t>(k) * bytes], indices);
    // Tile 17 of a 16-wide view is column 1, row 1: at zoom 2 its corner is (16, 16).
    const int x0 = static_cast<int>(k % view.width) * side;
    const int y0 = static_cast<int>(k / view.width) * side;
    for (int y = 0; y < tile_size; ++y)
      for (int x = 0; x < tile_size; ++x)
        put_tile_pixel(target, x0, y0, x, y, z, pixel[indices[y * 8 + x]]);
  }
}

void draw_swatches(BITMAP *target, const raw_bytes &source,
                   const raw_view_settings &view) {
  constexpr int count = swatches_a_row * swatch_rows;
  const std::vector<uint8_t> bytes = read_shown_bytes(
      source, view.in_block(), view.offset, count * colour_word_bytes);
  const int white = makecol16(255, 255, 255);
  for (int k = 0; k < count; ++k) {
    const auto at = static_cast<std::size_t>(k * colour_word_bytes);
    const auto word = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    const rgb_colour c = colour_of_word(word);
    // Swatch 17 is column 1, row 1: it starts at (40, 24) and, as rectfill and rect include their
    // last pixel, ends at (71, 39).
    const int x = swatch_step_x * (k % swatches_a_row);
    const int y = swatch_step_y * (k / swatches_a_row);
    const int right = x + swatch_width - 1, bottom = y + swatch_height - 1;
    rectfill(target, x, y, right, bottom, makecol16(c.r, c.g, c.b));
    if ((word & 0x8000u) != 0) // no real palette sets it: framed to show
      rect(target, x, y, right, bottom, white);
  }
}

} // namespace

std::string format_block_offset(long offset) {
  char text[32];
  std::snprintf(text, sizeof text, "+0x%04lX", offset);
  return text;
}

std::string raw_palette_name(const raw_view_settings &view) {
  if (!view.palette.is_at_offset())
    return palette_choice_name(view.palette);
  return "palette at " + (view.palette_in_block
                              ? format_block_offset(view.palette_offset)
                              : format_offset(view.palette_offset));
}

// The copier header is taken off only for the address lookup; format_offset is given the catalogue
// offset as it is. Without an address the brackets are left out too.
std::string block_place_text(compression format, long at,
                             const snes_mapping &mapping) {
  const auto address = snes_address_of(mapping, at - copier_header_bytes);
  return std::string(compression_name(format)) + " block at " +
         format_offset(at) +
         (address ? " (" + format_snes_address(*address) + ")" : "");
}

namespace {

// "  $A2:8000" after catalogue offset `offset`, where the mapping gives
// it an address (the cartridge offset counts no copier header).
std::string address_after(const raw_view_settings &view, long offset) {
  const auto address =
      snes_address_of(view.mapping, offset - copier_header_bytes);
  return address ? "  " + format_snes_address(*address) : "";
}

// Where the view is: "offset 0x110200  $A2:8000", "empty image", or in a
// block "lz2 block at 0x001234 ($00:9234): 1830 -> 4096  +0x0200", an
// offset within the block having no address.
std::string raw_place_text(const raw_view_settings &view) {
  // The block is looked at first because view.offset then counts within its unpacked bytes and
  // must not be shown as a catalogue offset or mapped to an address.
  if (view.in_block())
    return block_place_text(view.block.format, view.block.at, view.mapping) +
           ": " + std::to_string(view.block.packed_length) + " -> " +
           std::to_string(view.block.size) + "  " +
           format_block_offset(view.offset);
  return view.image_empty ? std::string("empty image")
                          : "offset " + format_offset(view.offset) +
                                address_after(view, view.offset);
}

} // namespace

// Builds the line field by field with two spaces between them, the gap raw_status_lines looks for
// first when it has to break the line; a new field must keep to that.
std::string raw_status_text(const raw_view_settings &view, long hovered,
                            int word) {
  std::string text = raw_place_text(view);
  if (view.colours)
    text += "  colours";
  else
    text += "  width " + std::to_string(view.width) + "  zoom " +
            std::to_string(view.zoom);
  text += std::string("  ") + facts_of(view.format).name + "  " +
          raw_palette_name(view);
  if (view.packing && !view.in_block())
    text += std::string("  x: ") + compression_name(*view.packing);
  if (hovered < 0 || view.image_empty)
    return text;
  if (!view.colours)
    return text + "  tile " +
           (view.in_block()
                ? format_block_offset(hovered)
                : format_offset(hovered) + address_after(view, hovered));
  if (word < 0)
    return text;
  char shown[32];
  // Shifts bind tighter than &, so each component is a 5-bit field, 0 to 31, with red lowest:
  // 0x03E0 shows as (0,31,0). Bit 15 is seen only in the hex digits.
  std::snprintf(shown, sizeof shown, "  $%04X (%d,%d,%d)",
                static_cast<unsigned>(word), word & 31, word >> 5 & 31,
                word >> 10 & 31);
  return text + shown;
}

std::vector<std::string> raw_status_lines(const std::string &text) {
  constexpr auto columns = static_cast<std::size_t>(raw_status_columns);
  if (text.size() <= columns)
    return {text};
  // A status's fields are two spaces apart; a message's words one.
  for (const std::string_view gap : {"  ", " "}) {
    // rfind looks back from position 80, so a gap may start just after the 80th character and the
    // first line still fits. A two-space gap at 75 puts characters 0 to 74 on the first line and
    // starts the second at 77.
    const std::size_t at = text.rfind(gap, columns);
    if (at != std::string::npos && at > 0)
      return {text.substr(0, at), text.substr(at + gap.size(), columns)};
  }
  // With no gap to break at, the text is cut at 80 characters; anything beyond 160 is dropped.
  return {text.substr(0, columns), text.substr(columns, columns)};
}

uint16_t read_raw_word(const raw_bytes &source, long offset, bool in_block) {
  const std::vector<uint8_t> bytes =
      read_shown_bytes(source, in_block, offset, colour_word_bytes);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Starts from all black and lets one branch fill entries from 1 up, so entry 0 and unknown palette
// numbers stay black. Numbers run through the table first, then the palette file: with 6 table
// palettes, number 7 is the file's second.
std::vector<rgb_colour> raw_view_colours(const raw_bytes &source,
                                         const raw_palettes &palettes,
                                         const raw_view_settings &view) {
  const int n = facts_of(view.format).colours;
  std::vector<rgb_colour> colours(static_cast<std::size_t>(n), {0, 0, 0});
  const int table_size = static_cast<int>(palettes.table.size());
  const int number = view.palette.palette_number();
  if (view.palette.is_grey()) {
    // 256 i / n stays below 256 because i is below n, so it fits a byte: 4 colours give 64, 128
    // and 192.
    for (int i = 1; i < n; ++i) {
      const auto grey = static_cast<uint8_t>(grey_ramp_component(i, n));
      colours[static_cast<std::size_t>(i)] = {grey, grey, grey};
    }
  } else if (view.palette.is_at_offset()) {
    read_word_colours(source, view.palette_in_block, view.palette_offset,
                      colours);
  } else if (number >= 0 && number < table_size) {
    // The table holds catalogue offsets, so false sends the read to the image even while a block
    // is shown.
    read_word_colours(source, false,
                      palettes.table[static_cast<std::size_t>(number)],
                      colours);
  } else if (number >= table_size && number < palettes.count()) {
    const std::vector<rgb_colour> &file = palettes.file.colours;
    const auto first =
        static_cast<std::size_t>(number - table_size) * palette_colours;
    // A format of more than 16 colours runs on into the file's following palettes, up to the
    // file's last colour.
    for (std::size_t i = 1; i < colours.size() && first + i < file.size(); ++i)
      colours[i] = file[first + i];
  }
  return colours;
}

void draw_raw_status(BITMAP *target, const raw_bytes &bytes,
                     const raw_view_settings &view, long hovered,
                     const std::string &note) {
  const one_screen_update update(target);
  const int black = makecol16(0, 0, 0);
  const int word = view.colours && hovered >= 0 && !view.image_empty
                       ? read_raw_word(bytes, hovered, view.in_block())
                       : -1;
  // Painted over first, because this is also called without a cleared screen and a shorter text
  // would leave the end of the old one.
  rectfill(target, 0, raw_grid_bottom, screen_width - 1, screen_height - 1,
           black);
  const std::vector<std::string> lines = raw_status_lines(
      note.empty() ? raw_status_text(view, hovered, word) : note);
  const int white = makecol16(255, 255, 255);
  if (lines.size() == 1) {
    // Passed through %s, since a note may hold a percent sign that would be taken as a format
    // directive.
    textprintf_ex(target, font, 0, raw_status_y, white, black, "%s",
                  lines[0].c_str());
    return;
  }
  textprintf_ex(target, font, 0, raw_status_first_y, white, black, "%s",
                lines[0].c_str());
  textprintf_ex(target, font, 0, raw_status_second_y, white, black, "%s",
                lines[1].c_str());
}

void draw_raw_view(BITMAP *target, const raw_bytes &bytes,
                   const raw_palettes &palettes, const raw_view_settings &view,
                   long hovered, const std::string &note) {
  const one_screen_update update(target);
  clear_bitmap(target);
  // An empty image has nothing to draw: its grid stays black.
  if (view.colours && !view.image_empty)
    draw_swatches(target, bytes, view);
  else if (!view.image_empty)
    draw_tiles(target, bytes, palettes, view);
  draw_raw_status(target, bytes, view, hovered, note);
}

std::string unpack_fault_text(compression format, long at,
                              const snes_mapping &mapping,
                              const unpack_error &error) {
  // error.offset counts from the block's first packed byte, so at is added: 12 bytes into a block
  // at 0x001234 is 0x001240.
  return block_place_text(format, at, mapping) +
         " does not unpack: " + error.reason + ", at " +
         format_offset(at + static_cast<long>(error.offset));
}

bool unpack_raw_block(FILE *rom_file, long image_size, compression format,
                      long at, const snes_mapping &mapping,
                      unpacked_block &block, std::string &reason) {
  // Stops at the image's end, so the 0xFF read past it is not unpacked as data. The floor of 0
  // keeps a negative count from becoming a huge size: in 1000 bytes, at 990 leaves 10 and at 1010
  // leaves 0.
  const long readable =
      std::max(0L, std::min(image_size - at, raw_packed_limit));
  const std::vector<uint8_t> packed =
      read_view_bytes(rom_file, at, static_cast<std::size_t>(readable));
  unpack_error error;
  if (unpack_block(format, packed.data(), packed.size(), block, error))
    return true;
  reason = unpack_fault_text(format, at, mapping, error);
  return false;
}

raw_view_settings raw_block_view(const raw_view_settings &packed,
                                 compression format,
                                 const unpacked_block &block) {
  raw_view_settings view = packed;
  // packed.offset must still be where the block was unpacked from: it becomes block.at, and a
  // value of 0 or more there makes in_block() true. The palette fields are carried over, so an
  // image palette goes on colouring the unpacked tiles.
  view.block = {packed.offset, format, static_cast<long>(block.packed_length),
                static_cast<long>(block.bytes.size())};
  view.offset = 0;
  return view;
}

} // namespace tilepeek
