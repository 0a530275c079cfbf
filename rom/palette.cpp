/*
 * Turns the cartridge's 15-bit colour words into red, green and blue components and back, and
 * finds where a palette's words lie. The loaders that take a palette number resolve it to an
 * offset first, and every read ends in read_words. The words then go one of two ways:
 * load_palette_colours shifts each component up by three bits, while the full-palette loaders
 * widen it through full_range_component. No state is kept here beyond the position of the caller's
 * stream.
 */
#include "rom/palette.h"

#include "rom/rom_file.h"

namespace tilepeek {

void convert_colour_word(uint16_t word, int &red, int &green, int &blue) {
  const unsigned bgr = word & 0x7FFFu; // bit 15 unused by the hardware
  // Five bits shifted up by three leave the low three bits clear, so the word 0x7FFF gives 248 in
  // each component, not 255.
  red = static_cast<int>((bgr & 0x1Fu) << 3);
  green = static_cast<int>(((bgr >> 5) & 0x1Fu) << 3);
  blue = static_cast<int>((bgr >> 10) << 3);
}

uint16_t make_colour_word(int red, int green, int blue, bool bit15) {
  // The masks keep the low five bits and do not clamp: a component of 32 becomes 0, so callers
  // pass 0 to 31.
  const unsigned word = (static_cast<unsigned>(red) & 0x1Fu) |
                        (static_cast<unsigned>(green) & 0x1Fu) << 5 |
                        (static_cast<unsigned>(blue) & 0x1Fu) << 10 |
                        (bit15 ? 0x8000u : 0u);
  return static_cast<uint16_t>(word);
}

long palette_slot_offset(int palette) {
  // The -1 passes through read_colour_words to read_words, which reads nothing for it, so an
  // unknown palette comes out with every word 0.
  if (palette < 0 || palette >= slot_table_size)
    return -1;
  return palette_area + palette_slot_table[palette] * palette_slot_bytes;
}

void load_palette_colours(FILE *rom_file, long offset, int colours, int *red,
                          int *green, int *blue) {
  const wide_colour_words words =
      read_colour_words_at(rom_file, offset, colours);
  for (int i = 0; i < colours; ++i)
    convert_colour_word(words[i], red[i], green[i], blue[i]);
}

void load_full_palette(FILE *rom_file, int palette, rgb_palette &out) {
  out = widen_palette(read_colour_words(rom_file, palette));
}

void load_full_palette_at(FILE *rom_file, long offset, rgb_palette &out) {
  out = widen_palette(read_colour_words_at(rom_file, offset));
}

long palette_slot_at(long offset) {
  // The result is a slot number, not an index into palette_slot_table, and it has no upper bound.
  const long from_area = offset - palette_area;
  return from_area < 0 || from_area % palette_slot_bytes != 0
             ? -1
             : from_area / palette_slot_bytes;
}

uint16_t round_colour(rgb_colour c) {
  return make_colour_word(five_bit_component(c.r), five_bit_component(c.g),
                          five_bit_component(c.b));
}

namespace {

template <typename Colours, typename Words>
Colours widen_words(const Words &words) {
  const auto full = [](unsigned five) {
    return static_cast<uint8_t>(full_range_component(static_cast<int>(five)));
  };
  Colours colours{};
  for (std::size_t i = 0; i < words.size(); ++i) // red in bits 0-4
    colours[i] = {full(words[i] & 0x1Fu), full(words[i] >> 5 & 0x1Fu),
                  full(words[i] >> 10 & 0x1Fu)};
  return colours;
}

// `count` words from `offset` into words[0..count-1]: entry 0 black,
// little-endian, bit 15 cleared; nothing read for a negative offset.
void read_words(FILE *rom_file, long offset, int count, uint16_t *words) {
  if (offset < 0)
    return;
  // Held across the seek and all the reads, because each read continues from the position the last
  // one left.
  const rom_stream_lock lock(rom_file);
  seek_rom(rom_file, offset);
  read_rom_byte(rom_file); // word 0 is never used
  read_rom_byte(rom_file);
  for (int i = 1; i < count; ++i) {
    // Two separate statements fix the order of the reads; within one expression C++ could evaluate
    // them in either order and swap the bytes.
    const unsigned lo = read_rom_byte(rom_file); // little-endian word
    const unsigned hi = read_rom_byte(rom_file);
    words[i] = static_cast<uint16_t>((hi << 8 | lo) & 0x7FFFu); // bit 15 unused
  }
}

} // namespace

rgb_palette widen_palette(const colour_words &words) {
  return widen_words<rgb_palette>(words);
}

wide_rgb_palette widen_palette(const wide_colour_words &words) {
  return widen_words<wide_rgb_palette>(words);
}

colour_words round_palette(const rgb_palette &colours) {
  colour_words words{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    words[i] = round_colour(colours[i]);
  return words;
}

colour_words read_colour_words(FILE *rom_file, int palette) {
  return read_colour_words_at(rom_file, palette_slot_offset(palette));
}

colour_words read_colour_words_at(FILE *rom_file, long offset) {
  colour_words words{}; // entry 0 is drawn black
  read_words(rom_file, offset, palette_colours, words.data());
  return words;
}

// `colours` must not exceed the size of wide_colour_words, as read_words does not check it;
// entries from `colours` on stay 0.
wide_colour_words read_colour_words_at(FILE *rom_file, long offset,
                                       int colours) {
  wide_colour_words words{};
  read_words(rom_file, offset, colours, words.data());
  return words;
}

wide_rgb_palette load_full_palette_at(FILE *rom_file, long offset,
                                      int colours) {
  return widen_palette(read_colour_words_at(rom_file, offset, colours));
}

} // namespace tilepeek
