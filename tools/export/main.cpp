// tilepeek-export: finds the command its command line names and runs it.
#include <algorithm>
#include <string>
#include <vector>

#include "draw/graphics.h"
#include "draw/page_layout.h"
#include "rom/catalogue.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/options.h"

namespace tilepeek::export_tool {

namespace {

const char tool_intro[] =
    "Usage: tilepeek-export COMMAND ROM ... [OPTIONS]\n"
    "Writes the catalogue's sprites, pages and palettes as files.\n"
    "\n"
    "Commands:\n"
    "  sprites ROM OUTDIR   one indexed PNG per sprite, and catalogue.json\n"
    "  sheet ROM OUT.png    one labelled contact sheet\n"
    "  page ROM START OUT   the viewer's page at START as OUT.bmp or OUT.png\n"
    "  inspect ROM N OUT    the viewer's inspector for sprite N, .bmp or .png\n"
    "  raw ROM OFFSET OUT   the viewer's raw tile view from OFFSET, .bmp or "
    ".png\n"
    "  palettes ROM OUTDIR  the six palettes as GIMP .gpl and JASC .pal\n"
    "  info ROM             size, copier header, CRC-32, what the image holds\n"
    "  diff OLD NEW OUT.png what changed from OLD to NEW (an image, or an\n"
    "                       .ips or .bps patch to OLD), sprite by sprite\n"
    "  catalogue ROM OUT.json  the catalogue in use as a catalogue file\n"
    "  check ROM            what in the catalogue does not fit the image\n"
    "  relocate CLEAN HACK OUT.json  where HACK keeps CLEAN's sprites\n"
    "  unpack ROM OFFSET OUT.bin  the packed block at OFFSET, unpacked\n"
    "  pack IN.bin OUT.bin  IN packed (no ROM)\n"
    "  scan ROM             where packed blocks unpack cleanly\n"
    "\n"
    "Options for every command:\n";

const char tool_outro[] =
    "Options may come before or after the operands; '--' ends them.\n"
    "Run 'tilepeek-export COMMAND --help' for a command's own options.\n"
    "Exit status: 0 done, 1 bad content or a file that can't be read or\n"
    "written, 2 a bad command line.\n";

// The sub-commands: name, help, the options each takes beyond --help,
// --version and --quiet, how many operands, whether it draws through the
// graphics library, and what runs it.
const std::vector<sub_command> &sub_commands() {
  // clang-format off
  static const std::vector<sub_command> commands = {
      {"sprites",  sprites_help,  {key_header, key_catalogue, key_force, key_patch, key_jobs, key_range, key_scale},                              2, false, export_sprites},
      {"sheet",    sheet_help,    {key_header, key_catalogue, key_force, key_patch, key_jobs, key_range, key_scale, key_columns, key_background}, 2, true,  export_sheet},
      {"page",     page_help,     {key_header, key_catalogue, key_force, key_patch, key_palette},                                                 3, true,  export_page},
      {"inspect",  inspect_help,  {key_header, key_catalogue, key_force, key_patch},                                                              3, true,  export_inspect},
      {"raw",      raw_help,      {key_header, key_catalogue, key_force, key_patch, key_width, key_zoom, key_palette},                            3, true,  export_raw},
      {"palettes", palettes_help, {key_header, key_catalogue, key_force, key_patch},                                                              2, false, export_palettes},
      {"info",     info_help,     {key_header, key_catalogue, key_patch},                                                                         1, false, print_info},
      {"diff",     diff_help,     {key_header, key_catalogue, key_new_catalogue, key_force, key_patch, key_jobs, key_scale},                      3, true,  export_diff, diff_wording},
      {"catalogue", catalogue_help, {key_header, key_catalogue, key_force, key_patch},                                                           2, false, export_catalogue},
      {"check",    check_help,    {key_header, key_catalogue, key_patch},                                                                         1, false, export_check},
      {"relocate", relocate_help, {key_header, key_catalogue, key_force, key_patch},                                                              3, false, export_relocate},
      {"unpack",   unpack_help,   {key_header, key_force, key_patch, key_compression},                                                            3, false, export_unpack},
      {"pack",     pack_help,     {key_force, key_compression},                                                                                   2, false, export_pack},
      {"scan",     scan_help,     {key_header, key_patch, key_jobs, key_compression, key_min},                                                    1, false, export_scan},
  };
  // clang-format on
  return commands;
}

std::string help_for(const sub_command *command) {
  if (command != nullptr) {
    return std::string(command->help) + "Options:\n" +
           list_options(options_of(command->keys), command->wording);
  }
  // The options every command takes.
  std::vector<int> shared;
  for (const tool_option &s : tool_options)
    if (std::all_of(sub_commands().begin(), sub_commands().end(),
                    [&](const sub_command &c) {
                      return std::find(c.keys.begin(), c.keys.end(), s.id) !=
                             c.keys.end();
                    }))
      shared.push_back(s.id);
  return tool_intro + list_options(options_of(shared)) + tool_outro;
}

const sub_command *find_command(const std::string &name) {
  for (const sub_command &c : sub_commands())
    if (name == c.name)
      return &c;
  return nullptr;
}

// Whether `argv` gives --catalogue, whole or as getopt takes an
// unambiguous abbreviation of it, before any "--".
bool catalogue_named(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--")
      return false;
    if (word.rfind("--", 0) != 0)
      continue;
    const std::string given = word.substr(2, word.find('=') - 2);
    const auto starts = [&](const tool_option &s) {
      return !given.empty() && std::string(s.name).rfind(given, 0) == 0;
    };
    if (given == catalogue_option.name ||
        (starts(catalogue_option) &&
         std::count_if(tool_options.begin(), tool_options.end(), starts) == 1))
      return true;
  }
  return false;
}

// A negative number where page's START, inspect's N or raw's OFFSET
// belongs reads to getopt as an unknown option ("-1"); say instead what
// the number must be: the built-in table's range, or, for a catalogue not
// yet read, no range.
void refuse_negative_number_operand(int argc, char **argv,
                                    const sub_command &command) {
  const std::string name = command.name;
  if (name != "page" && name != "inspect" && name != "raw")
    return;
  std::size_t operand = 0; // operands before this word: the command, ROM
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--")
      return; // getopt takes what follows as operands
    if (word.size() < 2 || word[0] != '-') {
      ++operand;
      continue;
    }
    if (operand == 2 && name == "raw" && word[1] >= '0' && word[1] <= '9')
      refuse_offset(word); // no sign is taken
    if (operand == 2 &&
        word.find_first_not_of("0123456789", 1) == std::string::npos) {
      const std::string what = name == "page" ? "START" : "N";
      if (catalogue_named(argc, argv))
        fail_usage(what + " must be 0 or more, not '" + word + "'");
      const int count = builtin_catalogue().count();
      parse_small(word, 0,
                  name == "page" ? last_page_start_of(count) : count - 1, what);
    }
    if (word[1] == '-' && word.find('=') == std::string::npos)
      for (const tool_option &s : tool_options)
        if (s.takes_value &&
            std::string(s.name).rfind(word.substr(2), 0) == 0) {
          ++i; // its value is the next word
          break;
        }
  }
}

