/*
 * Applies one key or one click at a time to the browser's state and builds the window title from
 * it. The sign of inspected chooses the mode: at zero or above, keys go to the inspector's
 * handler; at -1 they turn pages or work the typed number. Quitting is recorded in the state,
 * while a screenshot is returned as a request for the caller to carry out.
 */
#include "shell/browser.h"

#include <allegro.h>

#include "draw/page_layout.h"
#include "files/printable.h"

namespace tilepeek {

namespace {

void leave_inspector(browser_state &state) {
  // Worked out before inspected is reset, since it depends on the sprite shown: from page 40,
  // sprite 60 keeps 40 and sprite 85 gives 80.
  state.page_start =
      page_start_holding(state.page_start, state.inspected, state.count);
  state.inspected = -1;
}

browser_request apply_inspector_key(browser_state &state, int scancode) {
  switch (bind_key(scancode)) {
  case key_action::page_left:
    state.inspected = state.inspected > 0 ? state.inspected - 1 : 0;
    break;
  case key_action::page_right:
    state.inspected = state.inspected < state.count - 1 ? state.inspected + 1
                                                        : state.count - 1;
    break;
  case key_action::screenshot:
    return browser_request::screenshot;
  // Escape closes the inspector and leaves quit alone; it takes another one, on the page, to set
  // it.
  case key_action::quit:
  case key_action::go_to_number:
    leave_inspector(state);
    break;
  default:
    break;
  }
  return browser_request::none;
}

} // namespace

browser_request apply_key(browser_state &state, int scancode) {
  if (state.inspected >= 0)
    return apply_inspector_key(state, scancode);
  switch (bind_key(scancode)) {
  case key_action::quit:
    state.quit = true;
    break;
  case key_action::screenshot:
    return browser_request::screenshot;
  case key_action::digit:
    type_digit(state.typed, digit_of_key(scancode));
    break;
  case key_action::erase_digit:
    erase_digit(state.typed);
    break;
  case key_action::go_to_number: {
    // The digits are gone even when this gives -1, so a number out of range just leaves the page
    // where it was.
    const int start = take_typed_number(state.typed, state.count);
    if (start >= 0)
      state.page_start = start;
    break;
  }
  default:
    state.page_start =
        page_start_after_key(state.page_start, scancode, state.count);
    break;
  }
  return browser_request::none;
}

void apply_click(browser_state &state, int x, int y) {
  if (state.inspected >= 0) {
    leave_inspector(state);
    return;
  }
  const int number = sprite_at(state.page_start, x, y);
  // Keeps inspected inside the catalogue: with 7 sprites, a cell numbered 7 opens nothing.
  if (number < 0 || number >= state.count)
    return;
  state.inspected = number;
  state.typed.digits.clear();
}

std::string title_prefix(const std::string &file_name) {
  return "tilepeek: " + printable(file_name);
}

std::string format_title(const std::string &file_name,
                         const browser_state &state, title_note note) {
  std::string title = title_prefix(file_name);
  if (state.inspected >= 0) {
    title += ", sprite " + std::to_string(state.inspected);
  } else {
    title += ", sprites " + std::to_string(state.page_start) + "-" +
             std::to_string(last_shown(state.page_start, state.count));
    if (!state.typed.digits.empty())
      title += ", go to " + state.typed.digits;
  }
  return title + title_note_text(note);
}

std::string title_note_text(title_note note) {
  if (note == title_note::reloaded)
    return " (reloaded)";
  if (note == title_note::gone)
    return " (gone: showing the last image)";
  return "";
}

} // namespace tilepeek
