/*
 * Draws the inspection screen for one sprite and builds the lines of text beside it.
 * draw_inspector decodes the sprite once into the caller's canvas, and both the enlarged picture
 * and the thumbnails are painted from those same palette indices with different colours. The facts
 * are gathered before the swatches are placed, because their line count sets how far down the
 * swatches and thumbnails start. Sprites in packed blocks and sprites lying directly in the image
 * get their place and overrun from separate helpers.
 */
#include "draw/inspector.h"

#include <allegro.h>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "draw/page_layout.h"
#include "draw/screen_update.h"
#include "rom/catalogue.h"
#include "rom/palette_choice.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace {

// The palette's words as the image holds them, bit 15 included; the
// swatches show the colours load_palette_colours makes of them.
void read_palette_words(FILE *rom_file, long offset,
                        uint16_t (&words)[palette_colours]) {
  // The stream has one read position, so the lock covers the seek and all the reads that depend on
  // it.
  const rom_stream_lock lock(rom_file);
  // A negative offset seeks to 0 instead; the bytes are still read, but every word is then set to
  // 0.
  seek_rom(rom_file, offset < 0 ? 0 : offset);
  for (uint16_t &word : words) {
    const unsigned lo = read_rom_byte(rom_file); // little-endian word
    const unsigned hi = read_rom_byte(rom_file);
    // The second byte is the high one: bytes 1F 7C give 0x7C1F.
    word = offset < 0 ? 0 : static_cast<uint16_t>(hi << 8 | lo);
  }
}

void draw_enlarged_sprite(BITMAP *target, const sprite_canvas &canvas,
                          const sprite_palette &colours, int width,
                          int height) {
  // A 32x40 sprite gets the smaller of 384 / 32 = 12 and 448 / 40 = 11, so each of its pixels
  // becomes an 11x11 square.
  const int scale = inspector_scale(width, height);
  const int x0 = inspector_margin, y0 = inspector_margin;
  // A grey frame just outside, so that black edges of the sprite show.
  rect(target, x0 - 1, y0 - 1, x0 + width * scale, y0 + height * scale,
       makecol16(128, 128, 128));
  for (int k = 0; k < height; ++k)
    for (int l = 0; l < width; ++l) {
      // Rows of the canvas are canvas_width apart whatever the sprite's own width, so stepping by
      // width would skew the picture.
      const int i = canvas.pixels[k * canvas_width + l];
      // rectfill includes both corners, hence the - 1: at scale 11 the pixel at l = 1 covers x
      // 27..37 and the next starts at 38.
      rectfill(target, x0 + l * scale, y0 + k * scale, x0 + (l + 1) * scale - 1,
               y0 + (k + 1) * scale - 1,
               makecol16(colours.red[i], colours.green[i], colours.blue[i]));
    }
}

// A line of facts, printf-formatted, its format checked by the compiler.
[[gnu::format(printf, 1, 2)]] std::string fact(const char *format, ...) {
  char text[96]; // the panel holds 28 characters of the 8x8 font
  va_list values;
  va_start(values, format);
  // vsnprintf never writes past the buffer: a longer line is cut to 95 characters and still ends
  // in a null.
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  return text;
}

// Where a sprite in a block lies: the block, its compression and place,
// the sprite's offset in its unpacked bytes; and the bytes past their end
// (all of them where the block does not unpack).
long block_facts(const catalogue &entries, const sprite_entry &entry,
                 long bytes, std::vector<std::string> &lines) {
  const packed_block &block =
      entries.blocks[static_cast<std::size_t>(entry.block)];
  const block_found *found = entries.found_block(entry.block);
  // -1 stands for a block with no found place, which the line below shows as "?".
  const long at = found != nullptr ? found->packed_offset : -1;
  lines.push_back(fact("block %d: %s at %s", entry.block,
                       compression_name(block.format),
                       at >= 0 ? format_offset(at).c_str() : "?"));
  lines.push_back(fact("at 0x%04lX in it, %ld bytes",
                       static_cast<long>(entry.block_offset), bytes));
  // -1 cannot be mistaken for a count of bytes, so inspector_facts can tell a block that did not
  // unpack from a sprite wholly inside its block (0).
  if (found == nullptr || found->unpacked == nullptr)
    return -1;
  // Measured against the unpacked size, not the image's: 512 bytes at offset 256 of a 600-byte
  // block leave 256 + 512 - 600 = 168 past the end.
  return bytes_past_end(entry.block_offset, bytes,
                        found->unpacked->layout().file_size);
}

