/*
 * Maps scancodes to actions and does the arithmetic behind them: where a page starts and what
 * number the typed digits make. Steps and jumps stop at 0 and at last_page_start_of(count). Typed
 * digits gather in the caller's string until they are taken, which empties it.
 */
#include "shell/keys.h"

#include <allegro.h>

#include "draw/page_layout.h"

namespace tilepeek {
namespace {

constexpr int page_keys_steps = 5; // Page Up and Down: five Left or Right
// Digits kept; with leading zeros dropped, 6 digits are already past the
// last number of the largest catalogue (65,535 of 65,536 sprites).
constexpr std::size_t longest_typed_number = 16;

} // namespace

key_action bind_key(int scancode) {
  // Asked in base 10, so the letters A to F do not count as digits here.
  if (digit_of_key(scancode) >= 0)
    return key_action::digit;
  switch (scancode) {
  case KEY_LEFT:
    return key_action::page_left;
  case KEY_RIGHT:
    return key_action::page_right;
  case KEY_PGUP:
    return key_action::page_up;
  case KEY_PGDN:
    return key_action::page_down;
  case KEY_HOME:
    return key_action::first_page;
  case KEY_END:
    return key_action::last_page;
  case KEY_BACKSPACE:
    return key_action::erase_digit;
  case KEY_ENTER:
  case KEY_ENTER_PAD:
    return key_action::go_to_number;
  case KEY_S:
    return key_action::screenshot;
  case KEY_ESC:
    return key_action::quit;
  default:
    return key_action::none;
  }
}

int digit_of_key(int scancode, int base) {
  // The subtractions rely on the library numbering these keys consecutively; in base 16, KEY_C
  // gives 12.
  if (scancode >= KEY_0 && scancode <= KEY_9)
    return scancode - KEY_0;
  if (scancode >= KEY_0_PAD && scancode <= KEY_9_PAD)
    return scancode - KEY_0_PAD;
  if (base == 16 && scancode >= KEY_A && scancode <= KEY_F)
    return 10 + scancode - KEY_A;
  return -1;
}

namespace {

int step_left(int page_start) {
  // The last page need not start at a multiple of 40: going left from 1104 gives 1064, and later
  // 24, which then clamps to 0.
  return page_start - page_size < 0 ? 0 : page_start - page_size;
}

int step_right(int page_start, int count) {
  const int last = last_page_start_of(count);
  return page_start + page_size > last ? last : page_start + page_size;
}

} // namespace

int page_start_after_key(int page_start, int scancode, int count) {
  switch (bind_key(scancode)) {
  case key_action::page_left:
    return step_left(page_start);
  case key_action::page_right:
    return step_right(page_start, count);
  case key_action::page_up:
    for (int i = 0; i < page_keys_steps; ++i)
      page_start = step_left(page_start);
    return page_start;
  case key_action::page_down:
    // Each step clamps by itself: with 1144 sprites, 1000 goes to 1040, 1080 and 1104, then stays.
    for (int i = 0; i < page_keys_steps; ++i)
      page_start = step_right(page_start, count);
    return page_start;
  case key_action::first_page:
    return 0;
  case key_action::last_page:
    return last_page_start_of(count);
  default:
    return page_start;
  }
}

int page_start_for_sprite(int number, int count) {
  const int last = last_page_start_of(count);
  if (number >= last) // the last page, though 1080 shows 1104..1119
    return last;
  return number / page_size * page_size;
}

int page_start_holding(int page_start, int number, int count) {
  // Keeps a page that is off the multiples of 40: sprite 1070 stays on page 1064, where
  // page_start_for_sprite would give 1040.
  if (number >= page_start && number < page_start + page_size)
    return page_start;
  return page_start_for_sprite(number, count);
}

void type_digit_into(std::string &digits, int digit, std::size_t longest) {
  // A lone zero gives way to the next digit, so 0 then 5 leaves "5", and 0 then 0 leaves "0".
  if (digits == "0")
    digits.clear(); // a leading zero changes nothing
  if (digits.size() < longest)
    digits += "0123456789ABCDEF"[digit];
}

void erase_typed_digit(std::string &digits) {
  if (!digits.empty())
    digits.pop_back();
}

long take_typed_value(std::string &digits, int base) {
  // Copied first, because the digits are cleared before they are converted. std::stol throws on a
  // value too large for a long, so callers must limit the length.
  const std::string typed = digits;
  digits.clear();
  return typed.empty() ? -1 : std::stol(typed, nullptr, base);
}

void type_digit(typed_number &typed, int digit) {
  type_digit_into(typed.digits, digit, longest_typed_number);
}

void erase_digit(typed_number &typed) { erase_typed_digit(typed.digits); }

int take_typed_number(typed_number &typed, int count) {
  const long number = take_typed_value(typed.digits, 10);
  // Compared as a long before the cast, since 16 digits can exceed an int. With 1144 sprites, 85
  // gives page 80 and 1144 gives -1.
  if (number < 0 || number >= count)
    return -1;
  return page_start_for_sprite(static_cast<int>(number), count);
}
} // namespace tilepeek
