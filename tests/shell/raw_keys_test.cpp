/*
 * Checks the keys of the raw view, which shows an image's bytes as tiles or colours from an offset
 * O. Most tests are tables: a starting raw_view_settings, the keys pressed, and the whole view
 * expected after them, run by expect_keys_give through apply_raw_key. Unpacking takes two steps,
 * and the later tests follow both: x returns raw_request::unpack, then the caller reports back
 * with enter_raw_block or refuse_raw_block. From then on offsets count within the block, until x
 * leads back to the image. The rest covers opening at a sprite, reloads, empty images, the page's
 * palette cycle and typed SNES addresses.
 */
#include "shell/raw_keys.h"

#include "shell/keys.h"
#include <allegro.h>
#include <gtest/gtest.h>
#include <ios>
#include <optional>
#include <string>
#include <vector>

using namespace tilepeek;

namespace {

// The last offset the keys can reach is size - 1, 0xFFFFF.
constexpr long size = 0x100000; // the image's bytes as catalogue offsets
// Six palettes are numbered 0 to 5, so 5 is where p wraps to grey and where Shift+p starts from
// grey.
const raw_bounds bounds{size, 6};
constexpr palette_choice grey = palette_choice::grey();
constexpr palette_choice number(int n) { return palette_choice::number(n); }

// Shift is passed along with the scancode because it changes what a key does: p and Shift+p cycle
// in opposite directions, and Shift+4 types '$'.
struct press {
  int scancode;
  bool shift = false;
};

// One table row. The expected view is compared whole, so a row also proves that its keys left
// every other compared setting alone.
struct raw_key_case {
  const char *name;
  raw_view_settings from;
  std::vector<press> keys;
  raw_view_settings expected;
  // Digits still pending after the last key. Left out, it is empty, so a row that omits it also
  // checks that nothing stays typed. In the row that keeps "C", 0 then C were pressed: the leading
  // zero is dropped, and Right moves O without using the digits.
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
    {"p: grey to palette 0", {0, 16, 2, grey},      {{KEY_P}},               {0, 16, 2, number(0)}},
    {"p: 5 wraps to grey",   {0, 16, 2, number(5)},         {{KEY_P}},               {0, 16, 2, grey}},
    {"Shift+p: grey to 5",   {0, 16, 2, grey},      {{KEY_P, true}},         {0, 16, 2, number(5)}},
    {"Shift+p: 2 to 1",      {0, 16, 2, number(2)},         {{KEY_P, true}},         {0, 16, 2, number(1)}},
    {"hex digits, Return",   {0x10, 16, 2, grey},   {{KEY_1}, {KEY_A}, {KEY_0_PAD}, {KEY_F}, {KEY_ENTER}}, {0x1A0F, 16, 2, grey}},
    {"unaligned go-to",      {0, 16, 2, grey},      {{KEY_3}, {KEY_ENTER_PAD}}, {3, 16, 2, grey}},
    {"the last byte",        {0, 16, 2, grey},      {{KEY_F}, {KEY_F}, {KEY_F}, {KEY_F}, {KEY_F}, {KEY_ENTER}}, {size - 1, 16, 2, grey}},
    {"past the end ignored", {0x10, 16, 2, grey},   {{KEY_1}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_ENTER}}, {0x10, 16, 2, grey}},
    {"Backspace takes one",  {0x10, 16, 2, grey},   {{KEY_2}, {KEY_5}, {KEY_BACKSPACE}, {KEY_ENTER}}, {0x2, 16, 2, grey}},
    {"Return alone",         {0x10, 16, 2, grey},   {{KEY_ENTER}},           {0x10, 16, 2, grey}},
    {"typed, not yet gone",  {0x10, 16, 2, grey},   {{KEY_0}, {KEY_C}, {KEY_RIGHT}}, {0x30, 16, 2, grey}, "C"},
    {"other keys: nothing",  {0x10, 16, 2, number(3)},      {{KEY_G}, {KEY_SPACE}, {KEY_END}, {KEY_Q}}, {0x10, 16, 2, number(3)}},
};

