// The built tools as a user meets them on the command line: every failure
// is one line with its status, the image is never touched, and nothing is
// left behind that the tool did not create. Each row runs the real binary
// on a real file system; size and memory limits come from ulimit in a
// shell around it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "draw/sprite_pictures.h"
#include "edit/demo_image.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const std::string export_tool = TILEPEEK_EXPORT;
const std::string mkrom_tool = TILEPEEK_MKROM;
const std::string import_tool = TILEPEEK_IMPORT;

#ifdef TILEPEEK_SANITIZED
constexpr bool sanitized = true; // ASan cannot run under ulimit -v
#else
constexpr bool sanitized = false;
#endif

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return lines;
}

// A directory holding an image and the awkward things a user's directory
// can hold: links to the image, a FIFO, a device, dangling and looping
// symlinks, a directory with an image-like name, a file to keep.
class awkward_directory {
public:
  awkward_directory() {
    write_file(rom(), make_random_image(21, demo_image_size));
    write_file(dir_.file("tiny.smc"), make_random_image(22, 100));
    write_file(dir_.file("kept.png"), {9});
    symlink("rom.smc", dir_.file("link.png").c_str());
    link(rom().c_str(), dir_.file("hard.png").c_str());
    mkfifo(dir_.file("fifo.bmp").c_str(), 0666);
    mkdir(dir_.file("dir.png").c_str(), 0777);
    mkdir(dir_.file("sp").c_str(), 0777);
    link(rom().c_str(), dir_.file("sp/0000.png").c_str());
    symlink("nowhere", dir_.file("gone").c_str());
    symlink("loop", dir_.file("loop").c_str());
    // /dev/full's own numbers: a character device that takes no data.
    if (geteuid() == 0)
      has_device_ = mknod(dir_.file("full.png").c_str(), S_IFCHR | 0666,
                          makedev(1, 7)) == 0;
  }
  std::string rom() const { return dir_.file("rom.smc"); }
  const std::string &path() const { return dir_.path(); }
  bool has_device() const { return has_device_; }

private:
  temp_dir dir_;
  bool has_device_ = false;
};

struct cli_row {
  const char *name;
  const std::string *tool;
  std::vector<std::string> args;
  int status;
  std::string message;        // the error line must contain it
  std::string limits = {};    // shell ulimit commands run first, if any
  std::string stdout_to = {}; // where standard output goes, if not a file
  bool needs_device = false;
  bool needs_unsanitized = false;
  std::vector<std::string> leaves = {}; // names it may create
};

