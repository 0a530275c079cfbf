#include "files/printable.h"

#include <gtest/gtest.h>

using namespace tilepeek;

namespace {

// Both strings end at their first NUL, so a row can't hold one inside. A hex escape takes every
// hex digit after it, so a literal must be split before such a letter, as in "\xE2\x82" "A".
struct printable_case {
  const char *text, *shown, *why;
};

// clang-format off
const printable_case printable_cases[] = {
    {"",                     "",                 "nothing"},
    {"hack.smc",             "hack.smc",         "plain ASCII"},
    {"a\nb\tc\r",            "a?b?c?",           "C0 controls"},
    {"\x1b[31mred\x7F",      "?[31mred?",        "an escape and DEL"},
    {"caf\xC3\xA9",          "caf\xC3\xA9",      "U+00E9 kept"},
    {"\xC2\x80|\xC2\x9B|\xC2\x9F", "?|?|?",      "C1 controls: one '?' each"},
    {"\xC2\xA0",             "\xC2\xA0",         "U+00A0, just past C1"},
    {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80",
                                                 "three and four bytes"},
    {"\xFF|\x80|\xC0\xAF",   "?|?|??",           "bytes no sequence starts with"},
    {"\xE2\x82" "A",         "??A",              "a sequence cut short"},
    {"name\xC3",             "name?",            "cut at the end"},
    {"\xE0\x80\xAF",         "???",              "an overlong '/'"},
    {"\xED\xA0\x80",         "???",              "a surrogate"},
    {"\xF4\x90\x80\x80",     "????",             "past U+10FFFF"},
    // Bidirectional controls reorder what follows them on the line.
    {"abc\xE2\x80\xAEgpj.smc", "abc?gpj.smc",     "U+202E, right-to-left override"},
    {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "????", "U+202A to U+202D"},
    {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "????", "isolates U+2066 to U+2069"},
    {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "???",  "marks U+200E, U+200F, U+061C"},
    {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
     "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
                                                 "their neighbours kept"},
};
// clang-format on

TEST(printable, shows_controls_and_broken_utf8_as_question_marks) {
  // EXPECT lets later rows run after a mismatch, and `why` tells which row failed.
  for (const printable_case &c : printable_cases)
    EXPECT_EQ(printable(c.text), c.shown) << c.why;
}

} // namespace
