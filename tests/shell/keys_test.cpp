#include "shell/keys.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct key_case {
  int page_start, scancode, expected;
};

// clang-format off
const key_case key_cases[] = {
    {   0, KEY_LEFT,     0}, // clamps at the start
    {   0, KEY_RIGHT,   40},
    {  24, KEY_LEFT,     0}, // 24 - 40 is below 0
    {1080, KEY_RIGHT, 1104}, // 1120 would run past the catalogue
    {1104, KEY_RIGHT, 1104},
    {1104, KEY_LEFT,  1064}, // pages need not be multiples of 40
    {  40, KEY_S,       40}, // a screenshot does not move
    {  40, KEY_ESC,     40},
    {  40, KEY_UP,      40},
    {  40, KEY_DOWN,    40},
    {  40, KEY_C,       40},
    {  40, KEY_SPACE,   40},
    {  40, KEY_ENTER,   40}, // Return works the typed number, not the page
    {   0, KEY_PGDN,   200}, // five Rights
    {1000, KEY_PGDN,  1104}, // 1040, 1080, then 1104 and stay
    {1104, KEY_PGDN,  1104},
    {1104, KEY_PGUP,   904}, // five Lefts: 1064, ..., 904
    { 100, KEY_PGUP,     0}, // 60, 20, then 0 and stay
    {   0, KEY_PGUP,     0},
    { 520, KEY_HOME,     0},
    {   0, KEY_END,   1104},
    {1104, KEY_END,   1104},
    {  40, KEY_5,       40}, // digits are typed, not paged
};
// clang-format on

TEST(keys, page_start_after_key) {
  for (const key_case &c : key_cases)
    EXPECT_EQ(page_start_after_key(c.page_start, c.scancode), c.expected)
        << "from " << c.page_start << " with scancode " << c.scancode;
}

TEST(keys, every_letter_but_s_is_unbound) {
  for (int scancode = KEY_A; scancode <= KEY_Z; ++scancode) {
    const key_action expected =
        scancode == KEY_S ? key_action::screenshot : key_action::none;
    EXPECT_EQ(bind_key(scancode), expected) << scancode;
    EXPECT_EQ(page_start_after_key(520, scancode), 520);
  }
  EXPECT_EQ(bind_key(KEY_ESC), key_action::quit);
}

// The page starts that pressing `scancode` again and again visits from
// `start`, up to the page where it stops changing.
std::vector<int> walk_pages(int start, int scancode) {
  std::vector<int> pages{start};
  while (pages.back() != page_start_after_key(pages.back(), scancode))
    pages.push_back(page_start_after_key(pages.back(), scancode));
  return pages;
}

TEST(keys, paging_visits_29_pages_each_way) {
  const std::vector<int> forward = walk_pages(0, KEY_RIGHT);
  ASSERT_EQ(forward.size(), 29u); // 0, 40, ..., 1080, 1104
  EXPECT_EQ(forward[27], 1080);
  EXPECT_EQ(forward[28], 1104);

  const std::vector<int> back = walk_pages(1104, KEY_LEFT);
  ASSERT_EQ(back.size(), 29u); // 1104, 1064, ..., 24, 0
  EXPECT_EQ(back[26], 64);
  EXPECT_EQ(back[27], 24);
  EXPECT_EQ(back[28], 0);
}

// Page Down and Up are five presses of Right and Left, from every start.
TEST(keys, page_keys_are_five_steps) {
  for (int start = 0; start <= 1104; ++start) {
    int right = start, left = start;
    for (int i = 0; i < 5; ++i) {
      right = page_start_after_key(right, KEY_RIGHT);
      left = page_start_after_key(left, KEY_LEFT);
    }
    EXPECT_EQ(page_start_after_key(start, KEY_PGDN), right) << start;
    EXPECT_EQ(page_start_after_key(start, KEY_PGUP), left) << start;
  }
}

struct typed_case {
  std::vector<int> scancodes; // digits and Backspace, before Return
  int expected;               // page_start, or -1: nothing happens
};

// clang-format off
const typed_case typed_cases[] = {
    {{KEY_9, KEY_0, KEY_0},         880},
    {{KEY_1, KEY_0, KEY_3, KEY_9}, 1000},
    {{KEY_1, KEY_1, KEY_0, KEY_4}, 1104}, // the last page starts at 1104
    {{KEY_1, KEY_1, KEY_4, KEY_3}, 1104},
    {{KEY_1, KEY_1, KEY_4, KEY_4},   -1}, // past the catalogue
    {{KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9,
      KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9, KEY_9},  -1},
    {{KEY_0},                         0},
    {{KEY_0, KEY_0, KEY_0, KEY_0, KEY_0, KEY_0, KEY_4, KEY_1},  40},
    {{KEY_3_PAD, KEY_9_PAD},          0},
    {{KEY_4, KEY_0, KEY_0, KEY_BACKSPACE}, 40},
    {{KEY_4, KEY_BACKSPACE, KEY_BACKSPACE}, -1}, // nothing left
    {{},                             -1}, // Return alone
};
// clang-format on

TEST(keys, typed_numbers_go_to_the_page_that_shows_them) {
  for (const typed_case &c : typed_cases) {
    typed_number typed;
    for (int scancode : c.scancodes)
      if (bind_key(scancode) == key_action::erase_digit)
        erase_digit(typed);
      else
        type_digit(typed, digit_of_key(scancode));
    const std::string digits = typed.digits;
    EXPECT_EQ(take_typed_number(typed), c.expected) << digits;
    EXPECT_EQ(typed.digits, "") << "Return drops the digits: " << digits;
  }
}

TEST(keys, the_page_holding_a_sprite) {
  EXPECT_EQ(page_start_for_sprite(0), 0);
  EXPECT_EQ(page_start_for_sprite(79), 40);
  EXPECT_EQ(page_start_for_sprite(1103), 1080);
  EXPECT_EQ(page_start_for_sprite(1104), 1104);
  EXPECT_EQ(page_start_for_sprite(1143), 1104);
  EXPECT_EQ(page_start_holding(24, 63), 24); // the page still shows it
  EXPECT_EQ(page_start_holding(24, 64), 40);
  EXPECT_EQ(page_start_holding(1104, 1104), 1104);
}

} // namespace
