/*
 * Checks the sprite browser as plain state changes: keys go through apply_key and clicks through
 * apply_click into a browser_state, and the tests read back the page start, the inspected sprite,
 * the typed digits and the quit flag. One state serves both modes: inspected is -1 on the page of
 * 40 cells and a sprite's number in the inspector, so one key can act differently in each. The
 * title is formatted from that same state. The reload_schedule tests pass their own times in, so
 * nothing here waits on a clock.
 */
#include "shell/browser.h"

#include <algorithm>
#include <allegro.h>
#include <gtest/gtest.h>

#include "shell/live_reload.h"

using namespace tilepeek;

namespace {

// Takes the state by value, so the caller's copy is untouched, and drops the request each key
// returns. A test that needs the request calls apply_key itself.
browser_state after_keys(browser_state state, std::initializer_list<int> keys) {
  for (int scancode : keys)
    apply_key(state, scancode);
  return state;
}

TEST(browser, escape_quits_the_page_at_once_even_with_digits_typed) {
  // 42 is still waiting for Return when Escape comes, so the page must not move to it.
  const browser_state s = after_keys({}, {KEY_4, KEY_2, KEY_ESC});
  EXPECT_TRUE(s.quit);
  EXPECT_EQ(s.page_start, 0);
}

TEST(browser, s_asks_for_a_screenshot_on_the_page_and_in_the_inspector) {
  browser_state s;
  EXPECT_EQ(apply_key(s, KEY_S), browser_request::screenshot);
  apply_click(s, 10, 10);
  ASSERT_EQ(s.inspected, 0);
  EXPECT_EQ(apply_key(s, KEY_S), browser_request::screenshot);
  // In the inspector Right steps to the next sprite, which needs nothing from the caller.
  EXPECT_EQ(apply_key(s, KEY_RIGHT), browser_request::none);
}

TEST(browser, unbound_keys_change_nothing) {
  browser_state s;
  s.page_start = 520;
  // Return belongs in this list only because no digits are typed; with some pending it would go to
  // a page.
  s = after_keys(s, {KEY_UP, KEY_DOWN, KEY_C, KEY_A, KEY_SPACE, KEY_ENTER});
  EXPECT_EQ(s.page_start, 520);
  EXPECT_FALSE(s.quit);
}

// The sprite is page_start + 10 * (y / 110) + x / 64, for x in 0..639 and y in 0..439. From page
// 40, (639, 439) gives 40 + 30 + 9 = 79.
struct click_case {
  int page_start, x, y, inspected; // -1: the click opens nothing
};

// clang-format off
const click_case click_cases[] = {
    {   0,   0,   0,    0}, // the label belongs to the cell
    {   0,  63, 109,    0}, // the cell's last pixel
    {   0,  64, 109,    1},
    {   0,  63, 110,   10},
    {  40, 639, 439,   79},
    {   0, 100, 440,   -1}, // below the fourth row
    {1104, 639, 439, 1143},
    {   0,  -1,   5,   -1},
    {   0, 640,   5,   -1},
};
// clang-format on

TEST(browser, a_click_opens_the_sprite_of_its_64x110_cell) {
  for (const click_case &c : click_cases) {
    browser_state s;
    s.page_start = c.page_start;
    // Digits typed beforehand show both outcomes: a click that opens a sprite drops them, and one
    // that misses leaves them.
    s.typed.digits = "12";
    apply_click(s, c.x, c.y);
    EXPECT_EQ(s.inspected, c.inspected) << c.x << "," << c.y;
    EXPECT_EQ(s.typed.digits, c.inspected >= 0 ? "" : "12");
  }
}

TEST(browser, the_inspector_steps_clamps_and_goes_back_to_the_page_holding_it) {
  browser_state s;
  s.page_start = 24;
  apply_click(s, 0, 0); // sprite 24
  s = after_keys(s, {KEY_LEFT, KEY_LEFT});
  EXPECT_EQ(s.inspected, 22);
  // Home, End, Page Down and 5 leave sprite 22 inspected. Had End jumped to 1143, Return would
  // land on page 1104 and not on 0.
  s = after_keys(s, {KEY_HOME, KEY_END, KEY_PGDN, KEY_5, KEY_ENTER});
  EXPECT_EQ(s.inspected, -1) << "Return goes back";
  EXPECT_EQ(s.page_start, 0) << "24 no longer shows 22";
  EXPECT_EQ(s.typed.digits, "") << "digits are not typed in the inspector";

  s.page_start = 1104;
  apply_click(s, 639, 439); // 1143
  // 1143 is the last sprite of the default count, so Right stays on it.
  s = after_keys(s, {KEY_RIGHT});
  EXPECT_EQ(s.inspected, 1143);
  s = after_keys(s, {KEY_ESC});
  EXPECT_FALSE(s.quit) << "Escape in the inspector goes back";
  EXPECT_EQ(s.page_start, 1104);

  s.page_start = 0;
  apply_click(s, 0, 0);
  s = after_keys(s, {KEY_LEFT});
  EXPECT_EQ(s.inspected, 0);
  apply_click(s, 300, 300); // any click goes back
  EXPECT_EQ(s.inspected, -1);
  EXPECT_EQ(s.page_start, 0);
}

// The title names the sprites a page shows, not its 40 cells: a cell past
// the catalogue's end is empty.
TEST(browser, the_title_names_only_the_sprites_a_page_shows) {
  struct title_case {
    int count, page_start;
    const char *title;
  };
  // clang-format off
  const title_case cases[] = {
      {   7,    0, "tilepeek: game.smc, sprites 0-6"},
      {   1,    0, "tilepeek: game.smc, sprites 0-0"},
      {  40,    0, "tilepeek: game.smc, sprites 0-39"},
      {  41,    1, "tilepeek: game.smc, sprites 1-40"},
      {1144, 1080, "tilepeek: game.smc, sprites 1080-1119"},
      {1144, 1104, "tilepeek: game.smc, sprites 1104-1143"},
  };
  // clang-format on
  for (const title_case &c : cases) {
    // The last number is the smaller of page_start + 39 and count - 1: 1080 + 39 = 1119 in a full
    // page, 7 - 1 = 6 in a short one.
    browser_state s;
    s.count = c.count;
    s.page_start = c.page_start;
    EXPECT_EQ(format_title("game.smc", s, title_note::none), c.title)
        << c.count << " sprites from " << c.page_start;
  }
}

TEST(browser, the_title_names_the_file_and_what_is_shown) {
  browser_state s;
  s.page_start = 40;
  EXPECT_EQ(format_title("hack.smc", s, title_note::none),
            "tilepeek: hack.smc, sprites 40-79");
  // Digits waiting for Return are shown in the title, and the page's range stays until they are
  // taken.
  s.typed.digits = "90";
  EXPECT_EQ(format_title("hack.smc", s, title_note::none),
            "tilepeek: hack.smc, sprites 40-79, go to 90");
  s.typed.digits.clear();
  s.inspected = 18;
  // The newline and the escape byte each become one '?', while the printable "[31m" after the
  // escape is kept.
  EXPECT_EQ(format_title("a\nb\x1b[31m.smc", s, title_note::reloaded),
            "tilepeek: a?b?[31m.smc, sprite 18 (reloaded)");
  s.inspected = -1;
  EXPECT_EQ(format_title("w.smc", s, title_note::gone),
            "tilepeek: w.smc, sprites 40-79 (gone: showing the last image)");
  // C3 A9 is valid UTF-8 for a letter and is kept. C2 9B encodes one control character, so its two
  // bytes become a single '?', and the stray FF becomes another.
  s.inspected = 18;
  // A C1 control and bytes that are not UTF-8, as every tool shows them.
  EXPECT_EQ(format_title("caf\xC3\xA9\xC2\x9B.smc\xFF", s, title_note::none),
            "tilepeek: caf\xC3\xA9?.smc?, sprite 18");
}

// A catalogue of `count` sprites: its last page starts at count - 40, or
// 0 below 40, and no key, number or click reaches past it.
TEST(browser, pages_follow_the_catalogues_count) {
  struct row {
    int count, last_page;
  };
  for (const row r :
       {row{7, 0}, row{40, 0}, row{41, 1}, row{100, 60}, row{20000, 19960}}) {
    browser_state s;
    s.count = r.count;
    EXPECT_EQ(after_keys(s, {KEY_END}).page_start, r.last_page) << r.count;
    // Three Page Downs move 3 * 200 = 600 unless the last page comes first: 100 sprites stop at
    // 60, 20000 reach 600.
    EXPECT_EQ(after_keys(s, {KEY_PGDN, KEY_PGDN, KEY_PGDN}).page_start,
              std::min(r.last_page, 600))
        << r.count;
    // The last sprite's number typed: its page; one more: nothing.
    browser_state typed = s;
    // Adding the digit to KEY_0 relies on Allegro numbering the top-row digit keys consecutively.
    for (const char d : std::to_string(r.count - 1))
      typed = after_keys(typed, {KEY_0 + (d - '0')});
    EXPECT_EQ(after_keys(typed, {KEY_ENTER}).page_start, r.last_page);
    // Starts one page on, so that a refused number can be told from a jump to page 0: the page
    // must stay where Right left it.
    browser_state past = after_keys(s, {KEY_RIGHT});
    for (const char d : std::to_string(r.count))
      past = after_keys(past, {KEY_0 + (d - '0')});
    EXPECT_EQ(after_keys(past, {KEY_ENTER}).page_start,
              std::min(r.last_page, 40));
  }
  browser_state seven;
  seven.count = 7;
  // x = 451 is column 7 of the top row, while the seven sprites fill cells 0 to 6.
  apply_click(seven, 64 * 7 + 3, 30); // the eighth cell: empty
  EXPECT_EQ(seven.inspected, -1);
  apply_click(seven, 64 * 6 + 3, 30);
  EXPECT_EQ(seven.inspected, 6);
  EXPECT_EQ(after_keys(seven, {KEY_RIGHT}).inspected, 6);
}

TEST(reload_schedule, waits_for_the_writer_to_finish) {
  // A written change is due 100 after the latest one: noted at 1000 and again at 1050, it is due
  // at 1150 and not at 1100.
  reload_schedule r;
  EXPECT_FALSE(r.due(0));
  r.note(file_change::written, 1000);
  EXPECT_FALSE(r.due(1099)) << "a write may be half done";
  r.note(file_change::written, 1050); // more writes: quiet starts again
  EXPECT_FALSE(r.due(1149));
  EXPECT_TRUE(r.due(1150));
  // 1120 is earlier than the 1150 the quiet wait needs, so being due here can only come from the
  // finished change.
  r.note(file_change::finished, 1120); // closed after writing: at once
  EXPECT_TRUE(r.due(1120));
  // Without done() the change would stay noted and still be due at 5000.
  r.done();
  EXPECT_FALSE(r.due(5000));
}

TEST(reload_schedule, a_rename_over_is_at_once_and_a_removal_after_quiet) {
  reload_schedule r;
  r.note(file_change::removed, 10);
  EXPECT_FALSE(r.due(109)) << "a new file may be there in a moment";
  EXPECT_TRUE(r.due(110)) << "if not, the reopen finds the path empty";
  r.done();
  r.note(file_change::created, 20);
  EXPECT_FALSE(r.due(119));
  EXPECT_TRUE(r.due(120));
  r.done();
  // A replaced file is complete when it appears, so it is due at the very time it is noted, unlike
  // the removal and the creation above.
  r.note(file_change::replaced, 300);
  EXPECT_TRUE(r.due(300));
  r.done();
  r.note(file_change::attributes, 400); // a chmod may make it unreadable
  EXPECT_TRUE(r.due(500));
}

} // namespace
