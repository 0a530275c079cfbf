// option_docs: writes the parts of the man pages and of the bash
// completion that each program's option table makes (SYNOPSIS, OPTIONS,
// the completion's tables), or checks that the files hold them.
//   option_docs write SOURCE_DIR    rewrites them in place
//   option_docs check SOURCE_DIR    status 1, naming each file that differs
//   option_docs options PROGRAM [COMMAND]
//                                   the options the table gives, one a line
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options/option_text.h"
#include "shell/viewer_options.h"
#include "tools/export/options.h"
#include "tools/import/import.h"
#include "tools/mkrom_options.h"

using namespace tilepeek;

namespace {

const std::vector<const program_table *> &programs() {
  static const std::vector<const program_table *> all = {
      &viewer_program(), &mkrom_program(), &import_tool::import_program(),
      &export_tool::export_program()};
  return all;
}

// One made part of a file: what follows the line `begin` up to the line
// `end`.
struct made_part {
  std::string begin, end, text;
};

std::vector<made_part> man_parts(const program_table &p) {
  const std::string made = ".\\\" The made part, from the option table: "
                           "packaging/option_docs writes it.";
  const std::string end = ".\\\" End of the made part.";
  return {{".SH SYNOPSIS\n" + made, end, man_synopsis(p)},
          {".SH OPTIONS\n" + made, end, man_options(p, p.options)}};
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` with each part's lines replaced; "" when a marker is missing.
std::string with_parts(std::string text, const std::vector<made_part> &parts) {
  for (const made_part &part : parts) {
    const std::size_t begin = text.find(part.begin + "\n");
    if (begin == std::string::npos)
      return "";
    const std::size_t from = begin + part.begin.size() + 1;
    const std::size_t end = text.find(part.end + "\n", from);
    if (end == std::string::npos)
      return "";
    text.replace(from, end - from, part.text);
  }
  return text;
}

// Each file and the parts made in it.
std::vector<std::pair<std::string, std::vector<made_part>>> made_files() {
  std::vector<std::pair<std::string, std::vector<made_part>>> files;
  for (const program_table *p : programs())
    files.emplace_back(std::string("docs/man/") + p->name + ".1",
                       man_parts(*p));
  files.emplace_back(
      "packaging/completion.bash",
      std::vector<made_part>{
          {"# The made part, from the option tables: packaging/option_docs "
           "writes it.",
           "# End of the made part.", completion_tables(programs())}});
  return files;
}

int write_or_check(const std::string &top, bool write) {
  int status = 0;
  for (const auto &[name, parts] : made_files()) {
    const std::string path = top + "/" + name;
    const std::string was = read_file(path);
    const std::string now = with_parts(was, parts);
    if (now.empty()) {
      std::fprintf(stderr, "option_docs: %s lacks a made part's markers\n",
                   path.c_str());
      status = 1;
    } else if (now != was && write) {
      std::ofstream(path, std::ios::binary) << now;
    } else if (now != was) {
      std::fprintf(stderr,
                   "option_docs: %s differs from its option table; run "
                   "option_docs write\n",
                   path.c_str());
      status = 1;
    }
  }
  return status;
}

int list_options(const std::string &name, const std::string &command) {
  for (const program_table *p : programs()) {
    if (name != p->name)
      continue;
    const command_row *c = find_command(*p, command);
    if (!command.empty() && c == nullptr)
      return 2;
    const std::vector<option_row> rows =
        c != nullptr ? options_of(*p, c) : shared_options(*p);
    for (const option_row &o : rows) {
      if (o.id < 128)
        std::printf("-%c\n", static_cast<char>(o.id));
      std::printf("--%s\n", o.name);
    }
    return 0;
  }
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "write" || mode == "check") && argc == 3)
    return write_or_check(argv[2], mode == "write");
  if (mode == "options" && (argc == 3 || argc == 4))
    return list_options(argv[2], argc == 4 ? argv[3] : "");
  std::fputs("usage: option_docs write|check SOURCE_DIR\n"
             "       option_docs options PROGRAM [COMMAND]\n",
             stderr);
  return 2;
}