// Where a sprite outside blocks lies, and the bytes past the image's end.
long place_facts(const image_layout &layout, const sprite_entry &entry,
                 long bytes, std::vector<std::string> &lines) {
  lines.push_back(fact("offset %s, %ld bytes",
                       format_offset(entry.rom_offset).c_str(), bytes));
  // The line is left out when the offset has no SNES address, so the number of facts differs
  // between sprites.
  if (const auto address = layout.snes_address(entry.rom_offset))
    lines.push_back(
        fact("SNES address %s", format_snes_address(*address).c_str()));
  return bytes_past_end(entry.rom_offset, bytes, layout.catalogue_size());
}

// The facts drawn a line each from the top of the panel, white on black.
void draw_facts(BITMAP *target, const std::vector<std::string> &facts) {
  const int white = makecol16(255, 255, 255), black = makecol16(0, 0, 0);
  int y = inspector_margin;
  for (const std::string &line : facts) {
    textprintf_ex(target, font, inspector_panel_x, y, white, black, "%s",
                  line.c_str());
    y += inspector_line_pitch;
  }
}

// 256 colours as a 16x16 grid of small swatches, without their words.
void draw_swatch_grid(BITMAP *target, const sprite_palette &colours, int top) {
  const int grey = makecol16(128, 128, 128);
  for (int i = 0; i < largest_palette_colours; ++i) {
    // The remainder picks the column and the quotient the row: entry 37 is column 5, row 2, at x =
    // 416 + 50 and y = top + 20.
    const int x = inspector_panel_x + i % 16 * inspector_small_swatch_pitch;
    const int y = top + i / 16 * inspector_small_swatch_pitch;
    // With a pitch of 10 this is 8, so the frame spans 9 pixels and the colour fills the 7x7
    // inside it.
    const int last = inspector_small_swatch_pitch - 2; // a 1-pixel gap
    rect(target, x, y, x + last, y + last, grey);
    rectfill(target, x + 1, y + 1, x + last - 1, y + last - 1,
             makecol16(colours.red[i], colours.green[i], colours.blue[i]));
  }
}

// A format's 4, 8 or 16 colours as swatches with their indices and words,
// 8 a column.
void draw_swatches(BITMAP *target, FILE *rom_file,
                   const sprite_palette &colours, long palette_offset,
                   int count, int top) {
  // The words array below has room for palette_colours entries only, so larger palettes must leave
  // before the loop indexes it.
  if (count > palette_colours)
    return draw_swatch_grid(target, colours, top);
  const int white = makecol16(255, 255, 255), black = makecol16(0, 0, 0);
  const int grey = makecol16(128, 128, 128);
  uint16_t words[palette_colours];
  read_palette_words(rom_file, palette_offset, words);
  for (int i = 0; i < count; ++i) {
    // Entries run down a column before starting the next: entry 11 is column 1, row 3, at x = 416
    // + 112 = 528 and y = top + 60.
    const int x = inspector_panel_x + i / 8 * inspector_swatch_pitch_x;
    const int y = top + i % 8 * inspector_swatch_pitch_y;
    rect(target, x - 1, y - 1, x + inspector_swatch_size,
         y + inspector_swatch_size, grey);
    rectfill(target, x, y, x + inspector_swatch_size - 1,
             y + inspector_swatch_size - 1,
             makecol16(colours.red[i], colours.green[i], colours.blue[i]));
    textprintf_ex(target, font, x + inspector_swatch_size + 6, y + 4, white,
                  black, "%2d %04X", i, words[i]);
  }
}

// The sprite (width x height pixels of `canvas`) under each palette of
// the table that fits.
void draw_thumbnails(BITMAP *target, FILE *rom_file, const palette_table &table,
                     const sprite_canvas &canvas, int width, int height,
                     int own_palette, int colour_count, int fact_lines) {
  const int white = makecol16(255, 255, 255), black = makecol16(0, 0, 0);
  const int grey = makecol16(128, 128, 128);
  // Never more than the table's size, so each k below is a valid palette number. For a 32x40
  // sprite under 6 lines of facts, 212 / 36 = 5 columns and 192 / 54 = 3 rows give room for 15.
  const int count = inspector_thumbnail_count(
      width, height, static_cast<int>(table.size()), fact_lines);
  for (int k = 0; k < count; ++k) {
    sprite_palette colours; // k < table.size(): always loaded
    // Loaded into a local palette, which leaves the caller's colours as they were; the pixel
    // indices stay the same for every thumbnail.
    load_chosen_palette(rom_file, table, palette_choice::number(k), colours,
                        colour_count);
    int x0 = 0, y0 = 0;
    // The position returned is the sprite's, with its label above: for that 32x40 sprite, k = 7 is
    // column 2, row 1, at x = 416 + 72 = 488 and y = 252 + 54 + 10 = 316.
    inspector_thumbnail_at(k, width, height, fact_lines, x0, y0);
    textprintf_ex(target, font, x0, y0 - inspector_thumbnail_label, white,
                  black, "%d", k);
    rect(target, x0 - 1, y0 - 1, x0 + width, y0 + height,
         k == own_palette ? white : grey);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int i = canvas.pixels[y * canvas_width + x];
        putpixel(target, x0 + x, y0 + y,
                 makecol16(colours.red[i], colours.green[i], colours.blue[i]));
      }
  }
}

} // namespace

