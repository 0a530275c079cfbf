// The browser's key bindings, as pure functions of the state and the
// scancode byte that readkey() returns in its high byte.
#pragma once

#include <cstddef>
#include <string>

#include "rom/catalogue.h"
namespace tilepeek {

enum class key_action {
  none,         // no binding: nothing changes
  page_left,    // page_start - 40, not below 0
  page_right,   // page_start + 40, not above 1104
  page_up,      // five page_left
  page_down,    // five page_right
  first_page,   // Home: page_start 0
  last_page,    // End: page_start 1104
  digit,        // 0-9, on the main keys or the keypad: typed into a number
  erase_digit,  // Backspace: the last digit typed taken back
  go_to_number, // Return: the page of the number typed
  screenshot,   // save the screen; page_start unchanged
  quit,         // Escape: the browser loop ends
};

// The binding of `scancode` (one of the library's KEY_* values).
key_action bind_key(int scancode);

// The digit that `scancode` types in `base` (10: 0-9 on the main keys or
// the keypad; 16: A-F too), or -1.
int digit_of_key(int scancode, int base = 10);

// page_start after the key `scancode` on the page that starts at
// `page_start` (0..1104). Left and Right step by 40 and clamp to 0..1104,
// so a page never runs past the catalogue; Page Up and Page Down make five
// such steps, Home and End go to 0 and 1104. Every other key returns
// page_start unchanged. For a catalogue of `count` sprites, 1104 is its
// last page's start, last_page_start_of(count).
int page_start_after_key(int page_start, int scancode,
                         int count = catalogue_size);

// The page_start that shows catalogue number `number` (0..1143):
// 40 * (number / 40), or 1104 for the last 40 sprites (1104..1143).
int page_start_for_sprite(int number, int count = catalogue_size);

// The page to return to from sprite `number`: `page_start` while its page
// shows that sprite, else page_start_for_sprite(number).
int page_start_holding(int page_start, int number, int count = catalogue_size);

// Digits typed on the page, as they are shown in the window title.
struct typed_number {
  std::string digits;
};

// Digits typed for a number, as they are shown (0-9, A-F): the page's
// and the raw view's.
// Adds `digit` (0..15) to `digits`, keeping at most `longest` digits; a
// leading zero is not kept.
void type_digit_into(std::string &digits, int digit, std::size_t longest);

// Takes back the last digit of `digits`, if any.
void erase_typed_digit(std::string &digits);

// The value `digits` give in `base` (10 or 16; at most 18 or 15 digits, so
// that it fits a long), or -1 when there are none. The digits are dropped
// either way.
long take_typed_value(std::string &digits, int base);

// Adds `digit` (0..9). A leading zero is not kept; past 16 digits the
// number is past any catalogue's last (65,535) whatever follows, so
// further digits are not kept.
void type_digit(typed_number &typed, int digit);

// Takes back the last digit, if any.
void erase_digit(typed_number &typed);

// Return: the page_start for the typed catalogue number, or -1 when no
// digit was typed or the number is past the catalogue's `count` sprites.
// The digits are dropped either way.
int take_typed_number(typed_number &typed, int count = catalogue_size);
} // namespace tilepeek
