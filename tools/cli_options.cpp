// The tools' options: shared ones declared, parsed, listed in help.
#include "tools/cli.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace tilepeek {

const tool_option force_option = {
    "force", false, key_force, "--force",
    "replace existing output files (regular files\n"
    "and symlinks only; never the ROM itself)"};
const tool_option header_option = {
    "header", true, key_header, "--header auto|yes|no",
    "whether ROM has the 512-byte copier header\n(default auto: detected)"};
const tool_option patch_option = {
    "patch",
    true,
    key_patch,
    "--patch FILE",
    "apply the IPS or BPS patch FILE (.ips, .bps) to\nROM in memory first; "
    "repeat it to apply up to\n64, each to the result of the one before",
    true};
static_assert(largest_patch_count == 64, "the help says so");
const tool_option jobs_option = {
    "jobs", true, key_jobs, "--jobs N",
    "threads to work on, 1 to 64 (default: the\nonline CPUs, at most 8); the "
    "output is the\nsame for every N"};
static_assert(largest_jobs == 64, "the help says so");
const tool_option catalogue_option = {
    "catalogue", true, key_catalogue, "--catalogue FILE",
    "where the sprites and palettes lie: a catalogue\n"
    "file, or the catalogue.json 'sprites' writes\n"
    "(default: the built-in catalogue)"};

const tool_option mapping_option = {
    "mapping", true, key_mapping, "--mapping KIND",
    "how SNES addresses map to the image: lorom,\n"
    "hirom, exlorom, exhirom or none (default: the\n"
    "catalogue's \"mapping\", else the cartridge\n"
    "header's)"};

int parse_jobs(const std::string &value) {
  return static_cast<int>(
      parse_decimal(value, 1, static_cast<uint64_t>(largest_jobs), "--jobs"));
}

namespace {

const std::vector<tool_option> common_options = {
    {"help", false, key_help, "-h, --help, --version", nullptr},
    {"version", false, key_version, nullptr, nullptr},
    {"quiet", false, key_quiet, "-q, --quiet",
     "no summary line or warnings on standard error"},
};

std::vector<tool_option> with_common(const std::vector<tool_option> &own) {
  std::vector<tool_option> all = common_options;
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// The option `word` ("--name", "--na" or "-x") names, if exactly one.
const tool_option *named_option(const std::string &word,
                                const std::vector<tool_option> &options) {
  const tool_option *found = nullptr;
  for (const tool_option &o : options) {
    if (word.size() == 2 && word[1] == o.id)
      return &o;
    if (word.size() > 2 && word[1] == '-' &&
        std::string(o.name).rfind(word.substr(2), 0) == 0) {
      if (word.substr(2) == o.name)
        return &o;
      if (found != nullptr)
        return nullptr; // ambiguous
      found = &o;
    }
  }
  return found;
}

// A second value for an option that takes one only.
void refuse_repeated(int id, const command_line &so_far,
                     const std::vector<tool_option> &options) {
  for (const tool_option &o : options)
    if (o.id == id && o.takes_value && !o.repeats &&
        std::any_of(so_far.options.begin(), so_far.options.end(),
                    [&](const auto &given) { return given.first == id; }))
      fail_usage(std::string("option '--") + o.name +
                 "' is given twice; give it once");
}

} // namespace

std::string first_operand(int argc, char **argv,
                          const std::vector<tool_option> &own_options) {
  const std::vector<tool_option> options = with_common(own_options);
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--")
      return i + 1 < argc ? argv[i + 1] : "";
    if (word.size() < 2 || word[0] != '-')
      return word;
    if (word[1] != '-') { // short options, perhaps run together
      for (std::size_t k = 1; k < word.size(); ++k) {
        const tool_option *o =
            named_option(std::string("-") + word[k], options);
        if (o != nullptr && o->takes_value) {
          i += k + 1 == word.size(); // the value is the next word
          break;
        }
      }
      continue;
    }
    const tool_option *o =
        named_option(word.substr(0, word.find('=')), options);
    if (o != nullptr && o->takes_value && word.find('=') == std::string::npos)
      ++i;
  }
  return "";
}

std::string list_options(const std::vector<tool_option> &listed,
                         const std::vector<option_wording> &wording) {
  std::vector<tool_option> all = listed;
  for (tool_option &o : all)
    for (const option_wording &w : wording)
      if (w.id == o.id)
        o.help = w.help;
  all.push_back(common_options[2]); // -q, --quiet
  all.push_back(common_options[0]); // -h, --help, --version
  std::size_t width = 0;
  for (const tool_option &o : all)
    if (o.usage != nullptr && o.help != nullptr)
      width = std::max(width, std::strlen(o.usage));
  std::string text;
  for (const tool_option &o : all) {
    if (o.usage == nullptr)
      continue;
    std::string line = std::string("  ") + o.usage;
    if (o.help == nullptr) {
      text += line + "\n";
      continue;
    }
    const std::string help = o.help;
    std::size_t at = 0;
    while (at <= help.size()) {
      const std::size_t end = std::min(help.find('\n', at), help.size());
      line.resize(width + 4, ' ');
      text += line + help.substr(at, end - at) + "\n";
      line.clear();
      at = end + 1;
    }
  }
  return text;
}

command_line parse_command_line(int argc, char **argv,
                                const std::vector<tool_option> &own_options) {
  const std::vector<tool_option> options_taken = with_common(own_options);
  std::vector<option> longs;
  std::string shorts = ":"; // ':' for a missing value, not '?'
  for (const tool_option &s : options_taken) {
    longs.push_back({s.name, s.takes_value ? required_argument : no_argument,
                     nullptr, s.id});
    if (s.id < 128 && std::isalpha(s.id)) {
      shorts += static_cast<char>(s.id);
      if (s.takes_value)
        shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  command_line result;
  opterr = 0;
  optind = 0; // glibc: start afresh
  for (;;) {
    const int id =
        getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (id == -1)
      break;
    // The word getopt stopped at, for messages.
    const std::string word =
        optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
    const bool long_form = word.size() > 1 && word[1] == '-';
    const std::string name = word.substr(0, word.find('='));
    if (id == '?') {
      if (optopt != 0 && !long_form)
        fail_usage(std::string("unknown option '-") +
                   static_cast<char>(optopt) + "'");
      if (optopt != 0)
        fail_usage("option '" + name + "' takes no value");
      // getopt says no more for an abbreviation that fits several.
      std::string fits;
      for (const tool_option &s : options_taken)
        if (long_form && std::string(s.name).rfind(name.substr(2), 0) == 0)
          fits += (fits.empty() ? "'--" : ", '--") + std::string(s.name) + "'";
      if (fits.find(',') != std::string::npos)
        fail_usage("option '" + name + "' is ambiguous: it could be " + fits);
      fail_usage("unknown option '" + name + "'");
    }
    if (id == ':')
      fail_usage("option '" + (long_form ? name : word) + "' needs a value");
    refuse_repeated(id, result, options_taken);
    result.options.emplace_back(id, optarg != nullptr ? optarg : "");
  }
  for (int i = optind; i < argc; ++i)
    result.operands.emplace_back(argv[i]);
  return result;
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
    if (value > (UINT64_MAX - digit) / 10)
      refuse(); // past 64 bits, so past any range
    value = value * 10 + digit;
  }
  if (value < low || value > high)
    refuse();
  return value;
}

} // namespace tilepeek
