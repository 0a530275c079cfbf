// The tools on several threads: every command that takes --jobs gives the
// same files, the same messages and the same status for every N; an
// interrupted or full-disk parallel export leaves only whole files.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "edit/demo_image.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace {

using tilepeek::demo_image_size;

// Every regular file under `dir`, by its path below it, with its bytes.
using snapshot = std::map<std::string, std::vector<uint8_t>>;

void take_snapshot(const std::string &dir, const std::string &below,
                   snapshot &files) {
  for (const std::string &name : list_dir(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    if (S_ISDIR(st.st_mode))
      take_snapshot(path, below + name + "/", files);
    else
      files[below + name] = read_file(path);
  }
}

snapshot snapshot_of(const std::string &dir) {
  snapshot files;
  take_snapshot(dir, "", files);
  return files;
}

process_result run_in(const std::string &dir, const char *program,
                      std::vector<std::string> args) {
  args.insert(args.begin(), program);
  return run_process(args, {dir, {"DISPLAY"}, {}}, 300);
}

// Two images, each the other's edit: the demo image and a random one,
// with what the import and diff need made from them once.
class tools_on_jobs : public testing::Test {
protected:
  // Made by the first test's SetUp, not by SetUpTestSuite: googletest
  // reports a failure there as every test skipped, which ctest counts as
  // no failure at all (a ThreadSanitizer report in the export hid so).
  static void make_inputs_once() {
    if (files_ != nullptr)
      return;
    files_ = new temp_dir;
    make_inputs();
    ready_ = !testing::Test::HasFatalFailure();
  }
  static void make_inputs() {
    write_file(file("demo.smc"), tilepeek::make_demo_image());
    write_file(file("random.smc"),
               tilepeek::make_random_image(31, demo_image_size));
    for (const char *image : {"demo", "random"}) {
      const std::string name = image;
      ASSERT_EQ(run_in(files_->path(), TILEPEEK_EXPORT,
                       {"sprites", name + ".smc", name + "-sprites", "-q"})
                    .exit_status,
                0);
      ASSERT_EQ(run_in(files_->path(), TILEPEEK_EXPORT,
                       {"palettes", name + ".smc", name + "-palettes", "-q"})
                    .exit_status,
                0);
    }
    // The random image's sprites and palettes put into the demo image, as
    // a patch to it.
    ASSERT_EQ(run_in(files_->path(), TILEPEEK_IMPORT,
                     {"demo.smc", "random-sprites", "--palettes",
                      "random-palettes", "--ips", "demo-to-random.ips"})
                  .exit_status,
              0);
    // Pictures two of which are refused, for the first in number order.
    ASSERT_EQ(mkdir(file("bad-sprites").c_str(), 0777), 0);
    for (const char *picture : {"0005.png", "0017.png", "0900.png"})
      write_file(file("bad-sprites/") + picture, {'n', 'o', 't'});
  }
  void SetUp() override {
    make_inputs_once();
    ASSERT_TRUE(ready_) << "the inputs were not made";
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  static std::string file(const std::string &name) {
    return files_->file(name);
  }

  static temp_dir *files_;
  static bool ready_;
};

temp_dir *tools_on_jobs::files_ = nullptr;
bool tools_on_jobs::ready_ = false;

struct command_case {
  const char *name;
  const char *program;
  std::vector<std::string> args; // IMAGE and OTHER for the two images
  int status;                    // what it must end with
};

// `args` with each "@NAME" as the file NAME of `dir`, IMAGE and OTHER in
// it naming `image` and the other image.
std::vector<std::string> with_images(const std::vector<std::string> &args,
                                     const std::string &dir,
                                     const std::string &image) {
  const std::string other = image == "demo" ? "random" : "demo";
  std::vector<std::string> out;
  for (std::string a : args) {
    if (a[0] == '@') {
      a = dir + "/" + a.substr(1);
      for (const auto &[word, value] :
           {std::pair<std::string, std::string>{"IMAGE", image},
            {"OTHER", other}})
        if (const std::size_t at = a.find(word); at != std::string::npos)
          a.replace(at, word.size(), value);
    }
    out.push_back(a);
  }
  return out;
}

// clang-format off
const std::vector<command_case> command_cases = {
    {"every sprite",                  TILEPEEK_EXPORT, {"sprites", "@IMAGE.smc", "out"},                                                   0},
    {"a range, enlarged",             TILEPEEK_EXPORT, {"sprites", "@IMAGE.smc", "out", "--range", "100-399", "--scale", "3"},             0},
    {"the sheet",                     TILEPEEK_EXPORT, {"sheet", "@IMAGE.smc", "sheet.png"},                                               0},
    {"a sheet of a range, enlarged",  TILEPEEK_EXPORT, {"sheet", "@IMAGE.smc", "sheet.png", "--range", "7-300", "--scale", "2"},           0},
    {"a diff of two images",          TILEPEEK_EXPORT, {"diff", "@IMAGE.smc", "@OTHER.smc", "diff.png"},                                   0},
    {"a diff of a patch",             TILEPEEK_EXPORT, {"diff", "@demo.smc", "@demo-to-random.ips", "diff.png"},                            0},
    {"an import of every output",     TILEPEEK_IMPORT, {"@IMAGE.smc", "@OTHER-sprites", "--palettes", "@OTHER-palettes", "-o", "new.smc",
                                                        "--ips", "new.ips", "--bps", "new.bps"},                                          0},
    {"an import of refused pictures", TILEPEEK_IMPORT, {"@IMAGE.smc", "@bad-sprites", "-o", "new.smc"},                                    1},
};
// clang-format on

// One test a command, so that ctest runs them side by side: each runs its
// command 8 times, which under ThreadSanitizer costs seconds a run.
class tools_on_jobs_command : public tools_on_jobs,
                              public testing::WithParamInterface<command_case> {
};

TEST_P(tools_on_jobs_command, gives_the_same_bytes_and_messages) {
  const command_case &c = GetParam();
  {
    for (const char *image : {"demo", "random"}) {
      const std::vector<std::string> args =
          with_images(c.args, files_->path(), image);
      process_result first;
      snapshot first_files;
      for (int jobs : {1, 2, 3, 8}) {
        const temp_dir run;
        std::vector<std::string> with_jobs = args;
        with_jobs.insert(with_jobs.end(), {"--jobs", std::to_string(jobs)});
        const process_result r = run_in(run.path(), c.program, with_jobs);
        const std::string what = std::string(c.name) + " of the " + image +
                                 " image at --jobs " + std::to_string(jobs);
        EXPECT_EQ(r.exit_status, c.status) << what << ": " << r.err;
        const snapshot files = snapshot_of(run.path());
        if (c.status == 0) {
          EXPECT_FALSE(files.empty()) << what;
        }
        if (jobs == 1) {
          first = r;
          first_files = files;
          continue;
        }
        EXPECT_EQ(r.exit_status, first.exit_status) << what;
        EXPECT_EQ(r.out, first.out) << what;
        EXPECT_EQ(r.err, first.err) << what;
        EXPECT_TRUE(files == first_files) << what << ": other files";
      }
    }
  }
}

// A case's name as a test's: letters and digits, '_' for the rest.
std::string case_name(const testing::TestParamInfo<command_case> &param) {
  std::string name;
  for (const char ch : std::string(param.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(every_command, tools_on_jobs_command,
                         testing::ValuesIn(command_cases), case_name);

// Two sprite files in the way that differ from what would be written: the
// first in number order is named, and nothing is written, for every N.
TEST_F(tools_on_jobs, the_first_refused_sprite_file_is_the_one_reported) {
  for (int jobs : {1, 2, 3, 8}) {
    const temp_dir run;
    ASSERT_EQ(mkdir(run.file("out").c_str(), 0777), 0);
    write_file(run.file("out/0900.png"), {9});
    write_file(run.file("out/0007.png"), {9});
    const process_result r = run_in(
        run.path(), TILEPEEK_EXPORT,
        {"sprites", file("random.smc"), "out", "--jobs", std::to_string(jobs)});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tilepeek-export: out/0007.png exists and differs from "
                     "what would be written; use --force to replace it\n")
        << jobs;
    EXPECT_EQ(list_dir(run.file("out")),
              (std::vector<std::string>{"0007.png", "0900.png"}));
  }
  const process_result r = run_in(files_->path(), TILEPEEK_EXPORT,
                                  {"sprites", "demo.smc", "x", "--jobs", "65"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("--jobs must be a whole number from 1 to 64, not '65'"),
            std::string::npos)
      << r.err;
}

// Whether every file in `dir` is whole: the same bytes as in `reference`,
// with no temporary beside them.
void expect_only_whole_files(const std::string &dir, const snapshot &reference,
                             const std::string &what) {
  for (const auto &[name, bytes] : snapshot_of(dir)) {
    EXPECT_NE(name.rfind(".tilepeek-", 0), 0u) << what << ": " << name;
    const auto found = reference.find(name);
    ASSERT_NE(found, reference.end()) << what << ": " << name;
    EXPECT_TRUE(found->second == bytes) << what << ": " << name << " not whole";
  }
}

// Ctrl-C or SIGTERM at moments spread over an export on eight threads
// (making the PNGs, then writing them; the last may come after the end):
// the tool dies by the signal, leaving whole files and no temporary, and
// a second run finishes the job.
TEST_F(tools_on_jobs, an_interrupted_parallel_export_leaves_only_whole_files) {
  const temp_dir run;
  const std::vector<std::string> args = {
      "sprites", file("random.smc"), "out", "--scale", "8", "--jobs", "8"};
  ASSERT_EQ(run_in(run.path(), TILEPEEK_EXPORT, args).exit_status, 0);
  const snapshot reference = snapshot_of(run.file("out"));
  const struct {
    int signal_number;
    useconds_t after;
  } cases[] = {{SIGINT, 10000},  {SIGTERM, 40000}, {SIGINT, 55000},
               {SIGTERM, 60000}, {SIGINT, 70000},  {SIGTERM, 90000}};
  for (const auto [signal_number, after] : cases) {
    const temp_dir interrupted;
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), TILEPEEK_EXPORT);
    background_process p(argv, {interrupted.path(), {"DISPLAY"}, {}});
    usleep(after);
    kill(p.pid(), signal_number);
    bool timed_out = false;
    const int status = p.wait(120, timed_out);
    ASSERT_FALSE(timed_out);
    const std::string what = "signal " + std::to_string(signal_number) +
                             " after " + std::to_string(after) + " us";
    if (status != 0) { // else it finished before the signal came
      EXPECT_EQ(status, 128 + signal_number) << what;
    }
    expect_only_whole_files(interrupted.file("out"), reference, what);
    const process_result again =
        run_in(interrupted.path(), TILEPEEK_EXPORT, args);
    EXPECT_EQ(again.exit_status, 0) << what << ": " << again.err;
    EXPECT_TRUE(snapshot_of(interrupted.file("out")) == reference) << what;
  }
}

// A disk that fills up under an export on eight threads (a file-size
// limit fails the writes as a full disk does): the same one line as on one
// thread, naming the first sprite in number order whose file does not
// fit, and only whole files left.
TEST_F(tools_on_jobs, a_full_disk_under_a_parallel_export_reports_one_line) {
  const temp_dir run;
  const std::vector<std::string> args = {"sprites", file("random.smc"), "out",
                                         "--scale", "4"};
  ASSERT_EQ(run_in(run.path(), TILEPEEK_EXPORT, args).exit_status, 0);
  const snapshot reference = snapshot_of(run.file("out"));
  // A limit that the largest file passes, so some fit and some do not.
  std::size_t largest = 0;
  for (const auto &[name, bytes] : reference)
    if (name != "catalogue.json")
      largest = std::max(largest, bytes.size());
  const std::size_t limit = largest / 2 / 1024 * 1024; // bash's ulimit -f: KiB
  std::string first_too_large;
  for (const auto &[name, bytes] : reference) // in name order: number order
    if (bytes.size() > limit && name != "catalogue.json") {
      first_too_large = name;
      break;
    }
  ASSERT_FALSE(first_too_large.empty());
  for (const char *jobs : {"1", "8"}) {
    const temp_dir full;
    std::vector<std::string> argv = {
        "/bin/bash", "-c",
        "ulimit -f " + std::to_string(limit / 1024) + " && exec \"$0\" \"$@\"",
        TILEPEEK_EXPORT};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--jobs", jobs});
    const process_result r =
        run_process(argv, {full.path(), {"DISPLAY"}, {}}, 300);
    EXPECT_EQ(r.exit_status, 1) << jobs;
    EXPECT_EQ(r.err, "tilepeek-export: cannot write out/" + first_too_large +
                         ": File too large\n")
        << jobs;
    expect_only_whole_files(full.file("out"), reference,
                            std::string("--jobs ") + jobs);
    EXPECT_FALSE(file_exists(full.file("out/catalogue.json")));
  }
}

// The sanitizers reserve terabytes of address space for their shadow, so
// the tests that run the tools in a small one cannot run under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The export `args` run in `dir` with its address space limited to
// `kib` KiB (bash's ulimit -v: setrlimit RLIMIT_AS in the child).
process_result run_in_address_space(const std::string &dir, long kib,
                                    const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/bin/bash", "-c",
                                   "ulimit -v " + std::to_string(kib) +
                                       " && exec \"$0\" \"$@\"",
                                   TILEPEEK_EXPORT};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {dir, {"DISPLAY"}, {}}, 300);
}

// Threads reserve no more than their work needs: at --jobs 64, 400000 KiB
// of address space (a default stack and a malloc arena a thread took 4.8
// GB) is enough for every run, and the files are --jobs 1's.
TEST_F(tools_on_jobs, sixty_four_jobs_fit_a_small_address_space) {
  if (sanitized)
    GTEST_SKIP() << "the sanitizers need an unlimited address space";
  const std::vector<std::string> args = {"sprites", file("random.smc"), "out",
                                         "--scale", "2"};
  const temp_dir single;
  std::vector<std::string> one = args;
  one.insert(one.end(), {"--jobs", "1"});
  ASSERT_EQ(run_in(single.path(), TILEPEEK_EXPORT, one).exit_status, 0);
  const snapshot reference = snapshot_of(single.file("out"));
  std::vector<std::string> many = args;
  many.insert(many.end(), {"--jobs", "64"});
  for (int run = 0; run < 6; ++run) {
    const temp_dir limited;
    const process_result r = run_in_address_space(limited.path(), 400000, many);
    EXPECT_EQ(r.exit_status, 0) << "run " << run << ": " << r.err;
    EXPECT_TRUE(snapshot_of(limited.file("out")) == reference) << run;
  }
}

// Running out of memory is one line in one wording, whatever N and
// wherever it ran out (libpng, zlib, a stream, a thread's work), and
// leaves only whole files: over address spaces from too small to enough, each
// run either writes --jobs 1's files or ends with that line.
TEST_F(tools_on_jobs, running_out_of_memory_is_told_in_one_wording) {
  if (sanitized)
    GTEST_SKIP() << "the sanitizers need an unlimited address space";
  const std::vector<std::string> args = {"sprites", file("random.smc"), "out",
                                         "--scale", "2"};
  const temp_dir single;
  ASSERT_EQ(run_in(single.path(), TILEPEEK_EXPORT, args).exit_status, 0);
  const snapshot reference = snapshot_of(single.file("out"));
  int failures = 0;
  for (const long kib : {16000L, 20000L, 25000L, 30000L, 40000L})
    for (const char *jobs : {"1", "8", "64"}) {
      std::vector<std::string> argv = args;
      argv.insert(argv.end(), {"--jobs", jobs});
      const temp_dir limited;
      const process_result r = run_in_address_space(limited.path(), kib, argv);
      const std::string what =
          std::to_string(kib) + " KiB at --jobs " + std::string(jobs);
      if (r.exit_status == 127)
        continue; // too small for the program's own libraries to load
      if (r.exit_status == 0) {
        EXPECT_TRUE(snapshot_of(limited.file("out")) == reference) << what;
        continue;
      }
      ++failures;
      EXPECT_EQ(r.exit_status, 1) << what;
      EXPECT_EQ(r.err, "tilepeek-export: out of memory\n") << what;
      if (file_exists(limited.file("out")))
        expect_only_whole_files(limited.file("out"), reference, what);
    }
  EXPECT_GT(failures, 0) << "no address space was small enough to fail";
}

// A real full disk (a small tmpfs): which sprite is the first that does
// not fit depends on what the other threads wrote meanwhile, but the one
// line names the lowest-numbered sprite that failed, every sprite before
// it stands whole, and it does not.
TEST_F(tools_on_jobs, a_full_disk_names_the_lowest_sprite_that_failed) {
  const temp_dir run;
  const std::string disk = run.file("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0777), 0);
  if (mount("tilepeek-test", disk.c_str(), "tmpfs", 0, "size=600k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct unmount_at_end {
    std::string path;
    ~unmount_at_end() { umount2(path.c_str(), MNT_DETACH); }
  } const unmount{disk};
  const std::vector<std::string> args = {"sprites", file("random.smc"),
                                         disk + "/out", "--scale", "2"};
  const temp_dir whole;
  std::vector<std::string> to_whole = args;
  to_whole[2] = "out";
  ASSERT_EQ(run_in(whole.path(), TILEPEEK_EXPORT, to_whole).exit_status, 0);
  const snapshot reference = snapshot_of(whole.file("out"));
  const std::regex line("tilepeek-export: cannot write " + disk +
                        "/out/([0-9]{4})\\.png: No space left on device\n");
  for (const char *jobs : {"1", "8", "64", "64", "64"}) {
    std::vector<std::string> argv = args;
    argv.insert(argv.end(), {"--jobs", jobs});
    const process_result r = run_in(run.path(), TILEPEEK_EXPORT, argv);
    std::smatch named;
    EXPECT_EQ(r.exit_status, 1) << jobs;
    ASSERT_TRUE(std::regex_match(r.err, named, line)) << jobs << ": " << r.err;
    const snapshot files = snapshot_of(disk + "/out");
    expect_only_whole_files(disk + "/out", reference, jobs);
    const int failed = std::stoi(named[1]);
    for (int n = 0; n < failed; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.png", n);
      EXPECT_EQ(files.count(name), 1u) << jobs << ": " << name;
    }
    EXPECT_EQ(files.count(named[1].str() + ".png"), 0u) << jobs;
    for (const auto &[name, bytes] : files)
      unlink((disk + "/out/" + name).c_str());
  }
}

} // namespace