// Short names keep each row of the tables on one line. They also stand for the order in which t
// steps: 2, 3, 4 and 8 bits, then mode7, then 2 again.
constexpr auto b2 = tile_format::bpp2, b3 = tile_format::bpp3,
               b4 = tile_format::bpp4, b8 = tile_format::bpp8,
               m7 = tile_format::mode7;
// Names for the two values of the settings' colours flag, so that a row says which view it is in.
constexpr bool tiles = false, colours = true;
// The palette read from the image's own words at palette_offset. u sets that offset to the O of
// the moment, and later moves leave it: u at 0x30200 then Right gives O 0x30202 with the palette
// still at 0x30200.
constexpr palette_choice at_o = palette_choice::at_offset();

// The keys that follow the format and the view, and the width keys: each
// case's whole view after its keys.
const raw_key_case view_key_cases[] = {
    {"t: 4bpp to 8bpp",        {0, 16, 2, grey, false, b4}, {{KEY_T}},      {0, 16, 2, grey, false, b8}},
    {"t: the whole cycle",     {0, 16, 2, grey, false, b2}, {{KEY_T}, {KEY_T}, {KEY_T}, {KEY_T}, {KEY_T}}, {0, 16, 2, grey, false, b2}},
    {"t: mode7 wraps to 2bpp", {0, 16, 2, grey, false, m7}, {{KEY_T}},      {0, 16, 2, grey, false, b2}},
    {"Shift+t: 2bpp to mode7", {0, 16, 2, grey, false, b2}, {{KEY_T, true}}, {0, 16, 2, grey, false, m7}},
    {"Shift+t: 4bpp to 3bpp",  {0, 16, 2, grey, false, b4}, {{KEY_T, true}}, {0, 16, 2, grey, false, b3}},
    {"Right: 16 in 2bpp",      {0x1000, 16, 2, grey, false, b2}, {{KEY_RIGHT}}, {0x1010, 16, 2, grey, false, b2}},
    {"Left: 24 in 3bpp",       {0x1000, 16, 2, grey, false, b3}, {{KEY_LEFT}},  {0x0FE8, 16, 2, grey, false, b3}},
    {"Down: 64 W in 8bpp",     {0x1000, 5, 2, grey, false, b8},  {{KEY_DOWN}},  {0x1140, 5, 2, grey, false, b8}},
    {"Up: 24 W in 3bpp",       {0x1000, 3, 2, grey, false, b3},  {{KEY_UP}},    {0x1000 - 72, 3, 2, grey, false, b3}},
    {"Page Down: 64 W rows",   {0x1000, 10, 3, grey, false, m7}, {{KEY_PGDN}},  {0x1000 + 64 * 10 * 19, 10, 3, grey, false, m7}},
    {"Page Up: 16 W rows",     {0x9000, 40, 2, grey, false, b2}, {{KEY_PGUP}},  {0x9000 - 16 * 40 * 29, 40, 2, grey, false, b2}},
    {". is a byte in any",     {0x1000, 16, 2, grey, false, b8}, {{KEY_STOP}},  {0x1001, 16, 2, grey, false, b8}},
    {"Tab: the colour view",   {0x1000, 16, 2, grey},            {{KEY_TAB}},   {0x1000, 16, 2, grey, false, b4, colours}},
    {"Tab twice: tiles again", {0x1000, 16, 2, grey},            {{KEY_TAB}, {KEY_TAB}}, {0x1000, 16, 2, grey, false, b4, tiles}},
    {"colours: Right by 2",    {0x1000, 16, 2, grey, false, b8, colours}, {{KEY_RIGHT}}, {0x1002, 16, 2, grey, false, b8, colours}},
    {"colours: Left by 2",     {0x1000, 4, 2, grey, false, b4, colours},  {{KEY_LEFT}},  {0x0FFE, 4, 2, grey, false, b4, colours}},
    {"colours: Down by 32",    {0x1000, 4, 2, grey, false, b2, colours},  {{KEY_DOWN}},  {0x1020, 4, 2, grey, false, b2, colours}},
    {"colours: Up by 32",      {0x1000, 4, 2, grey, false, b4, colours},  {{KEY_UP}},    {0x0FE0, 4, 2, grey, false, b4, colours}},
    {"colours: Page Down",     {0x1000, 4, 1, grey, false, b4, colours},  {{KEY_PGDN}},  {0x1000 + 32 * 19, 4, 1, grey, false, b4, colours}},
    {"colours: . and ,",       {0x1000, 4, 2, grey, false, b4, colours},  {{KEY_STOP}, {KEY_STOP}, {KEY_STOP}, {KEY_COMMA}}, {0x1002, 4, 2, grey, false, b4, colours}},
    {"u: the words at O",      {0x30211, 16, 2, number(3)},              {{KEY_U}},     {0x30211, 16, 2, at_o, false, b4, tiles, 0x30211}},
    {"u in colours, then on",  {0x30200, 16, 2, grey, false, b4, colours}, {{KEY_U}, {KEY_RIGHT}}, {0x30202, 16, 2, at_o, false, b4, colours, 0x30200}},
    {"p after u: palette 0",   {0x30200, 16, 2, at_o, false, b4, tiles, 0x40}, {{KEY_P}}, {0x30200, 16, 2, number(0), false, b4, tiles, 0x40}},
    {"Shift+p after u: last",  {0x30200, 16, 2, at_o, false, b4, tiles, 0x40}, {{KEY_P, true}}, {0x30200, 16, 2, number(5), false, b4, tiles, 0x40}},
    {"} by 8",                 {0, 16, 2, grey}, {{KEY_CLOSEBRACE, true}},    {0, 24, 2, grey}},
    {"{ by 8",                 {0, 16, 2, grey}, {{KEY_OPENBRACE, true}},     {0, 8, 2, grey}},
    {"} stops at 80/Z",        {0, 36, 2, grey}, {{KEY_CLOSEBRACE, true}},    {0, 40, 2, grey}},
    {"{ stops at 1",           {0, 5, 3, grey},  {{KEY_OPENBRACE, true}},     {0, 1, 3, grey}},
    {"80 w at zoom 1",         {0, 4, 1, grey},  {{KEY_8}, {KEY_0}, {KEY_W}}, {0, 80, 1, grey}},
    {"typed W clamps to 80/Z", {0, 4, 2, grey},  {{KEY_9}, {KEY_9}, {KEY_W}}, {0, 40, 2, grey}},
    {"0 w is 1",               {0, 4, 2, grey},  {{KEY_0}, {KEY_W}},          {0, 1, 2, grey}},
    {"keypad digits, w",       {0, 4, 2, grey},  {{KEY_1_PAD}, {KEY_2_PAD}, {KEY_W}}, {0, 12, 2, grey}},
    {"a hex letter: no W",     {0, 4, 2, grey},  {{KEY_1}, {KEY_A}, {KEY_W}, {KEY_ENTER}}, {0, 4, 2, grey}},
    {"w alone: nothing",       {0x20, 4, 2, grey}, {{KEY_W}},                 {0x20, 4, 2, grey}},
    {"typed W is not O",       {0x20, 4, 2, grey}, {{KEY_1}, {KEY_0}, {KEY_W}, {KEY_ENTER}}, {0x20, 10, 2, grey}},
};
// k steps from none to lz1 and Shift+k from none back to hal; five presses of k come round to
// none.
constexpr auto lz1 = compression::lz1, lz2 = compression::lz2,
               hal = compression::hal;