const std::vector<cli_row> rows = {
    // The image is never an output, by any name.
    {"sheet onto the image with --force",
     &export_tool,
     {"sheet", "rom.smc", "rom.smc", "--force"},
     1,
     "cannot write rom.smc: it is one of the inputs"},
    {"page onto the image by another path",
     &export_tool,
     {"page", "rom.smc", "0", "./rom.smc", "--force"},
     1,
     "it is one of the inputs"},
    {"sheet onto a symlink to the image",
     &export_tool,
     {"sheet", "rom.smc", "link.png", "--force"},
     1,
     "it is one of the inputs"},
    {"sheet onto a hard link of the image",
     &export_tool,
     {"sheet", "rom.smc", "hard.png", "--force"},
     1,
     "it is one of the inputs"},
    {"sprites onto a hard link of the image",
     &export_tool,
     {"sprites", "rom.smc", "sp", "--range", "0-3", "--force"},
     1,
     "sp/0000.png: it is one of the inputs"},
    // --force replaces regular files and symlinks only.
    {"--force onto a character device",
     &export_tool,
     {"sheet", "rom.smc", "full.png", "--force"},
     1,
     "it is a character device, and only regular files are replaced",
     "",
     "",
     true},
    {"--force onto a FIFO",
     &export_tool,
     {"page", "rom.smc", "0", "fifo.bmp", "--force"},
     1,
     "it is a FIFO"},
    {"mkrom --force onto a FIFO",
     &mkrom_tool,
     {"--force", "fifo.bmp"},
     1,
     "it is a FIFO"},
    {"--force onto a directory",
     &export_tool,
     {"sheet", "rom.smc", "dir.png", "--force"},
     1,
     "cannot write dir.png: it is a directory"},
    {"a sheet onto a directory, without --force",
     &export_tool,
     {"sheet", "rom.smc", "dir.png/"},
     1,
     "cannot write dir.png/: it is a directory"},
    // Write failures name the file and the reason.
    {"sprites past a file-size limit",
     &export_tool,
     {"sprites", "rom.smc", "out"},
     1,
     "cannot write out/catalogue.json: File too large",
     "ulimit -f 64",
     "",
     false,
     false,
     {"out"}}, // the PNGs before it are whole; catalogue.json comes last
    {"a page past a file-size limit",
     &export_tool,
     {"page", "rom.smc", "0", "p.bmp"},
     1,
     "cannot write p.bmp: File too large",
     "ulimit -f 64"},
    {"mkrom past a file-size limit",
     &mkrom_tool,
     {"big.smc"},
     1,
     "cannot write big.smc: File too large",
     "ulimit -f 64"},
    {"mkrom of 4 GiB in little memory and a size limit",
     &mkrom_tool,
     {"--size", "4294967296", "big.smc"},
     1,
     "cannot write big.smc: File too large",
     "ulimit -v 150000; ulimit -f 2048",
     "",
     false,
     true},
    {"mkrom onto an existing file, before any work",
     &mkrom_tool,
     {"--size", "4294967296", "kept.png"},
     1,
     "kept.png exists; use --force to replace it"},
    // Out of memory is one line, not a crash.
    {"a large sheet in little memory",
     &export_tool,
     {"sheet", "rom.smc", "s.png", "--scale", "3"},
     1,
     "out of memory",
     "ulimit -v 150000",
     "",
     false,
     true},
    // Standard output is checked when it closes.
    {"info onto a full device",
     &export_tool,
     {"info", "rom.smc"},
     1,
     "write error on standard output: No space left on device",
     "",
     "/dev/full"},
    {"a long diff report onto a full device",
     &export_tool,
     {"diff", "rom.smc", "tiny.smc", "d.png", "--quiet"},
     1,
     "write error on standard output: No space left on device",
     "",
     "/dev/full",
     false,
     false,
     {"d.png"}},
    {"a name with a newline in it",
     &export_tool,
     {"info", "no\nsuch.smc"},
     1,
     "cannot open"},
    {"a name with C1 controls and bytes that are not UTF-8",
     &export_tool,
     {"info", "caf\xC3\xA9\xC2\x9B[31mno\xFF\xC3."
              "smc\xE0\x80\xAF\xED\xA0\x80"},
     1,
     // U+009B (a C1 control) is one '?'; a lone 0xFF, a cut sequence, an
     // overlong '/' and a surrogate are one '?' a byte.
     "cannot open caf\xC3\xA9?[31mno??.smc??????: No such file"},
    {"an import whose report cannot be written",
     &import_tool,
     {"rom.smc", "e", "-o", "out.smc", "--ips", "out.ips"},
     1,
     "write error on standard output: No space left on device; the outputs "
     "were taken back",
     "mkdir e",
     "/dev/full",
     false,
     false,
     {"e"}},
    {"help onto a full device",
     &export_tool,
     {"--help"},
     1,
     "write error on standard output",
     "",
     "/dev/full"},
    {"mkrom help onto a full device",
     &mkrom_tool,
     {"--help"},
     1,
     "write error on standard output",
     "",
     "/dev/full"},
    // Usage errors: one line and a hint, status 2, in every tool.
    {"a hexadecimal size",
     &mkrom_tool,
     {"--size", "0x20", "x.smc"},
     2,
     "--size must be a whole number from 0 to 4294967296, not '0x20'"},
    {"a negative range start",
     &export_tool,
     {"sprites", "rom.smc", "out", "--range", "-5"},
     2,
     "not '-5'"},
    {"a negative page start",
     &export_tool,
     {"page", "rom.smc", "-1", "p.png"},
     2,
     "START must be a whole number from 0 to 1104, not '-1'"},
    {"a negative sprite to inspect, after an option",
     &export_tool,
     {"inspect", "--header", "auto", "rom.smc", "-20", "i.png"},
     2,
     "N must be a whole number from 0 to 1143, not '-20'"},
    {"an empty image name",
     &export_tool,
     {"info", ""},
     1,
     "cannot open '': No such file or directory"},
    {"an unknown option",
     &export_tool,
     {"info", "rom.smc", "--fast"},
     2,
     "unknown option '--fast'"},
    {"an option of another command",
     &export_tool,
     {"info", "rom.smc", "--columns", "3"},
     2,
     "option '--columns' is not for info"},
    {"an option without its value",
     &export_tool,
     {"sprites", "rom.smc", "out", "--range"},
     2,
     "option '--range' needs a value"},
    // An option that takes one value, given twice: refused, not the last
    // taken, in whatever form each is written.
    {"--catalogue twice",
     &export_tool,
     {"sheet", "rom.smc", "s.png", "--catalogue", "a.json",
      "--catalogue=b.json"},
     2,
     "option '--catalogue' is given twice; give it once"},
    {"--catalogue twice, once abbreviated",
     &export_tool,
     {"info", "--cat", "a.json", "rom.smc", "--catalogue", "a.json"},
     2,
     "option '--catalogue' is given twice"},
    {"--header twice",
     &export_tool,
     {"info", "rom.smc", "--header", "yes", "--header", "no"},
     2,
     "option '--header' is given twice"},
    {"--scale twice",
     &export_tool,
     {"sheet", "rom.smc", "s.png", "--scale", "2", "--scale", "3"},
     2,
     "option '--scale' is given twice"},
    {"the importer's --catalogue twice",
     &import_tool,
     {"rom.smc", "sp", "-o", "n.smc", "--catalogue", "a.json", "--catalogue",
      "b.json"},
     2,
     "option '--catalogue' is given twice"},
    {"-o and --out",
     &import_tool,
     {"rom.smc", "sp", "-o", "n.smc", "--out", "m.smc"},
     2,
     "option '--out' is given twice"},
    {"--palettes twice",
     &import_tool,
     {"rom.smc", "sp", "-o", "n.smc", "--palettes", "p", "--palettes", "q"},
     2,
     "option '--palettes' is given twice"},
    {"--size twice",
     &mkrom_tool,
     {"--size", "64", "--size=65", "x.smc"},
     2,
     "option '--size' is given twice"},
    {"mkrom without an output", &mkrom_tool, {}, 2, "no output file given"},
    {"mkrom with an unknown option",
     &mkrom_tool,
     {"--fast", "x.smc"},
     2,
     "unknown option '--fast'"},
    {"an unknown extension",
     &export_tool,
     {"page", "rom.smc", "0", "p.gif"},
     2,
     "must end in .bmp or .png, not 'p.gif'"},
    {"standard output as a file name",
     &export_tool,
     {"sheet", "rom.smc", "-"},
     2,
     "'-' is not a file name here"},
    {"mkrom onto standard output",
     &mkrom_tool,
     {"-"},
     2,
     "'-' is not a file name here"},
    {"an empty output directory name",
     &export_tool,
     {"sprites", "rom.smc", ""},
     2,
     "an output's name is empty"},
    {"an unknown extension on an existing file, without --force",
     &export_tool,
     {"sheet", "rom.smc", "tiny.smc"},
     2,
     "must end in .png, not 'tiny.smc'"},
    {"an abbreviation that fits two options",
     &mkrom_tool,
     {"--h", "x.smc"},
     2,
     "'--h' is ambiguous"},
    // The largest seed and a long run of leading zeros are still decimal
    // numbers in range: the command gets as far as the existing output.
    {"mkrom with the largest seed",
     &mkrom_tool,
     {"--random", "18446744073709551615", "kept.png"},
     1,
     "kept.png exists; use --force to replace it"},
    {"mkrom with a size of many leading zeros",
     &mkrom_tool,
     {"--size", "000000000000000000000010", "kept.png"},
     1,
     "kept.png exists; use --force to replace it"},
    // Messages that say why.
    {"an output directory that is a dangling symlink",
     &export_tool,
     {"palettes", "rom.smc", "gone"},
     1,
     "cannot write to gone: it is a dangling symlink"},
    {"an output directory that is a symlink loop",
     &export_tool,
     {"sprites", "rom.smc", "loop"},
     1,
     "cannot write to loop: it is a symlink loop"},
    {"a file in the way of a directory",
     &export_tool,
     {"palettes", "rom.smc", "kept.png"},
     1,
     "cannot write to kept.png: a regular file is in the way"},
    {"a patch over the whole-file limit",
     &export_tool,
     {"diff", "rom.smc", "huge.ips", "d.png"},
     1,
     "cannot read huge.ips: 67108865 bytes is over the 64 MiB the tools "
     "read whole",
     "truncate -s 67108865 huge.ips",
     "",
     false,
     false,
     {"huge.ips"}},
    {"a sheet over the size cap",
     &export_tool,
     {"sheet", "rom.smc", "s.png", "--scale", "8", "--columns", "64"},
     1,
     "over the limit of 64 megapixels"},
};

