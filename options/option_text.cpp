// Help lines, man page sections and completion tables from option tables.
#include "options/option_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tilepeek {

namespace {

// Has to agree with tables_of in option_table.cpp, which hands the same letters to getopt_long as
// short options; otherwise the texts would show a short form that the parse refuses. Ids that are
// not letters have a long name only.
bool is_letter(int id) {
  return id < 128 && ((id >= 'a' && id <= 'z') || (id >= 'A' && id <= 'Z'));
}

// --help and --version end the program at once; SYNOPSIS gives them a
// line of their own.
bool answers_alone(const option_row &o) {
  return std::strcmp(o.name, "help") == 0 ||
         std::strcmp(o.name, "version") == 0;
}

// `text` for roff: a minus sign for '-', a backslash escaped.
std::string roff(const std::string &text) {
  // Newlines pass through unchanged, so help of several lines stays on several lines in
  // man_options.
  std::string out;
  for (char c : text) {
    if (c == '-')
      out += "\\-";
    else if (c == '\\')
      out += "\\e";
    else
      out += c;
  }
  return out;
}

// Returns at least one part: an empty text gives one empty string, and two separators in a row
// give an empty part between them.
std::vector<std::string> split(const std::string &text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = text.find(at, from);
    // At the last part `end` is npos; the length is then larger than what remains, and substr cuts
    // it to the rest of the text. `from` is at most the text's size, so substr does not throw.
    parts.push_back(text.substr(from, end - from));
    if (end == std::string::npos)
      return parts;
    from = end + 1;
  }
}

// A value shown in roff: choices (lower case) bold, a placeholder italic.
std::string roff_value(const char *value) {
  // The first character settles the font for the whole value: "auto|yes|no" becomes three bold
  // words with plain bars between them, "FILE" one italic word.
  std::string out;
  const bool choices = value[0] >= 'a' && value[0] <= 'z';
  for (const std::string &part : split(value, '|'))
    out += (out.empty() ? "" : "|") + std::string(choices ? "\\fB" : "\\fI") +
           roff(part) + "\\fR";
  return out;
}

std::string roff_heading(const option_row &o) {
  if (o.usage != nullptr) {
    std::string out;
    // Splitting "-x, --name" at the comma leaves " --name" with a leading space. The comparison,
    // used as a number, is the start for substr: 1 drops that space, 0 keeps the part whole.
    for (const std::string &part : split(o.usage, ','))
      out += (out.empty() ? "\\fB" : ", \\fB") +
             roff(part.substr(part[0] == ' ')) + "\\fR";
    return out;
  }
  std::string out;
  if (is_letter(o.id))
    out += std::string("\\fB\\-") + static_cast<char>(o.id) + "\\fR, ";
  out += "\\fB\\-\\-" + roff(o.name) + "\\fR";
  if (o.value != nullptr)
    out += " " + roff_value(o.value);
  return out;
}

// Three words read "a, b and c", two "a and b"; no words give an empty string.
std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (std::size_t k = 0; k < words.size(); ++k)
    out += (k == 0 ? "" : k + 1 == words.size() ? " and " : ", ") + words[k];
  return out;
}

