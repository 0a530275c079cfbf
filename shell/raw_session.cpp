#include "shell/raw_session.h"

#include <allegro.h>

#include "draw/raw_view.h"

namespace tilepeek {

raw_key_outcome raw_session::take_key(const browser_state &browser,
                                      int scancode, bool shift,
                                      const image_layout &layout,
                                      const catalogue &entries) {
  const raw_bounds bounds{layout.catalogue_size(),
                          entries.palette_count() + file_palettes_};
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
    case raw_request::none:
      break;
    }
    return outcome;
  }
  if (scancode == KEY_R) {
    const int number =
        browser.inspected >= 0 ? browser.inspected : browser.page_start;
    const sprite_entry *sprite = entries.find(number);
    if (sprite == nullptr)
      return outcome;
    raw_ = open_raw_view(*sprite, bounds);
    open_ = true;
    drawn_ = false;
    outcome.taken = true;
    return outcome;
  }
  if (browser.inspected < 0 && scancode == KEY_P) {
    page_palette_ = page_palette_after_key(page_palette_, scancode, shift,
                                           entries.palette_count());
    outcome.taken = outcome.redraw_browser = true;
  }
  return outcome;
}

void raw_session::show(BITMAP *target, FILE *rom_file,
                       const raw_palettes &palettes, int pointer_x,
                       int pointer_y) {
  const long hovered = raw_item_at(raw_.view, pointer_x, pointer_y);
  if (!drawn_ || shown_ != raw_.view) {
    draw_raw_view(target, rom_file, palettes, raw_.view, hovered);
  } else if (hovered != hovered_) {
    draw_raw_status(target, rom_file, raw_.view, hovered);
  }
  drawn_ = true;
  shown_ = raw_.view;
  hovered_ = hovered;
}

void raw_session::image_changed(long image_size, int table_size) {
  clamp_raw_offset(raw_, image_size);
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
    title =
        title_prefix(file_name) +
        (raw_.view.image_empty
             ? std::string(", raw tiles of an empty image")
             : (raw_.view.colours ? ", raw colours at " : ", raw tiles at ") +
                   format_offset(raw_.view.offset));
    if (!raw_.typed.empty())
      title += ", go to 0x" + raw_.typed;
  } else {
    title = format_title(file_name, browser, title_note::none);
    if (browser.inspected < 0 && !page_palette_.is_catalogued())
      title += ", " + palette_choice_name(page_palette_);
  }
  return title + title_note_text(note);
}

} // namespace tilepeek
