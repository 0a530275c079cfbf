#include "shell/raw_keys.h"

#include <allegro.h>

#include <iterator>

#include "rom/layout.h"
#include "shell/keys.h"

namespace tilepeek {

namespace {

// Typed digits kept: past 15 hex digits a long would overflow, and every
// image is far smaller.
constexpr std::size_t longest_typed_offset = 15;

constexpr long wide_width_step = 8; // '}' and '{'

long clamp(long value, long low, long high) {
  return value < low ? low : value > high ? high : value;
}

// Steps may overshoot either end: from offset 16, a step of -32 gives -16, which the clamp brings
// back to 0.
void move_offset(raw_state &state, long by, const raw_bounds &bounds) {
  state.view.offset += by;
  clamp_raw_offset(state, bounds.image_size);
}

void set_width(raw_view_settings &view, long width) {
  view.width = static_cast<int>(clamp(width, 1, raw_widest(view.zoom)));
}

// The bytes O moves within: the block's in a block, else the image's.
long shown_size(const raw_state &state, const raw_bounds &bounds) {
  return state.view.in_block() ? state.view.block.size : bounds.image_size;
}

// Hex digits of an address typed after '$': bank and address in it.
constexpr std::size_t address_digits = 6;

void go_to_typed(raw_state &state, const raw_bounds &bounds) {
  if (state.address) {
    const auto address = parse_snes_address("$" + state.typed);
    long cartridge = 0;
    if (address && !state.view.in_block() &&
        cartridge_offset_of(bounds.mapping, *address,
                            bounds.image_size - copier_header_bytes,
                            cartridge) == address_fault::none)
      state.view.offset = cartridge + copier_header_bytes;
    state.typed.clear();
    state.address = false;
    return;
  }
  const long offset = take_typed_value(state.typed, 16);
  if (offset >= 0 && offset < shown_size(state, bounds))
    state.view.offset = offset;
}

// k, Shift+k: the format x unpacks in, in the cycle none, lz1 .. hal.
std::optional<compression> next_packing(std::optional<compression> packing,
                                        int step) {
  constexpr int formats = std::size(every_compression);
  const int now = packing ? static_cast<int>(*packing) + 1 : 0;
  const int next = (now + step + formats + 1) % (formats + 1);
  if (next == 0)
    return std::nullopt;
  return every_compression[next - 1];
}

// x: out of a block; otherwise the block at O asked for, or why not.
raw_request take_unpack_key(raw_state &state, const raw_bounds &bounds) {
  if (state.view.in_block()) {
    leave_raw_block(state, bounds.image_size);
    return raw_request::none;
  }
  if (!state.view.packing)
    state.note = "x: no format chosen to unpack in (k chooses one)";
  else if (state.view.image_empty)
    state.note = "x: an empty image has no block to unpack";
  else
    return raw_request::unpack;
  return raw_request::none;
}

// w: the digits typed, read as a decimal number, become W (clamped); hex
// letters among them make it no number, and change nothing.
void width_from_typed(raw_state &state) {
  state.address = false;
  const bool decimal =
      !state.typed.empty() &&
      state.typed.find_first_not_of("0123456789") == std::string::npos;
  if (!decimal) {
    state.typed.clear();
    return;
  }
  set_width(state.view, take_typed_value(state.typed, 10));
}

// The moves of Right, Down and Page Down (Left, Up, Page Up the other
// way): a tile, a row, a screen of tiles; in the colour view a word, a
// row of 16 words, a screen of 19 rows.
struct raw_steps {
  long item, row, screen;
};

raw_steps steps_of(const raw_view_settings &v) {
  if (v.colours) {
    constexpr long row = colour_word_bytes * swatches_a_row;
    return {colour_word_bytes, row, row * swatch_rows};
  }
  const long row = raw_tile_bytes(v) * static_cast<long>(v.width);
  return {raw_tile_bytes(v), row, row * raw_rows(v.zoom)};
}

// Keys that change what is shown and how, not where: W, zoom, format,
// palette and view. Returns false for any other key.
bool apply_setting_key(raw_view_settings &v, int scancode, bool shift,
                       const raw_bounds &bounds) {
  const int step = shift ? -1 : 1;
  switch (scancode) {
  case KEY_CLOSEBRACE: // ']', and '}' with Shift
  case KEY_OPENBRACE:  // '[', and '{' with Shift
    set_width(v, v.width + (scancode == KEY_CLOSEBRACE ? 1L : -1L) *
                               (shift ? wide_width_step : 1L));
    return true;
  case KEY_Z:
    v.zoom = v.zoom % raw_largest_zoom + 1;
    set_width(v, v.width);
    return true;
  case KEY_T:
    v.format = next_tile_format(v.format, step);
    return true;
  case KEY_TAB:
    v.colours = !v.colours;
    return true;
  case KEY_U:
    v.palette = palette_choice::at_offset();
    v.palette_offset = v.offset;
    v.palette_in_block = v.in_block();
    return true;
  case KEY_K:
    if (!v.in_block())
      v.packing = next_packing(v.packing, step);
    return true;
  case KEY_P:
    v.palette = cycle_palette(v.palette, palette_choice::grey(),
                              bounds.palettes_numbered, step);
    return true;
  default:
    return false;
  }
}

} // namespace

raw_state open_raw_view(const sprite_entry &sprite, const raw_bounds &bounds) {
  raw_state state;
  state.view.zoom = 2;
  state.view.mapping = bounds.mapping;
  state.view.offset = sprite.rom_offset;
  clamp_raw_offset(state, bounds.image_size);
  state.view.format = sprite.format;
  set_width(state.view, sprite_stride(sprite)); // its rows one above another
  state.view.palette = sprite.palette < bounds.palettes_numbered
                           ? palette_choice::number(sprite.palette)
                           : palette_choice::grey();
  return state;
}

void clamp_raw_offset(raw_state &state, long image_size) {
  state.view.image_empty = image_size <= 0;
  const long size = state.view.in_block() ? state.view.block.size : image_size;
  state.view.offset = clamp(state.view.offset, 0, size > 0 ? size - 1 : 0);
}

void enter_raw_block(raw_state &state, compression format,
                     const unpacked_block &block) {
  state.before_block = state.view;
  state.view = raw_block_view(state.view, format, block);
}

void refuse_raw_block(raw_state &state, const std::string &reason) {
  state.note = reason;
}

void leave_raw_block(raw_state &state, long image_size) {
  raw_view_settings &v = state.view;
  v.offset = v.block.at;
  v.block = {};
  if (v.palette_in_block) {
    v.palette = state.before_block.palette;
    v.palette_offset = state.before_block.palette_offset;
    v.palette_in_block = false;
  }
  clamp_raw_offset(state, image_size);
}

raw_request apply_raw_key(raw_state &state, int scancode, bool shift,
                          const raw_bounds &bounds) {
  raw_view_settings &v = state.view;
  if (scancode != KEY_S) // a screenshot shows the note
    state.note.clear();
  v.mapping = bounds.mapping;
  if (scancode == KEY_4 && shift) { // '$'
    if (!v.in_block()) {            // offsets within a block have no address
      state.typed.clear();
      state.address = true;
    }
    return raw_request::none;
  }
  if (const int digit = digit_of_key(scancode, 16); digit >= 0) {
    if (!state.address)
      type_digit_into(state.typed, digit, longest_typed_offset);
    else if (state.typed.size() < address_digits) // leading zeros count
      state.typed += "0123456789ABCDEF"[digit];
    return raw_request::none;
  }
  if (apply_setting_key(v, scancode, shift, bounds))
    return raw_request::none;
  const raw_steps steps = steps_of(v);
  switch (scancode) {
  case KEY_RIGHT:
    move_offset(state, steps.item, bounds);
    break;
  case KEY_LEFT:
    move_offset(state, -steps.item, bounds);
    break;
  case KEY_DOWN:
    move_offset(state, steps.row, bounds);
    break;
  case KEY_UP:
    move_offset(state, -steps.row, bounds);
    break;
  case KEY_PGDN:
    move_offset(state, steps.screen, bounds);
    break;
  case KEY_PGUP:
    move_offset(state, -steps.screen, bounds);
    break;
  case KEY_STOP:
    move_offset(state, 1, bounds);
    break;
  case KEY_COMMA:
    move_offset(state, -1, bounds);
    break;
  case KEY_HOME:
    v.offset = 0;
    break;
  case KEY_W:
    width_from_typed(state);
    break;
  case KEY_BACKSPACE:
    if (state.typed.empty())
      state.address = false;
    erase_typed_digit(state.typed);
    break;
  case KEY_ENTER:
  case KEY_ENTER_PAD:
    go_to_typed(state, bounds);
    break;
  case KEY_X:
    return take_unpack_key(state, bounds);
  case KEY_S:
    return raw_request::screenshot;
  case KEY_R:
  case KEY_ESC:
    return raw_request::close;
  default:
    break;
  }
  return raw_request::none;
}

palette_choice page_palette_after_key(palette_choice choice, int scancode,
                                      bool shift, int table_size) {
  if (scancode != KEY_P)
    return choice;
  return cycle_palette(choice, palette_choice::as_catalogued(), table_size,
                       shift ? -1 : 1);
}

} // namespace tilepeek
