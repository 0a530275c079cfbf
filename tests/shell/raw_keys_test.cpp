#include "shell/raw_keys.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tilepeek;

namespace {

constexpr long size = 0x100000; // the image's bytes as catalogue offsets
const raw_bounds bounds{size, 6};
constexpr int grey = palette_grey;

struct press {
  int scancode;
  bool shift = false;
};

struct raw_key_case {
  const char *name;
  raw_view_settings from;
  std::vector<press> keys;
  raw_view_settings expected;
  std::string typed = {};
};

// clang-format off
const raw_key_case raw_key_cases[] = {
    {"Right",                {0x1000, 16, 2, grey}, {{KEY_RIGHT}},           {0x1020, 16, 2, grey}},
    {"Left",                 {0x1001, 16, 2, grey}, {{KEY_LEFT}},            {0x0FE1, 16, 2, grey}},
    {"Left clamps at 0",     {0x10,   16, 2, grey}, {{KEY_LEFT}},            {0,      16, 2, grey}},
    {"Right clamps at end",  {size - 20, 16, 2, grey}, {{KEY_RIGHT}},        {size - 1, 16, 2, grey}},
    {"Down: a row of W",     {0x1000,  5, 2, grey}, {{KEY_DOWN}},            {0x10A0,  5, 2, grey}},
    {"Up clamps",            {0x40,    5, 2, grey}, {{KEY_UP}},              {0,       5, 2, grey}},
    {"Page Down: W x rows",  {0x1000, 10, 3, grey}, {{KEY_PGDN}},            {0x1000 + 32 * 10 * 19, 10, 3, grey}},
    {"Page Up clamps",       {0x1000, 10, 1, grey}, {{KEY_PGUP}},            {0,      10, 1, grey}},
    {"Page Down clamps",     {size - 0x100, 40, 2, grey}, {{KEY_PGDN}},      {size - 1, 40, 2, grey}},
    {". and , by one byte",  {0x1000, 16, 2, grey}, {{KEY_STOP}, {KEY_STOP}, {KEY_COMMA}}, {0x1001, 16, 2, grey}},
    {", clamps at 0",        {0,      16, 2, grey}, {{KEY_COMMA}},           {0,      16, 2, grey}},
    {". clamps at the end",  {size - 1, 16, 2, grey}, {{KEY_STOP}},          {size - 1, 16, 2, grey}},
    {"Home",                 {0x1234, 16, 2, grey}, {{KEY_HOME}},            {0,      16, 2, grey}},
    {"] and [",              {0, 16, 2, grey},      {{KEY_CLOSEBRACE}, {KEY_CLOSEBRACE}, {KEY_OPENBRACE}}, {0, 17, 2, grey}},
    {"[ stops at 1",         {0, 1, 2, grey},       {{KEY_OPENBRACE}},       {0, 1, 2, grey}},
    {"] stops at 80/Z",      {0, 40, 2, grey},      {{KEY_CLOSEBRACE}},      {0, 40, 2, grey}},
    {"] stops at 26, zoom 3", {0, 26, 3, grey},     {{KEY_CLOSEBRACE}},      {0, 26, 3, grey}},
    {"z: 1 to 2 clamps W",   {0, 80, 1, grey},      {{KEY_Z}},               {0, 40, 2, grey}},
    {"z: 2 to 3 clamps W",   {0, 40, 2, grey},      {{KEY_Z}},               {0, 26, 3, grey}},
    {"z: 3 to 4 clamps W",   {0, 26, 3, grey},      {{KEY_Z}},               {0, 20, 4, grey}},
    {"z: 4 back to 1",       {0, 20, 4, grey},      {{KEY_Z}},               {0, 20, 1, grey}},
    {"z keeps a narrow W",   {0, 7, 1, grey},       {{KEY_Z}, {KEY_Z}},      {0, 7, 3, grey}},
    {"p: grey to palette 0", {0, 16, 2, grey},      {{KEY_P}},               {0, 16, 2, 0}},
    {"p: 5 wraps to grey",   {0, 16, 2, 5},         {{KEY_P}},               {0, 16, 2, grey}},
    {"Shift+p: grey to 5",   {0, 16, 2, grey},      {{KEY_P, true}},         {0, 16, 2, 5}},
    {"Shift+p: 2 to 1",      {0, 16, 2, 2},         {{KEY_P, true}},         {0, 16, 2, 1}},
    {"hex digits, Return",   {0x10, 16, 2, grey},   {{KEY_1}, {KEY_A}, {KEY_0_PAD}, {KEY_F}, {KEY_ENTER}}, {0x1A0F, 16, 2, grey}},
    {"unaligned go-to",      {0, 16, 2, grey},      {{KEY_3}, {KEY_ENTER_PAD}}, {3, 16, 2, grey}},
    {"the last byte",        {0, 16, 2, grey},      {{KEY_F}, {KEY_F}, {KEY_F}, {KEY_F}, {KEY_F}, {KEY_ENTER}}, {size - 1, 16, 2, grey}},
    {"past the end ignored", {0x10, 16, 2, grey},   {{KEY_1}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_ENTER}}, {0x10, 16, 2, grey}},
    {"Backspace takes one",  {0x10, 16, 2, grey},   {{KEY_2}, {KEY_5}, {KEY_BACKSPACE}, {KEY_ENTER}}, {0x2, 16, 2, grey}},
    {"Return alone",         {0x10, 16, 2, grey},   {{KEY_ENTER}},           {0x10, 16, 2, grey}},
    {"typed, not yet gone",  {0x10, 16, 2, grey},   {{KEY_0}, {KEY_C}, {KEY_RIGHT}}, {0x30, 16, 2, grey}, "C"},
    {"other keys: nothing",  {0x10, 16, 2, 3},      {{KEY_G}, {KEY_SPACE}, {KEY_END}, {KEY_TAB}}, {0x10, 16, 2, 3}},
};
// clang-format on