// `text` broken into lines of at most 72 bytes at its spaces, as man
// page sources keep them.
std::string wrapped(const std::string &text) {
  std::string out, line;
  for (const std::string &word : split(text, ' ')) {
    // The 1 is the space before the word: after 60 bytes a word of 11 still fits (72), one of 12
    // starts a new line (73). Font escapes count as bytes too. A word longer than 72 is not cut
    // but gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > 72) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

// The spaces separate macro arguments: .RB sets them in turn roman and bold and joins them without
// gaps. Brackets and bars must therefore fall on the roman turns and names on the bold ones, with
// or without a short letter. A value needs a second macro, .IR, where the turns are italic and
// roman.
std::string synopsis_option(const option_row &o) {
  std::string line = ".RB [ ";
  if (is_letter(o.id))
    line += std::string("\\-") + static_cast<char>(o.id) + " | ";
  line += "\\-\\-" + roff(o.name);
  if (o.value == nullptr)
    return line + " ]\n";
  std::string value;
  for (const std::string &part : split(o.value, '|'))
    value += (value.empty() ? "" : " | ") + roff(part);
  return line + "\n.IR " + value + " ]" + (o.repeats ? "..." : "") + "\n";
}

std::string synopsis_operands(const std::vector<operand_row> &operands) {
  std::string line;
  for (const operand_row &operand : operands) {
    std::string shown;
    for (const std::string &part : split(operand.name, '|'))
      shown += shown.empty() ? roff(part)
               : part == "-" ? "\\fR|\\fB\\-"
                             : "\\fR|\\fI" + roff(part);
    line += (line.empty() ? "" : " ") + shown;
  }
  // Without operands there must be no line at all, because a bare .I would set the next input line
  // in italics.
  return line.empty() ? "" : ".I " + line + "\n";
}

// Leaves out --help and --version, which man_synopsis adds once at its end.
std::string synopsis_entry(const std::string &called,
                           const std::vector<operand_row> &operands,
                           const std::vector<option_row> &options) {
  std::string text = ".B " + roff(called) + "\n" + synopsis_operands(operands);
  for (const option_row &o : options)
    if (!answers_alone(o))
      text += synopsis_option(o);
  return text;
}

// One completion word: NAME, or NAME=KIND for an option with a value.
std::string completion_words(const std::vector<option_row> &options) {
  // An option with a short letter gives two words, both with the kind, such as "-o=png --out=png".
  // A value whose row names no completion counts as a number.
  std::string words;
  for (const option_row &o : options) {
    const std::string kind =
        o.value == nullptr
            ? ""
            : "=" + std::string(o.completion != nullptr ? o.completion
                                                        : "number");
    if (is_letter(o.id))
      words += std::string(words.empty() ? "" : " ") + "-" +
               static_cast<char>(o.id) + kind;
    words += (words.empty() ? "--" : " --") + std::string(o.name) + kind;
  }
  return words;
}

// "offset" differs from "number" only in which negative words the parse accepts (negative_operand
// in option_table.cpp), so completion treats them alike.
std::string operand_kinds(const std::vector<operand_row> &operands) {
  std::string kinds;
  for (const operand_row &operand : operands)
    kinds +=
        (kinds.empty() ? "" : " ") +
        std::string(std::strcmp(operand.kind, "offset") == 0 ? "number"
                                                             : operand.kind);
  return kinds;
}

// The quotes keep the shell from reading the bars of "a|b|c" as pipes. Nothing is escaped, so the
// words must hold no single quote.
std::string quoted(const std::string &words) { return "'" + words + "'"; }

} // namespace

std::string option_usage(const option_row &o) {
  if (o.usage != nullptr)
    return o.usage;
  std::string usage = is_letter(o.id)
                          ? std::string("-") + static_cast<char>(o.id) + ", "
                          : std::string();
  usage += std::string("--") + o.name;
  if (o.value != nullptr)
    usage += std::string(" ") + o.value;
  return usage;
}

std::string option_list(const std::vector<option_row> &rows) {
  std::size_t width = 0;
  // Rows without help stand alone on their line, so they do not widen the column.
  for (const option_row &o : rows)
    if (o.help != nullptr)
      width = std::max(width, option_usage(o).size());
  std::string text;
  for (const option_row &o : rows) {
    const std::string usage = option_usage(o);
    if (usage.empty())
      continue;
    std::string line = "  " + usage;
    if (o.help == nullptr) {
      text += line + "\n";
      continue;
    }
    for (const std::string &help : split(o.help, '\n')) {
      // Two spaces of indent and two of gap make the 4: with a widest usage of 10, help starts
      // after 14 characters. The line is emptied after its first use, so later help lines are
      // padded with blanks to the same column.
      line.resize(width + 4, ' ');
      text += line + help + "\n";
      line.clear();
    }
  }
  return text;
}

std::string man_synopsis(const program_table &program) {
  std::string text;
  if (program.commands.empty())
    text += synopsis_entry(program.name, program.operands, program.options);
  for (const command_row &c : program.commands) {
    // Without the break, roff would fill successive entries into one paragraph.
    if (!text.empty())
      text += ".br\n";
    text += synopsis_entry(std::string(program.name) + " " + c.name, c.operands,
                           options_of(program, &c));
  }
  return text + ".br\n.B " + roff(program.name) +
         (program.commands.empty() ? "" : " \\fR[\\fICOMMAND\\fR]\\fB") +
         " \\-\\-help\n|\n.B \\-\\-version\n";
}

std::string man_options(const program_table &program,
                        const std::vector<option_row> &rows) {
  std::string text;
  for (const option_row &o : rows) {
    if (o.usage != nullptr && o.usage[0] == '\0')
      continue;
    // .TP takes the next input line as the tag, so the heading has to follow it directly and stay
    // on one line.
    text += ".TP\n" + roff_heading(o) + "\n";
    const std::vector<const command_row *> taking =
        commands_taking(program, o.id);
    // Options that all commands take get no "for" line; nor do those of a program without
    // commands, where both counts are 0.
    if (taking.size() < program.commands.size()) {
      std::vector<std::string> names;
      for (const command_row *c : taking)
        names.push_back("\\fB" + roff(c->name) + "\\fR");
      text += wrapped("for " + joined(names) + ":") + "\n";
    }
    // The manual's roff as written; else help's lines.
    text += (o.manual != nullptr ? std::string(o.manual)
             : o.help != nullptr ? roff(o.help)
                                 : std::string()) +
            "\n";
  }
  return text;
}

// Builds three shell functions side by side, each choosing by program in $1; options and operands
// choose again by command in $2 where the program has commands.
std::string completion_tables(const std::vector<const program_table *> &all) {
  std::string options = "_tilepeek_options() {\n  case $1 in\n";
  std::string operands = "_tilepeek_operands() {\n  case $1 in\n";
  std::string commands = "_tilepeek_commands() {\n  case $1 in\n";
  for (const program_table *p : all) {
    const std::string name = p->name;
    if (p->commands.empty()) {
      options += "  " + name + ") echo " +
                 quoted(completion_words(p->options)) + " ;;\n";
      operands += "  " + name + ") echo " + quoted(operand_kinds(p->operands)) +
                  " ;;\n";
      continue;
    }
    // The empty $2 stands for no command yet: the shared options are offered, and the operand
    // expected is a command.
    options += "  " + name + ")\n    case $2 in\n    '') echo " +
               quoted(completion_words(shared_options(*p))) + " ;;\n";
    operands += "  " + name + ")\n    case $2 in\n    '') echo command ;;\n";
    std::string names;
    for (const command_row &c : p->commands) {
      options += "    " + std::string(c.name) + ") echo " +
                 quoted(completion_words(options_of(*p, &c))) + " ;;\n";
      operands += "    " + std::string(c.name) + ") echo " +
                  quoted(operand_kinds(c.operands)) + " ;;\n";
      names += (names.empty() ? "" : " ") + std::string(c.name);
    }
    // "all" lists the program's whole option table, whichever commands take the options.
    options += "    all) echo " +
               quoted(completion_words(options_of(*p, nullptr))) +
               " ;;\n    esac ;;\n";
    operands += "    esac ;;\n";
    commands += "  " + name + ") echo " + quoted(names) + " ;;\n";
  }
  const std::string end = "  esac\n}\n";
  return options + end + "\n" + operands + end + "\n" + commands + end;
}

} // namespace tilepeek
