// tilepeek-export: finds the command its command line names and runs it.
#include <string>
#include <utility>
#include <vector>

#include "draw/graphics.h"
#include "options/option_table.h"
#include "tools/cli.h"
#include "tools/export/commands.h"
#include "tools/export/options.h"

namespace tilepeek::export_tool {

namespace {

// Takes the command line through to one command's run and prints what that command hands back.
// Help and version requests are answered first, then a missing or unknown command is refused, and
// only then are the options read and the command run. Commands return their summary and warnings
// in a command_result, so the printing of those happens in one place, after the work is done.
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
    "  palettes ROM OUTDIR  the catalogue's palettes as GIMP .gpl and JASC "
    ".pal\n"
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

// "page ROM START OUT.bmp|OUT.png": the command and its operands.
std::string command_usage(const sub_command &command) {
  std::string usage = command.name;
  for (const operand_row &operand : command.operands)
    usage += std::string(" ") + operand.name;
  return usage;
}

std::string help_for(const sub_command *command) {
  const program_table &program = export_program();
  // With a command, its own options are listed in its own wording; without one, the general text
  // lists only the options all commands share.
  if (command != nullptr)
    return "Usage: tilepeek-export " + command_usage(*command) +
           " [OPTIONS]\n" + command->help + "Options:\n" +
           list_options(
               options_of(program, find_command(program, command->name)),
               command->wording);
  return tool_intro + list_options(shared_options(program)) + tool_outro;
}

// Matches the whole name exactly. The pointer leads into the command table, not into the command
// line, and is null for an unknown name.
const sub_command *find_sub_command(const std::string &name) {
  for (const sub_command &c : sub_commands())
    if (name == c.name)
      return &c;
  return nullptr;
}

int run(int argc, char **argv) {
  parsed_command_line read = read_command_line(argc, argv, export_program());
  // The command's own help hint, even for a fault in the options.
  const sub_command *command =
      read.operands.empty() ? nullptr : find_sub_command(read.operands[0]);
  if (command != nullptr)
    set_help_hint(std::string("tilepeek-export ") + command->name);
  // Reported only now, after the hint is set, so that the message can point at the right command's
  // help.
  if (!read.error.empty())
    fail_usage(read.error);
  // The moves empty `read`, so its operands must not be used below; `command` stays good because
  // it points into the table.
  const command_line parsed{std::move(read.options), std::move(read.operands)};
  // This comes before the tests for a command, so --help works with no command at all. The help
  // text is a temporary that lasts until the call ends.
  if (answer_common_options(parsed, help_for(command).c_str()))
    return 0;
  // Must come before the next test, whose message uses operands[0]. Past both, `command` is not
  // null.
  if (parsed.operands.empty())
    fail_usage("no command given");
  if (command == nullptr)
    fail_usage("unknown command '" + parsed.operands[0] + "'");
  const options o = read_options(parsed, *command);
  std::string error;
  // Drawing is started just for commands marked as needing it, so the others do not depend on it.
  if (command->draws && !start_drawing(error))
    fail(error);
  const command_result result = command->run(o);
  // The summary lines go first and the held warnings after them, each list in the order the
  // command added it.
  for (const std::string &line : result.said)
    say(line);
  for (const std::string &line : result.held)
    warn_at_end(line);
  return result.status;
}

} // namespace

} // namespace tilepeek::export_tool

int main(int argc, char **argv) {
  // run is called inside run_tool, so a tool_failure thrown at any step passes through there
  // before it could leave main.
  return tilepeek::run_tool("tilepeek-export", [&] {
    return tilepeek::export_tool::run(argc, argv);
  });
}