// No compression chosen, the state in which x is refused.
constexpr std::optional<compression> none = std::nullopt;
// An lz2 block of 4096 bytes packed in 1830 at 0x1234, as x shows it.
constexpr raw_block_place in_lz2{0x1234, lz2, 1830, 4096};

// k's cycle, and the keys within a block: O and its clamps count from the
// block's first unpacked byte.
const raw_key_case block_key_cases[] = {
    {"k: none to lz1",           {0, 16, 2, grey}, {{KEY_K}},                  {0, 16, 2, grey, false, b4, tiles, 0, lz1}},
    {"k: the cycle to none",     {0, 16, 2, grey}, {{KEY_K}, {KEY_K}, {KEY_K}, {KEY_K}, {KEY_K}}, {0, 16, 2, grey, false, b4, tiles, 0, none}},
    {"Shift+k: none to hal",     {0, 16, 2, grey}, {{KEY_K, true}},            {0, 16, 2, grey, false, b4, tiles, 0, hal}},
    {"Shift+k: lz2 to lz1",      {0, 16, 2, grey, false, b4, tiles, 0, lz2}, {{KEY_K, true}}, {0, 16, 2, grey, false, b4, tiles, 0, lz1}},
    {"k in a block: nothing",    {0x20, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_K}}, {0x20, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}},
    {"Right in a block",         {0x20, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_RIGHT}, {KEY_DOWN}}, {0x240, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}},
    {"Right stops at its end",   {4090, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_RIGHT}}, {4095, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}},
    {"Page Down stops there",    {0x20, 16, 2, grey, false, b2, colours, 0, lz2, in_lz2}, {{KEY_PGDN}, {KEY_PGDN}, {KEY_PGDN}, {KEY_PGDN}, {KEY_PGDN}, {KEY_PGDN}, {KEY_PGDN}}, {4095, 16, 2, grey, false, b2, colours, 0, lz2, in_lz2}},
    {"Home: its first byte",     {0x321, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_HOME}}, {0, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}},
    {"go-to within it",          {0x20, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_F}, {KEY_F}, {KEY_F}, {KEY_ENTER}}, {0xFFF, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}},
    {"go-to past its end",       {0x20, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_1}, {KEY_0}, {KEY_0}, {KEY_0}, {KEY_ENTER}}, {0x20, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}},
    {"u: the block's words",     {0x80, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_U}}, {0x80, 16, 2, at_o, false, b4, tiles, 0x80, lz2, in_lz2, true}},
    {"t, z, Tab in a block",     {0x80, 16, 2, grey, false, b4, tiles, 0, lz2, in_lz2}, {{KEY_T}, {KEY_Z}, {KEY_TAB}}, {0x80, 16, 3, grey, false, b8, colours, 0, lz2, in_lz2}},
    {"x: back to its start",     {0x80, 8, 3, number(1), false, b2, tiles, 0x40, lz2, in_lz2}, {{KEY_X}}, {0x1234, 8, 3, number(1), false, b2, tiles, 0x40, lz2}},
};
// clang-format on