int run(int argc, char **argv) {
  // The command's own help hint even for an error in reading the options.
  const sub_command *command =
      find_command(first_operand(argc, argv, tool_options));
  if (command != nullptr) {
    set_help_hint(std::string("tilepeek-export ") + command->name);
    refuse_negative_number_operand(argc, argv, *command);
  }
  const command_line parsed = parse_command_line(argc, argv, tool_options);
  if (!parsed.operands.empty() && find_command(parsed.operands[0]) != nullptr)
    command = find_command(parsed.operands[0]);
  if (command != nullptr)
    set_help_hint(std::string("tilepeek-export ") + command->name);
  if (answer_common_options(parsed, help_for(command).c_str()))
    return 0;
  if (parsed.operands.empty())
    fail_usage("no command given");
  if (command == nullptr)
    fail_usage("unknown command '" + parsed.operands[0] + "'");
  const options o = read_options(parsed, *command);
  std::string error;
  if (command->draws && !start_drawing(error))
    fail(error);
  const command_result result = command->run(o);
  for (const std::string &line : result.said)
    say(line);
  for (const std::string &line : result.held)
    warn_at_end(line);
  return result.status;
}

} // namespace

} // namespace tilepeek::export_tool

int main(int argc, char **argv) {
  return tilepeek::run_tool("tilepeek-export", [&] {
    return tilepeek::export_tool::run(argc, argv);
  });
}
