// The browser's key bindings, as pure functions of the state and the
// scancode byte that readkey() returns in its high byte.
#pragma once

namespace tilepeek {

enum class key_action {
  none,       // no binding: nothing changes
  page_left,  // page_start - 40, not below 0
  page_right, // page_start + 40, not above 1104
  screenshot, // save the screen; page_start unchanged
  quit,       // Escape: the browser loop ends
};

// The binding of `scancode` (one of the library's KEY_* values).
key_action bind_key(int scancode);

// page_start after the key `scancode` on the page that starts at
// `page_start` (0..1104). Left and Right step by 40 and clamp to 0..1104,
// so a page never runs past the catalogue; every other key returns
// page_start unchanged.
int page_start_after_key(int page_start, int scancode);

} // namespace tilepeek
