#include "shell/raw_session.h"

#include <allegro.h>

#include "draw/raw_view.h"

namespace tilepeek {

raw_key_outcome raw_session::take_key(const browser_state &browser,
                                      int scancode, bool shift,
                                      const image_layout &layout,
                                      const catalogue &entries,
                                      FILE *rom_file) {
  const raw_bounds bounds{layout.catalogue_size(),
                          entries.palette_count() + file_palettes_,
                          layout.mapping};
  raw_key_outcome outcome;
  if (open_) {
    outcome.taken = true;
    switch (apply_raw_key(raw_, scancode, shift, bounds)) {
    case raw_request::screenshot:
      outcome.screenshot = true;
      break;
    case raw_request::close:
      open_ = false;
      outcome.redraw_browser = true;
      break;
    case raw_request::unpack:
      unpack_at_offset(rom_file, bounds.image_size);
      break;
    case raw_request::none:
      break;
    }
    return outcome;
  }
  if (scancode == KEY_R) {
    const int number =
        browser.inspected >= 0 ? browser.inspected : browser.page_start;
    if (const sprite_entry *sprite = entries.find(number)) {
      open_at_sprite(*sprite, entries, bounds, rom_file);
      outcome.taken = true;
    }
    return outcome;
  }
  if (browser.inspected < 0 && scancode == KEY_P) {
    page_palette_ = page_palette_after_key(page_palette_, scancode, shift,
                                           entries.palette_count());
    outcome.taken = outcome.redraw_browser = true;
  }
  return outcome;
}

void raw_session::open_at_sprite(const sprite_entry &sprite,
                                 const catalogue &entries,
                                 const raw_bounds &bounds, FILE *rom_file) {
  sprite_entry at = sprite;
  const block_found *found = entries.found_block(sprite.block);
  if (found != nullptr && found->packed_offset >= 0)
    at.rom_offset = static_cast<uint32_t>(found->packed_offset);
  raw_ = open_raw_view(at, bounds);
  open_ = true;
  drawn_ = false;
  if (found == nullptr || found->packed_offset < 0)
    return;
  // A sprite in a packed block: the block unpacked as x would, O at the
  // sprite's first byte in it; x returns to the packed bytes.
  raw_.view.packing =
      entries.blocks[static_cast<std::size_t>(sprite.block)].format;
  unpack_at_offset(rom_file, bounds.image_size);
  if (raw_.view.in_block()) {
    raw_.view.offset = sprite.block_offset;
    clamp_raw_offset(raw_, bounds.image_size);
  }
}

void raw_session::unpack_at_offset(FILE *rom_file, long image_size) {
  if (rom_file == nullptr) {
    refuse_raw_block(raw_, "x: no image to unpack from");
    return;
  }
  unpacked_block block;
  std::string reason;
  if (!unpack_raw_block(rom_file, image_size, *raw_.view.packing,
                        raw_.view.offset, raw_.view.mapping, block, reason)) {
    refuse_raw_block(raw_, reason);
    return;
  }
  block_ = std::move(block);
  enter_raw_block(raw_, *raw_.view.packing, block_);
}

void raw_session::show(BITMAP *target, FILE *rom_file,
                       const raw_palettes &palettes, int pointer_x,
                       int pointer_y) {
  const long hovered = raw_item_at(raw_.view, pointer_x, pointer_y);
  const raw_bytes bytes(rom_file, &block_.bytes);
  if (!drawn_ || shown_ != raw_.view || shown_note_ != raw_.note) {
    draw_raw_view(target, bytes, palettes, raw_.view, hovered, raw_.note);
  } else if (hovered != hovered_) {
    draw_raw_status(target, bytes, raw_.view, hovered, raw_.note);
  }
  drawn_ = true;
  shown_ = raw_.view;
  shown_note_ = raw_.note;
  hovered_ = hovered;
}

void raw_session::image_changed(long image_size, int table_size, FILE *rom_file,
                                const snes_mapping &mapping) {
  if (open_ && raw_.view.in_block()) {
    // The block again from the new bytes, where the view is within it (R
    // opens a view anew, so a closed one's block is left as it is).
    const raw_view_settings within = raw_.view;
    const long at = within.block.at;
    leave_raw_block(raw_, image_size);
    unpacked_block block;
    std::string reason;
    if (at >= image_size || rom_file == nullptr)
      refuse_raw_block(raw_, "the image changed: no block at " +
                                 format_offset(at) + " to unpack");
    else if (!unpack_raw_block(rom_file, image_size, within.block.format, at,
                               mapping, block, reason))
      refuse_raw_block(raw_, reason);
    else {
      block_ = std::move(block);
      raw_.view = within;
      raw_.view.block.packed_length = static_cast<long>(block_.packed_length);
      raw_.view.block.size = static_cast<long>(block_.bytes.size());
    }
  }
  clamp_raw_offset(raw_, image_size);
  raw_.view.mapping = mapping;
  raw_.view.palette = existing_palette_choice(
      raw_.view.palette, palette_choice::grey(), table_size + file_palettes_);
  page_palette_ = existing_palette_choice(
      page_palette_, palette_choice::as_catalogued(), table_size);
  drawn_ = false;
}

std::string raw_session::title(const std::string &file_name,
                               const browser_state &browser,
                               title_note note) const {
  std::string title;
  if (open_) {
    const raw_view_settings &v = raw_.view;
    const std::string shown =
        v.colours ? ", raw colours at " : ", raw tiles at ";
    title = title_prefix(file_name);
    if (v.in_block())
      title += shown + format_block_offset(v.offset) + " of the " +
               compression_name(v.block.format) + " block at " +
               format_offset(v.block.at);
    else if (v.image_empty)
      title += ", raw tiles of an empty image";
    else
      title += shown + format_offset(v.offset);
    if (raw_.address)
      title += ", go to $" + raw_.typed;
    else if (!raw_.typed.empty())
      title += ", go to 0x" + raw_.typed;
  } else {
    title = format_title(file_name, browser, title_note::none);
    if (browser.inspected < 0 && !page_palette_.is_catalogued())
      title += ", " + palette_choice_name(page_palette_);
  }
  return title + title_note_text(note);
}

} // namespace tilepeek