std::vector<std::string> inspector_facts(const image_layout &layout, int number,
                                         const catalogue &entries) {
  std::vector<std::string> lines;
  const sprite_entry *entry = entries.find(number);
  if (entry == nullptr)
    return lines;
  const long bytes = sprite_byte_count(*entry);
  lines.push_back(fact("sprite %d", number));
  // Both helpers append their lines as well as returning the overrun, so calling them here puts
  // the sprite's place right under its number. The overrun itself is held back for the last line.
  const long past = entry->in_block()
                        ? block_facts(entries, *entry, bytes, lines)
                        : place_facts(layout, *entry, bytes, lines);
  // A sprite as every catalogue had them before formats and strides says
  // nothing more, so its picture stays as it was.
  if (entry->format != tile_format::bpp4 ||
      sprite_stride(*entry) != entry->width_tiles)
    lines.push_back(fact("%s, stride %d tiles", facts_of(entry->format).name,
                         sprite_stride(*entry)));
  lines.push_back(fact("%dx%d tiles, %dx%d pixels", entry->width_tiles,
                       entry->height_tiles, entry->width_tiles * tile_size,
                       entry->height_tiles * tile_size));
  const long palette_offset = entries.palette_offset(entry->palette);
  // A negative slot means the palette is off the slot grid, and its offset is shown instead.
  const long slot = palette_slot_at(palette_offset);
  lines.push_back(slot >= 0
                      ? fact("palette %d, ROM slot %ld", entry->palette, slot)
                      : fact("palette %d at %s", entry->palette,
                             format_offset(palette_offset).c_str()));
  // Negative means no unpacked bytes to measure against, positive is a count, and zero adds no
  // line.
  if (past < 0)
    lines.push_back("the block does not unpack");
  else if (past > 0)
    lines.push_back(fact(entry->in_block() ? "%ld bytes past its end"
                                           : "%ld bytes past the end",
                         past));
  return lines;
}

void draw_inspector(BITMAP *target, const rom_view &rom, int number,
                    sprite_canvas &canvas, sprite_palette &colours,
                    const catalogue &entries) {
  FILE *const rom_file = rom.file;
  // This object lives until the function returns, so its scope takes in the clear, all the drawing
  // and the early return below.
  const one_screen_update update(target);
  clear_bitmap(target);
  // Looked up before decoding, since the format is read through this pointer further down.
  const sprite_entry *entry = entries.find(number);
  if (entry == nullptr)
    return;
  int width_tiles = 0, height_tiles = 0, palette = 0;
  load_sprite(rom_file, number, canvas, width_tiles, height_tiles, palette,
              entries);
  const long palette_offset = entries.palette_offset(palette);
  const int colour_count = facts_of(entry->format).colours;
  // These colours serve both the enlarged sprite and the swatches, so they must be loaded before
  // either is drawn.
  load_palette_colours(rom_file, palette_offset, colour_count, colours);
  draw_enlarged_sprite(target, canvas, colours, width_tiles * tile_size,
                       height_tiles * tile_size);
  const std::vector<std::string> facts =
      inspector_facts(rom.layout, number, entries);
  // The same count goes to the swatches and the thumbnails; different values could make them
  // overlap.
  const int lines = static_cast<int>(facts.size());
  draw_facts(target, facts);
  draw_swatches(target, rom_file, colours, palette_offset, colour_count,
                inspector_swatches_top(lines));
  draw_thumbnails(target, rom_file, entries.palettes, canvas,
                  width_tiles * tile_size, height_tiles * tile_size, palette,
                  colour_count, lines);
  const int grey = makecol16(160, 160, 160), black = makecol16(0, 0, 0);
  // The last help line starts at 480 - 16 - 8 = 456 and the one above it at 444, just below the
  // thumbnails' limit of 440.
  const int bottom = screen_height - inspector_margin - 8;
  textprintf_ex(target, font, inspector_panel_x, bottom - inspector_line_pitch,
                grey, black, "Left, Right: sprite");
  textprintf_ex(target, font, inspector_panel_x, bottom, grey, black,
                "S: save  R: raw  Esc: back");
}

} // namespace tilepeek
