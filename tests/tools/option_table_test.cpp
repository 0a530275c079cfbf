// The export's table is the one source of its help, its man page's
// SYNOPSIS and OPTIONS, its completion and its parse: a row added to the
// table and to one command, and nothing else, shows in all of them, for
// that command alone.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "options/option_text.h"
#include "tools/export/options.h"

using namespace tilepeek;

namespace {

constexpr int key_frames = 999;

// The export's table with one more option, taken by sheet alone.
program_table with_frames() {
  program_table program = export_tool::export_program();
  program.options.insert(program.options.begin() + 1,
                         {.name = "frames",
                          .id = key_frames,
                          .value = "N",
                          .help = "frames a second, 1 to 60",
                          .completion = "number",
                          .manual = "frames a second, 1 to 60."});
  for (command_row &c : program.commands)
    if (std::string(c.name) == "sheet")
      c.keys.push_back(key_frames);
  return program;
}

// The line of `text` that starts with `start`, or "".
std::string line_starting(const std::string &text, const std::string &start) {
  const std::size_t at = text.find("\n" + start);
  if (at == std::string::npos)
    return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(option_table, a_row_added_shows_in_help_man_page_and_completion) {
  const program_table program = with_frames();
  const command_row *sheet = find_command(program, "sheet");
  const command_row *sprites = find_command(program, "sprites");
  ASSERT_NE(sheet, nullptr);

  // --help: the command's, and not the list of options every command takes.
  const std::string help = option_list(options_of(program, sheet));
  EXPECT_EQ(line_starting("\n" + help, "  --frames N"),
            "  --frames N            frames a second, 1 to 60");
  EXPECT_EQ(option_list(shared_options(program)).find("frames"),
            std::string::npos);
  EXPECT_EQ(option_list(options_of(program, sprites)).find("frames"),
            std::string::npos);

  // The man page: in sheet's SYNOPSIS alone, and once in OPTIONS, saying
  // which command takes it.
  const std::string synopsis = man_synopsis(program);
  const std::size_t sheet_at = synopsis.find(".B tilepeek\\-export sheet\n");
  const std::size_t frames_at = synopsis.find(".RB [ \\-\\-frames\n.IR N ]\n");
  ASSERT_NE(frames_at, std::string::npos) << synopsis;
  EXPECT_GT(frames_at, sheet_at);
  EXPECT_LT(frames_at, synopsis.find(".B tilepeek\\-export page\n"));
  EXPECT_EQ(synopsis.find("frames", frames_at + 20), std::string::npos);
  const std::string manual = man_options(program, program.options);
  EXPECT_NE(manual.find(".TP\n\\fB\\-\\-frames\\fR \\fIN\\fR\nfor "
                        "\\fBsheet\\fR:\nframes a second, 1 to 60.\n"),
            std::string::npos)
      << manual;

  // The completion: offered after sheet, not before a command nor after
  // sprites, and known to the walk over the words (all).
  const std::string completion = completion_tables({&program});
  EXPECT_NE(
      line_starting(completion, "    sheet) echo").find(" --frames=number "),
      std::string::npos);
  EXPECT_NE(
      line_starting(completion, "    all) echo").find(" --frames=number "),
      std::string::npos);
  EXPECT_EQ(line_starting(completion, "    '') echo").find("frames"),
            std::string::npos);
  EXPECT_EQ(line_starting(completion, "    sprites) echo").find("frames"),
            std::string::npos);

  // The parse, abbreviated as getopt_long takes it.
  std::string words[] = {"tilepeek-export", "sheet", "--fr", "24"};
  char *argv[] = {words[0].data(), words[1].data(), words[2].data(),
                  words[3].data(), nullptr};
  const parsed_command_line parsed = read_command_line(4, argv, program);
  EXPECT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.options.size(), 1u);
  EXPECT_EQ(parsed.options[0].first, key_frames);
  EXPECT_EQ(parsed.options[0].second, "24");
}

// Without the row, the real table names no such option anywhere.
TEST(option_table, the_real_table_has_no_such_row) {
  const program_table &program = export_tool::export_program();
  EXPECT_EQ(man_options(program, program.options).find("frames"),
            std::string::npos);
  EXPECT_EQ(completion_tables({&program}).find("frames"), std::string::npos);
}

} // namespace
