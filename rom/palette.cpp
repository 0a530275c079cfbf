#include "rom/palette.h"

#include "rom/rom_file.h"

namespace tilepeek {

void convert_colour_word(uint16_t word, int &red, int &green, int &blue) {
  const unsigned bgr = word & 0x7FFFu; // bit 15 unused by the hardware
  red = static_cast<int>((bgr & 0x1Fu) << 3);
  green = static_cast<int>(((bgr >> 5) & 0x1Fu) << 3);
  blue = static_cast<int>((bgr >> 10) << 3);
}

uint16_t make_colour_word(int red, int green, int blue, bool bit15) {
  const unsigned word = (static_cast<unsigned>(red) & 0x1Fu) |
                        (static_cast<unsigned>(green) & 0x1Fu) << 5 |
                        (static_cast<unsigned>(blue) & 0x1Fu) << 10 |
                        (bit15 ? 0x8000u : 0u);
  return static_cast<uint16_t>(word);
}

long palette_slot_offset(int palette) {
  if (palette < 0 || palette >= palette_count)
    return -1;
  return palette_area + palette_slot_table[palette] * palette_slot_bytes;
}

long palette_slot_at(long offset) {
  const long from_area = offset - palette_area;
  return from_area < 0 || from_area % palette_slot_bytes != 0
             ? -1
             : from_area / palette_slot_bytes;
}

void load_palette(FILE *rom_file, int palette, int (&red)[palette_colours],
                  int (&green)[palette_colours], int (&blue)[palette_colours]) {
  load_palette_at(rom_file, palette_slot_offset(palette), red, green, blue);
}

void load_palette_at(FILE *rom_file, long offset, int (&red)[palette_colours],
                     int (&green)[palette_colours],
                     int (&blue)[palette_colours]) {
  red[0] = green[0] = blue[0] = 0; // colour 0 is always black
  if (offset < 0) {
    for (int i = 1; i < palette_colours; ++i)
      red[i] = green[i] = blue[i] = 0;
    return;
  }
  const rom_stream_lock lock(rom_file);
  seek_rom(rom_file, offset);
  read_rom_byte(rom_file); // word 0 is never used
  read_rom_byte(rom_file);
  for (int i = 1; i < palette_colours; ++i) {
    const unsigned lo = read_rom_byte(rom_file); // little-endian word
    const unsigned hi = read_rom_byte(rom_file);
    convert_colour_word(static_cast<uint16_t>(hi << 8 | lo), red[i], green[i],
                        blue[i]);
  }
}

void load_full_palette(FILE *rom_file, int palette,
                       rgb_colour (&out)[palette_colours]) {
  load_full_palette_at(rom_file, palette_slot_offset(palette), out);
}

void load_full_palette_at(FILE *rom_file, long offset,
                          rgb_colour (&out)[palette_colours]) {
  sprite_palette p;
  load_palette_at(rom_file, offset, p.red, p.green, p.blue);
  // The viewer's 0..248 back to 5 bits, then widened.
  const auto full = [](int value) {
    return static_cast<uint8_t>(full_range_component(value >> 3));
  };
  for (int i = 0; i < palette_colours; ++i)
    out[i] = {full(p.red[i]), full(p.green[i]), full(p.blue[i])};
}

uint16_t round_colour(rgb_colour c) {
  return make_colour_word(five_bit_component(c.r), five_bit_component(c.g),
                          five_bit_component(c.b));
}

colour_words read_colour_words(const std::vector<uint8_t> &image,
                               const image_layout &layout, int palette) {
  return read_colour_words_at(image, layout, palette_slot_offset(palette));
}

colour_words read_colour_words_at(const std::vector<uint8_t> &image,
                                  const image_layout &layout, long slot) {
  colour_words colours{};
  if (slot < 0)
    return colours;
  for (int i = 1; i < palette_colours; ++i) { // entry 0 is drawn black
    const long at = slot + 2L * i;            // little-endian word
    colours[static_cast<std::size_t>(i)] =
        static_cast<uint16_t>((image_byte(image, layout, at) |
                               image_byte(image, layout, at + 1) << 8) &
                              0x7FFF);
  }
  return colours;
}

} // namespace tilepeek
