#include "shell/keys.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <vector>

using namespace tilepeek;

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
    {  40, KEY_ENTER,   40},
    {  40, KEY_PGDN,    40},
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

} // namespace