// The keys of case `c` pressed from its view: the whole view they leave,
// and the digits typed.
void expect_keys_give(const raw_key_case &c) {
  // Each case starts with no digits typed, so whatever is pending at the end came from its own
  // keys.
  raw_state state{c.from, ""};
  // Keys that ask something of the caller, S, R, Escape and an x that unpacks, cannot go in these
  // tables: every key here must return none.
  for (const press &p : c.keys)
    EXPECT_EQ(apply_raw_key(state, p.scancode, p.shift, bounds),
              raw_request::none)
        << c.name;
  // The message prints only part of the view. If a row fails while the printed values look right,
  // the difference lies in a setting not printed, such as the compression, the block or
  // palette_in_block.
  EXPECT_TRUE(state.view == c.expected)
      << c.name << ": offset 0x" << std::hex << state.view.offset << std::dec
      << " width " << state.view.width << " zoom " << state.view.zoom
      << " format " << facts_of(state.view.format).name << " colours "
      << state.view.colours << " palette "
      << palette_choice_name(state.view.palette) << " at 0x" << std::hex
      << state.view.palette_offset;
  // Return and w use up the digits even when the number is refused. In the row 1, A, w, Return,
  // the width stays 4 because A is no decimal digit, and Return then finds nothing to go to.
  EXPECT_EQ(state.typed, c.typed) << c.name;
}