TEST(raw_keys, each_key_moves_and_clamps) {
  for (const raw_key_case &c : raw_key_cases) {
    raw_state state{c.from, ""};
    for (const press &p : c.keys)
      EXPECT_EQ(apply_raw_key(state, p.scancode, p.shift, bounds),
                raw_request::none)
          << c.name;
    EXPECT_EQ(state.view.offset, c.expected.offset) << c.name;
    EXPECT_EQ(state.view.width, c.expected.width) << c.name;
    EXPECT_EQ(state.view.zoom, c.expected.zoom) << c.name;
    EXPECT_EQ(state.view.palette, c.expected.palette) << c.name;
    EXPECT_EQ(state.typed, c.typed) << c.name;
  }
}

TEST(raw_keys, screenshot_and_closing_change_nothing) {
  const raw_view_settings view{0x1234, 7, 3, 2};
  for (auto [scancode, request] : {std::pair{KEY_S, raw_request::screenshot},
                                   {KEY_R, raw_request::close},
                                   {KEY_ESC, raw_request::close}}) {
    raw_state state{view, "12"};
    EXPECT_EQ(apply_raw_key(state, scancode, false, bounds), request);
    EXPECT_EQ(state.view.offset, view.offset);
    EXPECT_EQ(state.view.width, view.width);
    EXPECT_EQ(state.typed, "12");
  }
}

TEST(raw_keys, opening_at_a_sprite) {
  const raw_state at = open_raw_view({0x110200, 4, 6, 3}, {0x180200, 6});
  EXPECT_EQ(at.view.offset, 0x110200);
  EXPECT_EQ(at.view.width, 4);
  EXPECT_EQ(at.view.zoom, 2);
  EXPECT_EQ(at.view.palette, 3);
  EXPECT_EQ(at.typed, "");
  // A sprite past the end of a short image opens on its last byte; a
  // palette the table lacks opens grey.
  const raw_state past = open_raw_view({0x110200, 8, 2, 5}, {0x4000, 2});
  EXPECT_EQ(past.view.offset, 0x3FFF);
  EXPECT_EQ(past.view.palette, palette_grey);
}

TEST(raw_keys, a_reload_clamps_the_offset_alone) {
  raw_state state{{0x8000, 9, 3, 4}, ""};
  clamp_raw_offset(state, 0x10000);
  EXPECT_EQ(state.view.offset, 0x8000);
  clamp_raw_offset(state, 0x100);
  EXPECT_EQ(state.view.offset, 0xFF);
  EXPECT_EQ(state.view.width, 9);
  EXPECT_FALSE(state.view.image_empty);
  clamp_raw_offset(state, 0); // an empty file
  EXPECT_EQ(state.view.offset, 0);
  EXPECT_TRUE(state.view.image_empty);
  clamp_raw_offset(state, 0x100); // bytes again
  EXPECT_FALSE(state.view.image_empty);
}

