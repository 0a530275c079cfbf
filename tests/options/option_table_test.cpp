// A table read by getopt_long in one pass: its faults, abbreviations and
// negative numbers where a number operand belongs.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "options/option_table.h"

using namespace tilepeek;

namespace {

// The character keys double as the short options -h and -o that the cases below use. Keys from 300
// up lie above every char value, so an option without a short form can't collide with one that has
// it; key_header counts on to 301 and key_patch to 302.
enum { key_help = 'h', key_out = 'o', key_scale = 300, key_header, key_patch };

// A program of two commands, one with a number operand and one with an
// offset, and options of each kind.
const program_table &toy() {
  // Static, since callers get a reference to it. Help and header both begin with "he", which makes
  // --he ambiguous in the cases, while --sc reaches scale alone.
  static const program_table program{
      "toy",
      {{.name = "help", .id = key_help},
       {.name = "header", .id = key_header, .value = "auto|yes|no"},
       {.name = "out", .id = key_out, .value = "OUT"},
       {.name = "patch", .id = key_patch, .value = "FILE", .repeats = true},
       {.name = "scale", .id = key_scale, .value = "N"}},
      {{"COMMAND", "command"}},
      {{"page", {{"ROM", "rom"}, {"START", "number"}}, {}},
       {"raw", {{"ROM", "rom"}, {"OFFSET", "offset"}}, {}}}};
  return program;
}

parsed_command_line read(std::vector<std::string> words) {
  // The name goes in before any pointer is taken: inserting moves the strings, and argv points
  // into their storage, so words must not change from here until the read is done.
  words.insert(words.begin(), "toy");
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  return read_command_line(static_cast<int>(words.size()), argv.data(), toy());
}

// An empty error means the words must read without a fault.
struct read_case {
  std::vector<std::string> words;
  std::vector<std::string> operands;
  std::string error;
  std::vector<std::pair<int, std::string>> options = {};
};

// A negative number is an operand only where a number is due: "-1" is START after a.smc, but an
// unknown option in ROM's place. Reading goes on past a fault, so "page" is still expected after
// "-5".
TEST(read_command_line, reads_every_word_once) {
  // clang-format off
  const std::vector<read_case> cases = {
      {{"page", "a.smc", "-1"},             {"page", "a.smc", "-1"}, ""},
      {{"page", "--sc=2", "a.smc", "-12"},  {"page", "a.smc", "-12"}, "", {{key_scale, "2"}}},
      {{"page", "a.smc", "-1x"},            {"page", "a.smc"}, "unknown option '-1'"},
      {{"raw", "a.smc", "-0x10", "--sc", "3"}, {"raw", "a.smc", "-0x10"}, "", {{key_scale, "3"}}},
      {{"page", "-1", "a.smc"},             {"page", "a.smc"}, "unknown option '-1'"},
      {{"-5", "page"},                      {"page"}, "unknown option '-5'"},
      {{"page", "--", "-5"},                {"page", "-5"}, ""},
      {{"--he", "page"},                    {"page"}, "option '--he' is ambiguous: it could be '--help', '--header'"},
      {{"--bogus", "raw", "a.smc"},         {"raw", "a.smc"}, "unknown option '--bogus'"},
      {{"page", "--help=1"},                {"page"}, "option '--help' takes no value"},
      {{"page", "--scale"},                 {"page"}, "option '--scale' needs a value"},
      {{"page", "-o"},                      {"page"}, "option '-o' needs a value"},
      {{"page", "-ho", "x", "a.smc"},       {"page", "a.smc"}, "", {{key_help, ""}, {key_out, "x"}}},
      {{"page", "-oout"},                   {"page"}, "", {{key_out, "out"}}},
      {{"--sc", "2", "page", "--scale=3"},  {"page"}, "option '--scale' is given twice; give it once", {{key_scale, "2"}, {key_scale, "3"}}},
      {{"--patch", "a.ips", "--pa=b.bps"},  {}, "", {{key_patch, "a.ips"}, {key_patch, "b.bps"}}},
      {{"-", "page"},                       {"-", "page"}, ""},
  };
  // clang-format on
  for (const read_case &c : cases) {
    const parsed_command_line got = read(c.words);
    const std::string shown = testing::PrintToString(c.words);
    EXPECT_EQ(got.operands, c.operands) << shown;
    EXPECT_EQ(got.error, c.error) << shown;
    // A case that expects a fault and lists no options leaves them unchecked; list them to have
    // them compared.
    if (c.error.empty() || !c.options.empty()) {
      EXPECT_EQ(got.options, c.options) << shown;
    }
  }
}

// getopt_long keeps its position in globals, so a read that stops on a fault could leave the next
// one starting midway through its words.
TEST(read_command_line, each_read_starts_afresh) {
  EXPECT_EQ(read({"page", "--scale"}).error, "option '--scale' needs a value");
  const parsed_command_line again = read({"page", "a.smc", "-3"});
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(again.operands, (std::vector<std::string>{"page", "a.smc", "-3"}));
}

} // namespace