TEST(raw_keys, the_format_the_view_and_the_width_keys) {
  // In tiles, Right moves one tile of the current format: 16 bytes in 2bpp, 24 in 3bpp, 32 in
  // 4bpp, 64 in 8bpp and mode7. Down moves W tiles, so W = 5 in 8bpp gives 0x1000 + 320 = 0x1140.
  // In colours the steps ignore the format and W: 2 bytes for a colour and 32 for a row. A typed
  // width is decimal, and is clamped to 1 and to 80/Z.
  for (const raw_key_case &c : view_key_cases)
    expect_keys_give(c);
}

// No key the format, the view or the palette took is one that types an
// offset's hex digit.
TEST(raw_keys, the_new_keys_are_no_hex_digit) {
  // A key that was also a hex digit could not do both jobs while an offset is being typed.
  // digit_of_key returns a negative number for a key that is no digit in the given base.
  for (const int key : {KEY_T, KEY_U, KEY_W, KEY_TAB, KEY_K, KEY_X})
    EXPECT_LT(digit_of_key(key, 16), 0) << key;
}

TEST(raw_keys, k_and_the_keys_within_a_block) {
  // The limit here is the block's 4096 unpacked bytes, not the image's size: Right from 4090 would
  // reach 4122 and stops at 4095, and a go-to of 0x1000 is ignored. Right then Down from 0x20
  // gives 0x20 + 32 + 16 * 32 = 0x240. x leaves the block for 0x1234, the place of its first
  // packed byte, wherever O stood inside it.
  for (const raw_key_case &c : block_key_cases)
    expect_keys_give(c);
}

// x asks for the block at O in k's format; once in, x returns to the
// image's bytes at its start with the settings as they are, but for a
// palette taken from the block's words, which goes back to the one before.
TEST(raw_keys, x_enters_a_block_and_returns_from_it) {
  // Palette 2 and palette offset 0x40 are the values that must come back after u has replaced them
  // inside the block.
  raw_state state{{0x1234, 8, 3, number(2), false, b2, tiles, 0x40, lz2}, ""};
  // The key only asks. The view does not enter the block until the caller has unpacked it and
  // calls enter_raw_block.
  EXPECT_EQ(apply_raw_key(state, KEY_X, false, bounds), raw_request::unpack);
  // 0x300 unpacked bytes that took 0x41 packed ones. Only these two sizes reach the view's record
  // of the block.
  const unpacked_block block{std::vector<uint8_t>(0x300, 0), 0x41};
  enter_raw_block(state, lz2, block);
  // O restarts at 0 and the other settings stay. The block keeps the old O, 0x1234, as the way
  // back.
  EXPECT_TRUE(state.view == (raw_view_settings{0,
                                               8,
                                               3,
                                               number(2),
                                               false,
                                               b2,
                                               tiles,
                                               0x40,
                                               lz2,
                                               {0x1234, lz2, 0x41, 0x300}}));
  // The order matters: Down moves O to 8 * 16 = 0x80 while the format is still 2bpp, u then takes
  // the palette from there, and t and Tab change the settings that should outlive the block.
  for (const int key : {KEY_DOWN, KEY_U, KEY_T, KEY_TAB})
    EXPECT_EQ(apply_raw_key(state, key, false, bounds), raw_request::none);
  EXPECT_EQ(state.view.palette_offset, 0x80); // a row of 8 2bpp tiles in
  // Marks the palette offset as counted within the block. It would mean other bytes once the view
  // is back in the image, which is why x has to undo it.
  EXPECT_TRUE(state.view.palette_in_block);
  // Leaving needs nothing unpacked, so this x returns none.
  EXPECT_EQ(apply_raw_key(state, KEY_X, false, bounds), raw_request::none);
  // 3bpp and the colour view, chosen inside the block, are kept, while palette 2 and its offset
  // 0x40 are restored. lz2 stays chosen, so another x would ask for the same block again.
  EXPECT_TRUE(state.view == (raw_view_settings{0x1234, 8, 3, number(2), false,
                                               b3, colours, 0x40, lz2}));
}