TEST(raw_keys, an_empty_image_opens_empty_and_keys_keep_it_so) {
  raw_state state = open_raw_view({0x110200, 4, 2, 1}, {0, 6});
  EXPECT_TRUE(state.view.image_empty);
  EXPECT_EQ(state.view.offset, 0);
  for (const int key : {KEY_RIGHT, KEY_PGDN, KEY_STOP, KEY_HOME})
    apply_raw_key(state, key, false, {0, 6});
  EXPECT_TRUE(state.view.image_empty);
  EXPECT_EQ(state.view.offset, 0);
}

TEST(raw_keys, the_pages_palette_cycle) {
  int choice = palette_as_catalogued;
  const int seen_forward[] = {palette_grey,         0, 1, 2, 3, 4, 5,
                              palette_as_catalogued};
  for (int want : seen_forward) {
    choice = page_palette_after_key(choice, KEY_P, false, 6);
    EXPECT_EQ(choice, want);
  }
  EXPECT_EQ(page_palette_after_key(choice, KEY_P, true, 6), 5);
  EXPECT_EQ(page_palette_after_key(2, KEY_Q, false, 6), 2);
}

} // namespace

// '$', six hex digits and Return: an address read under the image's
// mapping, 512 added for the copier header the catalogue counts.
TEST(raw_keys, a_typed_address_goes_to_its_offset) {
  snes_mapping lorom;
  lorom.kind = mapping_kind::lorom;
  snes_mapping hirom;
  hirom.kind = mapping_kind::hirom;
  const press dollar{KEY_4, true};
  struct address_case {
    const char *name;
    snes_mapping mapping;
    std::vector<press> keys;
    long offset; // from 0x10
  };
  // clang-format off
  const address_case cases[] = {
      {"lorom",             lorom, {dollar, {KEY_1}, {KEY_E}, {KEY_8}, {KEY_0}, {KEY_4}, {KEY_0}, {KEY_ENTER}}, 0xF0240},
      {"a FastROM mirror",  lorom, {dollar, {KEY_9}, {KEY_E}, {KEY_8}, {KEY_0}, {KEY_4}, {KEY_0}, {KEY_ENTER}}, 0xF0240},
      {"hirom",             hirom, {dollar, {KEY_C}, {KEY_1}, {KEY_2}, {KEY_3}, {KEY_4}, {KEY_5}, {KEY_ENTER}}, 0x12545},
      {"below 0x8000",      lorom, {dollar, {KEY_0}, {KEY_0}, {KEY_7}, {KEY_F}, {KEY_F}, {KEY_F}, {KEY_ENTER}}, 0x10},
      {"past the end",      lorom, {dollar, {KEY_2}, {KEY_0}, {KEY_8}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_ENTER}}, 0x10},
      {"five digits",       lorom, {dollar, {KEY_0}, {KEY_0}, {KEY_8}, {KEY_0}, {KEY_0}, {KEY_ENTER}}, 0x10},
      {"seventh ignored",   lorom, {dollar, {KEY_0}, {KEY_1}, {KEY_8}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_7}, {KEY_ENTER}}, 0x8200},
      {"no mapping",        {},    {dollar, {KEY_8}, {KEY_0}, {KEY_8}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_ENTER}}, 0x10},
      {"Backspace the $",   lorom, {dollar, {KEY_BACKSPACE}, {KEY_2}, {KEY_0}, {KEY_ENTER}}, 0x20},
  };
  // clang-format on
  for (const address_case &c : cases) {
    const raw_bounds mapped{size, 6, c.mapping};
    raw_state state{{0x10, 16, 2, grey}, ""};
    for (const press &p : c.keys)
      apply_raw_key(state, p.scancode, p.shift, mapped);
    EXPECT_EQ(state.view.offset, c.offset) << c.name;
    EXPECT_EQ(state.typed, "") << c.name;
    EXPECT_FALSE(state.address) << c.name;
  }
}
