#include "shell/keys.h"

#include <allegro.h>

#include "draw/page_layout.h"

namespace tilepeek {

key_action bind_key(int scancode) {
  switch (scancode) {
  case KEY_LEFT:
    return key_action::page_left;
  case KEY_RIGHT:
    return key_action::page_right;
  case KEY_S:
    return key_action::screenshot;
  case KEY_ESC:
    return key_action::quit;
  default:
    return key_action::none;
  }
}

int page_start_after_key(int page_start, int scancode) {
  switch (bind_key(scancode)) {
  case key_action::page_left:
    return page_start - page_size < 0 ? 0 : page_start - page_size;
  case key_action::page_right:
    return page_start + page_size > last_page_start ? last_page_start
                                                    : page_start + page_size;
  default:
    return page_start;
  }
}

} // namespace tilepeek