// x with no format chosen, or in an empty image, and a refused block:
// the view stays as it was and the status line says why until the next
// key but S, whose screenshot shows it.
TEST(raw_keys, x_refused_leaves_the_view_and_says_why) {
  const raw_view_settings view{0x1234, 8, 3, number(2)};
  raw_state state{view, ""};
  // The refusal is made here without asking the caller: the request is none, and only the note
  // tells the user.
  EXPECT_EQ(apply_raw_key(state, KEY_X, false, bounds), raw_request::none);
  EXPECT_EQ(state.note, "x: no format chosen to unpack in (k chooses one)");
  // Besides clearing the note, this k chooses lz1, which the x further down depends on.
  EXPECT_EQ(apply_raw_key(state, KEY_K, false, bounds), raw_request::none);
  EXPECT_EQ(state.note, "");
  raw_state empty = open_raw_view({0, 4, 2, 1}, {0, 6});
  // With a format chosen, the missing one can no longer be the reason, so the note must be about
  // the empty image.
  apply_raw_key(empty, KEY_K, false, {0, 6});
  EXPECT_EQ(apply_raw_key(empty, KEY_X, false, {0, 6}), raw_request::none);
  EXPECT_EQ(empty.note, "x: an empty image has no block to unpack");

  EXPECT_EQ(apply_raw_key(state, KEY_X, false, bounds), raw_request::unpack);
  // The caller's line becomes the note word for word. O and the chosen format stay, so the user
  // can move on and try again.
  refuse_raw_block(state, "lz1 block at 0x001234 does not unpack: why");
  EXPECT_EQ(state.note, "lz1 block at 0x001234 does not unpack: why");
  EXPECT_FALSE(state.view.in_block());
  EXPECT_EQ(apply_raw_key(state, KEY_S, false, bounds),
            raw_request::screenshot);
  EXPECT_EQ(state.note, "lz1 block at 0x001234 does not unpack: why");
  // The key that clears the note still does its own work: O moves by one 32-byte tile.
  apply_raw_key(state, KEY_RIGHT, false, bounds);
  EXPECT_EQ(state.note, "");
  EXPECT_EQ(state.view.offset, 0x1234 + 32);
}

TEST(raw_keys, each_key_moves_and_clamps) {
  // These rows leave the format out, so a tile is 32 bytes: Down at W = 5 moves 160, from 0x1000
  // to 0x10A0. A page is one row of tiles times 19 at zoom 3. The widest W is 80/Z rounded down,
  // 80, 40, 26 and 20 for zooms 1 to 4, so z narrows W when it no longer fits but never widens it:
  // from zoom 4 back to 1 it stays 20. An offset typed past the end is ignored, while a move past
  // it stops on the last byte.
  for (const raw_key_case &c : raw_key_cases)
    expect_keys_give(c);
}

TEST(raw_keys, screenshot_and_closing_change_nothing) {
  const raw_view_settings view{0x1234, 7, 3, number(2)};
  for (auto [scancode, request] : {std::pair{KEY_S, raw_request::screenshot},
                                   {KEY_R, raw_request::close},
                                   {KEY_ESC, raw_request::close}}) {
    // The digits 12 are pending so as to show that these three keys neither use nor drop them.
    raw_state state{view, "12"};
    EXPECT_EQ(apply_raw_key(state, scancode, false, bounds), request);
    EXPECT_EQ(state.view.offset, view.offset);
    EXPECT_EQ(state.view.width, view.width);
    EXPECT_EQ(state.typed, "12");
  }
}

