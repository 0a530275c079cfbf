// Option tables read by getopt_long, in one pass over the words.
#include "options/option_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace tilepeek {

const option_row *find_option(const program_table &program, int id) {
  for (const option_row &o : program.options)
    if (o.id == id)
      return &o;
  return nullptr;
}

const command_row *find_command(const program_table &program,
                                const std::string &name) {
  for (const command_row &c : program.commands)
    if (name == c.name)
      return &c;
  return nullptr;
}

namespace {

bool takes(const command_row &command, int id) {
  return std::find(command.keys.begin(), command.keys.end(), id) !=
         command.keys.end();
}

} // namespace

std::vector<option_row> options_of(const program_table &program,
                                   const command_row *command) {
  std::vector<option_row> listed;
  for (const option_row &o : program.options)
    if (command == nullptr || takes(*command, o.id))
      listed.push_back(o);
  return listed;
}

std::vector<option_row> shared_options(const program_table &program) {
  std::vector<option_row> listed;
  for (const option_row &o : program.options)
    if (std::all_of(program.commands.begin(), program.commands.end(),
                    [&](const command_row &c) { return takes(c, o.id); }))
      listed.push_back(o);
  return listed;
}

std::vector<const command_row *> commands_taking(const program_table &program,
                                                 int id) {
  std::vector<const command_row *> found;
  for (const command_row &c : program.commands)
    if (takes(c, id))
      found.push_back(&c);
  return found;
}

namespace {

// The kind of the operand that `operands` (those read so far) would be
// followed by: a command's, after its name, or the program's.
const char *next_operand_kind(const program_table &program,
                              const std::vector<std::string> &operands) {
  const std::vector<operand_row> *kinds = &program.operands;
  std::size_t at = operands.size();
  if (!program.commands.empty()) {
    const command_row *command =
        operands.empty() ? nullptr : find_command(program, operands[0]);
    if (command == nullptr)
      return "";
    kinds = &command->operands;
    --at;
  }
  return at < kinds->size() ? (*kinds)[at].kind : "";
}

// Whether `word` ("-5", "-0x10") is a negative number written where the
// next operand is one: "number" takes digits alone, "offset" any word
// that starts as a number.
bool negative_operand(const std::string &word, const char *kind) {
  if (word.size() < 2 || word[0] != '-' || word[1] < '0' || word[1] > '9')
    return false;
  if (std::strcmp(kind, "offset") == 0)
    return true;
  return std::strcmp(kind, "number") == 0 &&
         word.find_first_not_of("0123456789", 1) == std::string::npos;
}

// The options whose long name the abbreviation `name` ("--h") names, each
// asked of getopt_long alone in a table of its own, so that its rule stays
// the only one. Resets getopt's scan.
std::vector<std::string> options_fitting(const std::string &name,
                                         const program_table &program) {
  std::vector<std::string> fits;
  for (const option_row &o : program.options) {
    const option one[] = {{o.name,
                           o.value != nullptr ? required_argument : no_argument,
                           nullptr, 1000},
                          {nullptr, 0, nullptr, 0}};
    std::string program_word = "x", word = name;
    char *words[] = {program_word.data(), word.data(), nullptr};
    opterr = 0;
    optind = 0;
    const int got = getopt_long(2, words, ":", one, nullptr);
    if (got == 1000 || got == ':')
      fits.push_back(std::string("'--") + o.name + "'");
  }
  return fits;
}

struct getopt_tables {
  std::vector<option> longs;
  std::string shorts = "-:"; // operands in order; ':' for a missing value
};

getopt_tables tables_of(const program_table &program) {
  getopt_tables t;
  for (const option_row &o : program.options) {
    t.longs.push_back({o.name,
                       o.value != nullptr ? required_argument : no_argument,
                       nullptr, o.id});
    if (o.id < 128 && std::isalpha(o.id)) {
      t.shorts += static_cast<char>(o.id);
      if (o.value != nullptr)
        t.shorts += ':';
    }
  }
  t.longs.push_back({nullptr, 0, nullptr, 0});
  return t;
}

} // namespace

parsed_command_line read_command_line(int argc, char **argv,
                                      const program_table &program) {
  const getopt_tables t = tables_of(program);
  parsed_command_line result;
  std::string ambiguous; // a long option getopt could not name
  const auto refuse = [&](const std::string &message) {
    if (result.error.empty())
      result.error = message;
  };
  int skipped = -1; // a negative operand's word, whose digits getopt reads
  opterr = 0;
  optind = 0; // glibc: start afresh
  for (;;) {
    // In argument order (the '-' of shorts), the word getopt reads next
    // is argv[optind], whether it starts the word or goes on inside it.
    const int at = std::max(optind, 1);
    const int id =
        getopt_long(argc, argv, t.shorts.c_str(), t.longs.data(), nullptr);
    if (id == -1)
      break;
    if (at == skipped) {
      if (optind > at + 1)
        optind = at + 1; // a letter took the next word as its value
      continue;
    }
    const std::string word = at < argc ? argv[at] : "";
    const bool long_form = word.size() > 1 && word[1] == '-';
    const std::string name = word.substr(0, word.find('='));
    if (id == 1) {
      result.operands.emplace_back(optarg);
    } else if (id == '?' && !long_form &&
               negative_operand(word,
                                next_operand_kind(program, result.operands))) {
      result.operands.push_back(word);
      skipped = optind == at ? at : -1; // more digits to pass over
    } else if (id == '?' && !long_form) {
      refuse(std::string("unknown option '-") + static_cast<char>(optopt) +
             "'");
    } else if (id == '?' && optopt != 0) {
      refuse("option '" + name + "' takes no value");
    } else if (id == '?') {
      if (result.error.empty() && ambiguous.empty())
        ambiguous = name;
      refuse(" "); // worded once the scan is over
    } else if (id == ':') {
      refuse("option '" + (long_form ? name : word) + "' needs a value");
    } else {
      const option_row *o = find_option(program, id);
      if (o->value != nullptr && !o->repeats &&
          std::any_of(result.options.begin(), result.options.end(),
                      [&](const auto &given) { return given.first == id; }))
        refuse(std::string("option '--") + o->name +
               "' is given twice; give it once");
      result.options.emplace_back(id, optarg != nullptr ? optarg : "");
    }
  }
  for (int i = optind; i < argc; ++i)
    result.operands.emplace_back(argv[i]);
  if (!ambiguous.empty()) {
    const std::vector<std::string> fits = options_fitting(ambiguous, program);
    std::string listed;
    for (const std::string &f : fits)
      listed += (listed.empty() ? "" : ", ") + f;
    result.error = fits.size() > 1 ? "option '" + ambiguous +
                                         "' is ambiguous: it could be " + listed
                                   : "unknown option '" + ambiguous + "'";
  }
  return result;
}

} // namespace tilepeek
