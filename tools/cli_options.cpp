// The tools' options: shared ones declared, read, listed in help.
#include "tools/cli.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "options/option_text.h"
#include "tools/rom_input.h"

namespace tilepeek {

// Turns a tool's command line into settings, and its option declarations into help text. A program
// adds the shared options to its own, reads argv against that table, then offers each id to
// take_shared_option and handles those it declines. Bad input ends in fail_usage, which throws
// instead of returning, so the code after a refusal can count on valid values.
std::vector<tool_option> with_common(std::vector<tool_option> own) {
  own.insert(own.end(), std::begin(common_options), std::end(common_options));
  return own;
}

int parse_jobs(const std::string &value) {
  return static_cast<int>(
      parse_decimal(value, 1, static_cast<uint64_t>(largest_jobs), "--jobs"));
}

// False means the id is not a shared one and settings is unchanged. A repeated option overwrites
// its earlier value, but each --patch is handed to add_patch_option with the whole list.
bool take_shared_option(int id, const std::string &value,
                        shared_settings &settings) {
  switch (id) {
  case key_force:
    settings.force = true;
    return true;
  case key_header:
    settings.header = parse_header_choice(value);
    return true;
  case key_mapping:
    settings.mapping = parse_mapping_choice(value);
    return true;
  case key_patch:
    add_patch_option(settings.patches, value);
    return true;
  case key_jobs:
    settings.jobs = parse_jobs(value);
    return true;
  default:
    return false;
  }
}

std::string list_options(const std::vector<tool_option> &listed,
                         const std::vector<option_wording> &wording) {
  // Works on a copy, so the new wording stays out of the caller's declarations; an id without
  // wording keeps its own help.
  std::vector<tool_option> all = listed;
  for (tool_option &o : all)
    for (const option_wording &w : wording)
      if (w.id == o.id)
        o.help = w.help;
  return option_list(all);
}

command_line parse_command_line(int argc, char **argv,
                                const program_table &program) {
  parsed_command_line parsed = read_command_line(argc, argv, program);
  if (!parsed.error.empty())
    fail_usage(parsed.error);
  return {std::move(parsed.options), std::move(parsed.operands)};
}

uint64_t parse_decimal(const std::string &text, uint64_t low, uint64_t high,
                       const std::string &what) {
  const auto refuse = [&]() {
    fail_usage(what + " must be a whole number from " + std::to_string(low) +
               " to " + std::to_string(high) + ", not '" + text + "'");
  };
  if (text.empty())
    refuse();
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      refuse();
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed: after
    // 1844674407370955161 a digit 5 gives exactly UINT64_MAX, while a 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10)
      refuse(); // past 64 bits, so past any range
    value = value * 10 + digit;
  }
  if (value < low || value > high)
    refuse();
  return value;
}

} // namespace tilepeek