TEST(raw_keys, opening_at_a_sprite) {
  // The sprite is given as its offset, width and height in tiles, and palette. The view takes its
  // width as W, and it opens at zoom 2 whatever the sprite.
  const raw_state at = open_raw_view({0x110200, 4, 6, 3}, {0x180200, 6});
  EXPECT_EQ(at.view.offset, 0x110200);
  EXPECT_EQ(at.view.width, 4);
  EXPECT_EQ(at.view.zoom, 2);
  EXPECT_EQ(at.view.palette, number(3));
  EXPECT_EQ(at.typed, "");
  // A sprite past the end of a short image opens on its last byte; a
  // palette the table lacks opens grey.
  const raw_state past = open_raw_view({0x110200, 8, 2, 5}, {0x4000, 2});
  // The image has 0x4000 bytes, so its last is at 0x3FFF.
  EXPECT_EQ(past.view.offset, 0x3FFF);
  // With two palettes, only 0 and 1 exist, and the sprite's 5 is not clamped to one of them.
  EXPECT_EQ(past.view.palette, palette_choice::grey());
  // A sprite of another format with a stride opens in its format, W its
  // stride, as its rows lie in the image; a stride wider than the view at
  // zoom 2 (40 tiles) clamps.
  const raw_state sheet =
      open_raw_view({0x110200, 2, 2, 3, tile_format::bpp8, 16}, {0x180200, 6});
  EXPECT_EQ(sheet.view.format, tile_format::bpp8);
  // W is the stride of 16, not the sprite's own width of 2: each tile row of the sprite then
  // starts directly below the one before.
  EXPECT_EQ(sheet.view.width, 16);
  const raw_state wide =
      open_raw_view({0x110200, 2, 2, 3, tile_format::bpp2, 64}, {0x180200, 6});
  EXPECT_EQ(wide.view.format, tile_format::bpp2);
  // At zoom 2 at most 40 tiles fit, fewer than the stride of 64.
  EXPECT_EQ(wide.view.width, raw_widest(2));
  // The first sprite named no format, and opens as 4bpp.
  EXPECT_EQ(at.view.format, tile_format::bpp4);
}

TEST(raw_keys, a_reload_clamps_the_offset_alone) {
  raw_state state{{0x8000, 9, 3, number(4)}, ""};
  // An offset still inside the new size is kept, so a reload does not move the view unless it has
  // to.
  clamp_raw_offset(state, 0x10000);
  EXPECT_EQ(state.view.offset, 0x8000);
  clamp_raw_offset(state, 0x100);
  EXPECT_EQ(state.view.offset, 0xFF);
  EXPECT_EQ(state.view.width, 9);
  EXPECT_FALSE(state.view.image_empty);
  // With no bytes there is no last one to clamp to. O becomes 0, and image_empty tells this apart
  // from standing on the first byte of an image that has some.
  clamp_raw_offset(state, 0); // an empty file
  EXPECT_EQ(state.view.offset, 0);
  EXPECT_TRUE(state.view.image_empty);
  clamp_raw_offset(state, 0x100); // bytes again
  EXPECT_FALSE(state.view.image_empty);
}

TEST(raw_keys, an_empty_image_opens_empty_and_keys_keep_it_so) {
  // The sprite's offset 0x110200 is past the end here too, but size - 1 would be -1, so O has to
  // be 0.
  raw_state state = open_raw_view({0x110200, 4, 2, 1}, {0, 6});
  EXPECT_TRUE(state.view.image_empty);
  EXPECT_EQ(state.view.offset, 0);
  // Each of these keys computes a new O and clamps it. With a size of 0 none may push O below 0 or
  // clear the flag.
  for (const int key : {KEY_RIGHT, KEY_PGDN, KEY_STOP, KEY_HOME})
    apply_raw_key(state, key, false, {0, 6});
  EXPECT_TRUE(state.view.image_empty);
  EXPECT_EQ(state.view.offset, 0);
}

TEST(raw_keys, the_pages_palette_cycle) {
  // The page's cycle has one stop more than the raw view's: as_catalogued lies between the last
  // palette and grey, where the raw view goes from 5 straight to grey.
  palette_choice choice = palette_choice::as_catalogued();
  const palette_choice seen_forward[] = {
      grey,      number(0), number(1), number(2),
      number(3), number(4), number(5), palette_choice::as_catalogued()};
  // Eight presses visit grey, palettes 0 to 5 and as_catalogued, so choice ends where it began.
  // The Shift+p check below relies on that, as it steps back from as_catalogued to 5.
  for (const palette_choice want : seen_forward) {
    choice = page_palette_after_key(choice, KEY_P, false, 6);
    EXPECT_EQ(choice, want);
  }
  EXPECT_EQ(page_palette_after_key(choice, KEY_P, true, 6), number(5));
  // Any key may be passed in; one that does not cycle the palette returns the choice unchanged.
  EXPECT_EQ(page_palette_after_key(number(2), KEY_Q, false, 6), number(2));
}

} // namespace