std::string describe(const testing::TestParamInfo<cli_row> &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

class tools_cli : public testing::TestWithParam<cli_row> {};

TEST_P(tools_cli, fails_with_one_line_and_leaves_everything_as_it_was) {
  const cli_row &row = GetParam();
  const awkward_directory dir;
  if (row.needs_device && !dir.has_device())
    GTEST_SKIP() << "making a device node needs root";
  if (row.needs_unsanitized && sanitized)
    GTEST_SKIP() << "AddressSanitizer cannot run under a memory limit";
  std::vector<std::string> before = list_dir(dir.path());
  before.insert(before.end(), row.leaves.begin(), row.leaves.end());
  std::sort(before.begin(), before.end());
  const std::vector<uint8_t> rom_before = read_file(dir.rom());

  std::string script = row.limits.empty() ? "" : row.limits + "; ";
  script += "exec \"$0\" \"$@\"";
  if (!row.stdout_to.empty())
    script += " >" + row.stdout_to;
  std::vector<std::string> argv{"/bin/sh", "-c", script, *row.tool};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  const process_result r = run_process(argv, {dir.path(), {"DISPLAY"}, {}}, 60);

  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, row.status) << r.err;
  const std::vector<std::string> lines = lines_of(r.err);
  const std::string tool_name = row.tool == &export_tool   ? "tilepeek-export"
                                : row.tool == &import_tool ? "tilepeek-import"
                                                           : "tilepeek-mkrom";
  ASSERT_EQ(lines.size(), row.status == 2 ? 2u : 1u) << r.err;
  EXPECT_EQ(lines[0].rfind(tool_name + ": ", 0), 0u) << r.err;
  EXPECT_NE(lines[0].find(row.message), std::string::npos) << r.err;
  if (row.status == 2)
    EXPECT_EQ(lines[1].rfind("Try '" + tool_name, 0), 0u) << r.err;
  else
    EXPECT_EQ(lines[0].find("--force"),
              row.message.find("--force") == std::string::npos
                  ? std::string::npos
                  : lines[0].find("--force"))
        << "only an existing file suggests --force";

  EXPECT_EQ(read_file(dir.rom()), rom_before);
  EXPECT_EQ(list_dir(dir.path()), before);
  std::vector<std::string> in_sp = list_dir(dir.path() + "/sp");
  EXPECT_EQ(in_sp, std::vector<std::string>{"0000.png"});
  struct stat st {};
  ASSERT_EQ(lstat((dir.path() + "/fifo.bmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat((dir.path() + "/link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  if (dir.has_device()) {
    ASSERT_EQ(lstat((dir.path() + "/full.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_EQ(read_file(dir.path() + "/kept.png"), std::vector<uint8_t>{9});
}

INSTANTIATE_TEST_SUITE_P(rows, tools_cli, testing::ValuesIn(rows), describe);

process_result run_in(const std::string &dir, const std::string &tool,
                      const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {dir, {"DISPLAY"}, {}}, 120);
}

// What a user may write and get what they meant.
TEST(tools_cli_conventions, options_anywhere_decimal_numbers_and_any_case) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(23, demo_image_size));
  // Decimal only: a leading zero is no octal.
  ASSERT_EQ(
      run_in(dir.path(), mkrom_tool, {"--size", "010", "ten"}).exit_status, 0);
  EXPECT_EQ(read_file(dir.file("ten")).size(), 10u);
  // --opt=value, options before the operands, "--" before a name that
  // starts with a dash, and an extension in capitals.
  const process_result r =
      run_in(dir.path(), export_tool,
             {"--force", "sheet", "--range=0-9", "rom.smc", "--", "-s.PNG"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(read_png(dir.file("-s.PNG")).valid);
  int width = 0, height = 0;
  measure_sheet(
      {0, 9, 16, 1, sheet_background::transparent, builtin_catalogue()}, width,
      height);
  EXPECT_EQ(r.err, "tilepeek-export: wrote -s.PNG: 10 sprites, " +
                       std::to_string(width) + "x" + std::to_string(height) +
                       " pixels\n");
  // --help and --version after a sub-command, and in every tool.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"sprites", "--version"},
        std::vector<std::string>{"--version"}}) {
    const process_result v = run_in(dir.path(), export_tool, args);
    EXPECT_EQ(v.exit_status, 0);
    EXPECT_EQ(v.out.rfind("tilepeek-export ", 0), 0u) << v.out;
  }
  const process_result h = run_in(dir.path(), export_tool, {"sheet", "--help"});
  EXPECT_EQ(h.out.rfind("Usage: tilepeek-export sheet ", 0), 0u) << h.out;
  EXPECT_EQ(run_in(dir.path(), mkrom_tool, {"--version"})
                .out.rfind("tilepeek-mkrom ", 0),
            0u);
}

// What one tool writes, another reads: the largest image mkrom makes is
// within the limit of whole-file reads.
TEST(tools_cli_conventions, the_largest_image_made_is_read_whole) {
  const temp_dir dir;
  ASSERT_EQ(run_in(dir.path(), mkrom_tool,
                   {"--headerless", "--size", "67108864", "big.sfc", "-q"})
                .exit_status,
            0);
  ASSERT_EQ(mkdir(dir.file("sp").c_str(), 0777), 0);
  const process_result r = run_in(dir.path(), import_tool, {"big.sfc", "sp"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("no changes"), std::string::npos) << r.out << r.err;
}

TEST(tools_cli_conventions, summary_and_warnings_unless_quiet) {
  const temp_dir dir;
  // Ends inside sprite 1: 1142 sprites lie wholly outside, one partly.
  write_file(dir.file("short.smc"), make_random_image(2, 0x110200 + 900));
  process_result r =
      run_in(dir.path(), export_tool, {"sprites", "short.smc", "sp"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(lines_of(r.err),
            (std::vector<std::string>{
                "tilepeek-export: wrote 1144 sprites and catalogue.json to sp/",
                "tilepeek-export: warning: 1143 of the sprites lie partly or "
                "wholly outside the image; the missing bytes read as colour "
                "15",
                "tilepeek-export: warning: short.smc: its size (1115524 "
                "bytes) fits neither an image with a copier header nor one "
                "without, and no valid cartridge header says which it is; "
                "read as having one (--header no if not)"}));
  r = run_in(dir.path(), export_tool,
             {"sprites", "short.smc", "sp2", "--quiet"});
  ASSERT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // A file too small to hold a cartridge header is read as having one,
  // and info says that nothing told.
  write_file(dir.file("tiny.smc"), {1, 2, 3});
  r = run_in(dir.path(), export_tool, {"info", "tiny.smc"});
  EXPECT_NE(r.out.find("copier header: taken to be there, as nothing tells: "
                       "it is too small to hold a cartridge header (3 bytes"),
            std::string::npos)
      << r.out;
}

// Ctrl-C, SIGTERM or a hang-up while a large sheet is being written: the
// tool dies by that signal and leaves no temporary and no part of a sheet.
// A signal that comes once the sheet has its name may find it whole. One
// thread, so that the signals land while the work goes on.
TEST(tools_cli_interruption, a_signal_leaves_no_temporary) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(24, demo_image_size));
  // 55 megapixels: a second or two of composing, then writing.
  const std::vector<std::string> sheet = {
      export_tool, "sheet", dir.file("rom.smc"), "", "--scale", "3",
      "--jobs",    "1"};
  std::vector<std::string> whole_run = sheet;
  whole_run[3] = dir.file("whole.png");
  ASSERT_EQ(
      run_process(whole_run, {dir.path(), {"DISPLAY"}, {}}, 120).exit_status,
      0);
  const std::vector<uint8_t> whole = read_file(dir.file("whole.png"));
  unlink(dir.file("whole.png").c_str());
  const struct {
    int signal_number;
    useconds_t after;
  } cases[] = {{SIGINT, 300000}, {SIGTERM, 900000}, {SIGHUP, 1500000}};
  for (const auto [signal_number, after] : cases) {
    std::vector<std::string> interrupted = sheet;
    interrupted[3] = dir.file("s.png");
    background_process p(interrupted, {"", {"DISPLAY"}, {}});
    usleep(after);
    kill(p.pid(), signal_number);
    bool timed_out = false;
    const int status = p.wait(60, timed_out);
    EXPECT_FALSE(timed_out);
    if (status != 0) { // 0: finished before the signal came
      EXPECT_EQ(status, 128 + signal_number);
    }
    const std::vector<std::string> left = list_dir(dir.path());
    if (left.size() == 2 && left[1] == "s.png") {
      EXPECT_EQ(read_file(dir.file("s.png")), whole)
          << "signal " << signal_number;
      unlink(dir.file("s.png").c_str());
      continue;
    }
    EXPECT_EQ(left, std::vector<std::string>{"rom.smc"})
        << "signal " << signal_number;
  }
}

// Whether a staged file's temporary name is left in `dir`.
bool holds_temporary(const std::string &dir) {
  for (const std::string &name : list_dir(dir))
    if (name.rfind(".tilepeek-", 0) == 0)
      return true;
  return false;
}

// The names created in `dir` while `run` runs, as inotify saw them.
template <typename Run>
std::vector<std::string> names_created_during(const std::string &dir, Run run) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  run();
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (char *at = buffer; at < buffer + n;) {
      const auto *event = reinterpret_cast<const inotify_event *>(at);
      if (event->len > 0 && (event->mask & IN_CREATE) != 0)
        names.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  return names;
}

// With --force a new name is linked straight into place: no temporary
// name ever exists, so even SIGKILL cannot leave one. (Replacing an
// existing file needs a rename, from a name that lives only between its
// link and that rename.)
TEST(tools_cli_interruption, a_forced_new_file_never_has_a_temporary_name) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(28, demo_image_size));
  ASSERT_EQ(mkdir(dir.file("sp").c_str(), 0777), 0);
  const std::vector<std::string> created =
      names_created_during(dir.file("sp"), [&] {
        const process_result r = run_in(
            dir.path(), export_tool,
            {"sprites", "rom.smc", "sp", "--range", "0-99", "--force", "-q"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
      });
  EXPECT_EQ(created.size(), 101u); // 100 PNGs and catalogue.json
  for (const std::string &name : created)
    EXPECT_NE(name.rfind(".tilepeek-", 0), 0u) << name;
  // Killed at any moment, a forced run into new names leaves only whole
  // files under their own names.
  for (useconds_t after : {20000u, 60000u, 120000u}) {
    const std::string out = dir.file("k" + std::to_string(after));
    background_process p({export_tool, "sprites", dir.file("rom.smc"), out,
                          "--scale", "4", "--force"},
                         {"", {"DISPLAY"}, {}});
    usleep(after);
    kill(p.pid(), SIGKILL);
    bool timed_out = false;
    p.wait(60, timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_FALSE(file_exists(out) && holds_temporary(out)) << after;
  }
}

// An interrupted sprites run can be run again without --force: the files
// it wrote hold exactly what it would write, so they are kept.
TEST(tools_cli_interruption, an_interrupted_sprites_run_resumes) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(25, demo_image_size));
  ASSERT_EQ(run_in(dir.path(), export_tool,
                   {"sprites", "rom.smc", "sp", "--range", "0-99"})
                .exit_status,
            0);
  // What an interruption leaves: some PNGs, no catalogue.json.
  ASSERT_EQ(unlink(dir.file("sp/catalogue.json").c_str()), 0);
  const std::vector<uint8_t> first = read_file(dir.file("sp/0000.png"));
  process_result r =
      run_in(dir.path(), export_tool, {"sprites", "rom.smc", "sp"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(list_dir(dir.file("sp")).size(), 1145u);
  EXPECT_EQ(read_file(dir.file("sp/0000.png")), first);
  EXPECT_NE(r.err.find("wrote 1044 sprites and catalogue.json to sp/; kept "
                       "100 already there"),
            std::string::npos)
      << r.err;
  // A finished export run again finds every file as it would write it.
  r = run_in(dir.path(), export_tool, {"sprites", "rom.smc", "sp"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "tilepeek-export: sp/ already holds these 1144 sprites "
                   "and catalogue.json\n");
  // A file that differs is still refused, and nothing is written.
  write_file(dir.file("sp/0007.png"), {9});
  ASSERT_EQ(unlink(dir.file("sp/0008.png").c_str()), 0);
  r = run_in(dir.path(), export_tool, {"sprites", "rom.smc", "sp"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("sp/0007.png exists and differs from what would be "
                       "written; use --force"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(file_exists(dir.file("sp/0008.png")));
}

// Exchanges two names over and over (renameat2 with RENAME_EXCHANGE, so
// both always exist) in a child process, until this goes away or a
// minute has passed.
class name_swapper {
public:
  name_swapper(const std::string &a, const std::string &b) {
    pid_ = fork();
    if (pid_ != 0)
      return;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long i = 0;; ++i) {
      syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
              RENAME_EXCHANGE);
      if (i % 4096 == 0 && std::chrono::steady_clock::now() > until)
        _exit(0);
    }
  }
  ~name_swapper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  name_swapper(const name_swapper &) = delete;
  name_swapper &operator=(const name_swapper &) = delete;
  bool running() const { return pid_ > 0; }

private:
  pid_t pid_ = -1;
};

// An output's directory given through a symlink that is swapped, during
// --force runs, between the input's directory and another: each run works
// in the one directory it resolved at first, so the input is refused when
// that is the input's directory and never replaced, and no temporary is
// ever left in either. Bounded: a few dozen tries, some twenty seconds.
TEST(tools_cli_races, a_directory_swapped_during_force_never_reaches_an_input) {
  const temp_dir dir;
  for (const char *name : {"victim", "other", "edited"})
    ASSERT_EQ(mkdir(dir.file(name).c_str(), 0777), 0);
  const std::vector<uint8_t> image = make_random_image(26, demo_image_size);
  // An image named like a picture, so that the sheet may be "its" name.
  for (const char *name : {"victim/rom.smc", "victim/rom.png"})
    write_file(dir.file(name), image);
  ASSERT_EQ(symlink("victim", dir.file("d").c_str()), 0);
  ASSERT_EQ(symlink("other", dir.file("e").c_str()), 0);
  struct stat before_smc {
  }, before_png{};
  ASSERT_EQ(stat(dir.file("victim/rom.smc").c_str(), &before_smc), 0);
  ASSERT_EQ(stat(dir.file("victim/rom.png").c_str(), &before_png), 0);

  const std::vector<std::vector<std::string>> runs = {
      {import_tool, "victim/rom.smc", "edited", "-o", "d/rom.smc", "--force",
       "-q"},
      {export_tool, "sheet", "victim/rom.png", "d/rom.png", "--range", "0-1",
       "--force", "-q"},
  };
  const name_swapper swapper(dir.file("d"), dir.file("e"));
  ASSERT_TRUE(swapper.running());
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int written = 0, refused = 0;
  for (int attempt = 0;
       attempt < 30 && std::chrono::steady_clock::now() < until; ++attempt) {
    for (const std::vector<std::string> &argv : runs) {
      const process_result r =
          run_process(argv, {dir.path(), {"DISPLAY"}, {}}, 30);
      ASSERT_FALSE(r.timed_out);
      if (r.exit_status == 0) {
        ++written;
      } else {
        ASSERT_EQ(r.exit_status, 1) << r.err;
        ASSERT_NE(r.err.find("it is one of the inputs"), std::string::npos)
            << r.err;
        ++refused;
      }
      struct stat smc {
      }, png{};
      ASSERT_EQ(stat(dir.file("victim/rom.smc").c_str(), &smc), 0);
      ASSERT_EQ(stat(dir.file("victim/rom.png").c_str(), &png), 0);
      ASSERT_EQ(smc.st_ino, before_smc.st_ino) << "try " << attempt;
      ASSERT_EQ(png.st_ino, before_png.st_ino) << "try " << attempt;
      ASSERT_FALSE(holds_temporary(dir.file("victim"))) << "try " << attempt;
      ASSERT_FALSE(holds_temporary(dir.file("other"))) << "try " << attempt;
    }
  }
  EXPECT_EQ(read_file(dir.file("victim/rom.smc")), image);
  EXPECT_EQ(read_file(dir.file("victim/rom.png")), image);
  EXPECT_GT(written + refused, 0);
}

// The resume check reads an existing output to compare it: a FIFO swapped
// in for it as it is opened must not hold the export up. Bounded as above.
TEST(tools_cli_races, a_fifo_swapped_in_for_an_output_never_blocks) {
  const temp_dir dir;
  write_file(dir.file("rom.smc"), make_random_image(27, demo_image_size));
  const process_result first =
      run_in(dir.path(), export_tool,
             {"sprites", "rom.smc", "sp", "--range", "0-0", "-q"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  ASSERT_EQ(mkfifo(dir.file("sp/fifo").c_str(), 0666), 0);
  const name_swapper swapper(dir.file("sp/0000.png"), dir.file("sp/fifo"));
  ASSERT_TRUE(swapper.running());
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int attempt = 0;
       attempt < 200 && std::chrono::steady_clock::now() < until; ++attempt) {
    const process_result r = run_process(
        {export_tool, "sprites", "rom.smc", "sp", "--range", "0-0", "-q"},
        {dir.path(), {"DISPLAY"}, {}}, 5);
    ASSERT_FALSE(r.timed_out) << "try " << attempt << " blocked";
    // Kept, or refused for what it found: never a wait.
    ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.err;
  }
}

} // namespace

// Each command's help lists exactly the options it takes: an option is in
// the list when the command takes it, and refused when it is not.
TEST(tools_cli_conventions, each_help_lists_exactly_the_options_taken) {
  const temp_dir dir;
  for (const char *command :
       {"sprites", "sheet", "page", "palettes", "info", "diff"}) {
    const std::string help =
        run_in(dir.path(), export_tool, {command, "--help"}).out;
    for (const char *option :
         {"header", "force", "range", "scale", "columns", "background"}) {
      const bool listed =
          help.find(std::string("\n  --") + option) != std::string::npos;
      // --force takes no value; the others are given one.
      const std::string value = std::string(option) == "force" ? "" : "=1";
      const process_result r =
          run_in(dir.path(), export_tool, {command, "--" + (option + value)});
      const bool refused =
          r.err.find(std::string("'--") + option + "' is not for " + command) !=
          std::string::npos;
      EXPECT_NE(listed, refused) << command << " --" << option << "\n" << help;
    }
  }
}

// diff has no ROM operand: its help, its options' lines included, names
// OLD and NEW, and says which of them --patch changes.
TEST(tools_cli_conventions,
     diff_help_names_old_and_new_and_what_patch_changes) {
  const temp_dir dir;
  const std::string help =
      run_in(dir.path(), export_tool, {"diff", "--help"}).out;
  EXPECT_EQ(help.find("ROM"), std::string::npos) << help;
  EXPECT_NE(help.find("--patch changes OLD, never NEW"), std::string::npos)
      << help;
  EXPECT_NE(help.find("to OLD in memory first, never to NEW"),
            std::string::npos)
      << help;
}

// A usage error names the sub-command's help wherever its options stand.
TEST(tools_cli_conventions, the_hint_names_the_command_after_any_option) {
  const temp_dir dir;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"sprites", "x", "y", "--bogus"},
        std::vector<std::string>{"-q", "sprites", "x", "y", "--bogus"},
        std::vector<std::string>{"--header", "no", "sprites", "x", "--bogus"},
        std::vector<std::string>{"--header=no", "-q", "sprites", "--bogus"}}) {
    const process_result r = run_in(dir.path(), export_tool, args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("Try 'tilepeek-export sprites --help'."),
              std::string::npos)
        << r.err;
  }
}