// '$', six hex digits and Return: an address read under the image's
// mapping, 512 added for the copier header the catalogue counts.
TEST(raw_keys, a_typed_address_goes_to_its_offset) {
  snes_mapping lorom;
  lorom.kind = mapping_kind::lorom;
  snes_mapping hirom;
  hirom.kind = mapping_kind::hirom;
  // Shift+4 types '$', and starts an address in place of an offset.
  const press dollar{KEY_4, true};
  // In lorom each bank holds 0x8000 bytes: $1E:8040 is 0x1E * 0x8000 + 0x40 = 0xF0040, and 0x200
  // more gives 0xF0240. Bank $9E mirrors $1E. In hirom $C1:2345 is 0x12345, so 0x12545.
  struct address_case {
    const char *name;
    snes_mapping mapping;
    std::vector<press> keys;
    // 0x10 means that Return refused the address: no ROM there, past the end, too few digits or no
    // mapping. $20:8000 is 0x100000 before the 0x200 is added, already past the last byte.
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
    // Only the bounds carry the mapping, so the same keys give another offset, or none, under
    // another image.
    const raw_bounds mapped{size, 6, c.mapping};
    raw_state state{{0x10, 16, 2, grey}, ""};
    for (const press &p : c.keys)
      apply_raw_key(state, p.scancode, p.shift, mapped);
    EXPECT_EQ(state.view.offset, c.offset) << c.name;
    // Return ends the entry whether or not it moved O, so a refused address leaves neither digits
    // nor the '$' behind for the next number. Erasing the '$' with Backspace ends it too: 2, 0 is
    // then the plain hex offset 0x20.
    EXPECT_EQ(state.typed, "") << c.name;
    EXPECT_FALSE(state.address) << c.name;
  }
}

// In a block, offsets count within its unpacked bytes and have no SNES
// address: '$' changes nothing there, and the digits after it are an
// offset within the block.
TEST(raw_keys, a_dollar_in_a_block_changes_nothing) {
  snes_mapping lorom;
  lorom.kind = mapping_kind::lorom;
  const raw_bounds mapped{size, 6, lorom};
  raw_state state{{0x8200, 16, 2, grey}, ""};
  // From none, k chooses lz1, the format the block is then entered in.
  apply_raw_key(state, KEY_K, false, mapped);
  enter_raw_block(state, compression::lz1,
                  {std::vector<uint8_t>(0x300, 0), 0x41});
  // Only the first key comes with Shift, as the '$'; the rest are plain digits. If that 4 were
  // taken as a digit, the offset would be far past the block's 0x300 bytes and Return would leave
  // O at 0.
  for (const int scancode : {KEY_4, KEY_0, KEY_0, KEY_0, KEY_1, KEY_2, KEY_0}) {
    apply_raw_key(state, scancode, scancode == KEY_4, mapped);
    EXPECT_FALSE(state.address);
  }
  apply_raw_key(state, KEY_ENTER, false, mapped);
  EXPECT_TRUE(state.view.in_block());
  // 000120 read as a hex offset in the block. As an address under lorom, $00:0120 is below 0x8000
  // and would have been refused.
  EXPECT_EQ(state.view.offset, 0x120);
  // The block's place is given both ways: 0x8200 less the 0x200 header is 0x8000, the start of
  // bank 1, hence $01:8000. The sizes are decimal, 0x41 = 65 packed and 0x300 = 768 unpacked, and
  // the '+' marks an offset within the block.
  EXPECT_EQ(raw_status_text(state.view, -1),
            "lz1 block at 0x008200 ($01:8000): 65 -> 768  +0x0120  width 16  "
            "zoom 2  4bpp  grey");
}
