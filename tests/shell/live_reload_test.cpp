#include "shell/live_reload.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

struct steps_case {
  const char *path;
  std::vector<std::vector<std::string>> steps; // folder, name
};

// clang-format off
const steps_case steps_cases[] = {
    {"w.smc",          {{".", "w.smc"}}},
    {"./w.smc",        {{".", "w.smc"}}},
    {"d/w.smc",        {{".", "d"}, {"d", "w.smc"}}},
    {"a//b/./w.smc",   {{".", "a"}, {"a", "b"}, {"a/b", "w.smc"}}},
    {"../roms/w.smc",  {{".", ".."}, {"..", "roms"}, {"../roms", "w.smc"}}},
    {"/w.smc",         {{"/", "w.smc"}}},
    {"/home/u/w.smc",  {{"/", "home"}, {"/home", "u"}, {"/home/u", "w.smc"}}},
};
// clang-format on

TEST(path_steps, runs_from_the_first_folder_down_to_the_name) {
  for (const steps_case &c : steps_cases) {
    std::vector<std::vector<std::string>> got;
    for (const path_step &step : path_steps(c.path))
      got.push_back({step.folder, step.name});
    EXPECT_EQ(got, c.steps) << c.path;
  }
}

// A watch on "d/w.smc" from a fresh working directory, as the viewer
// starts on it; `look` reads the changes as the loop does and says whether
// a reopen is due once the quiet time has passed.
class watched_path : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir("d", 0755), 0);
    write_file("d/w.smc", {1});
    std::string error;
    ASSERT_TRUE(watch_.start("d/w.smc", error)) << error;
  }
  bool look() {
    watching_->read_changes(schedule_, now_);
    now_ += 1000;
    const bool due = schedule_.due(now_);
    schedule_.done();
    return due;
  }
  // The viewer reopened the file at the path.
  void reopened() { watching_->rewatch_file(); }

  temp_dir dir_;
  working_dir in_{dir_.path()};
  image_watch watch_;
  image_watch *watching_ = &watch_;
  reload_schedule schedule_;
  long now_ = 0;
};

TEST_F(watched_path, a_folder_removed_and_made_again) {
  EXPECT_EQ(std::system("rm -rf d"), 0);
  EXPECT_TRUE(look()) << "gone: the reopen finds no file";
  ASSERT_EQ(mkdir("d", 0755), 0);
  look();
  write_file("d/w.smc", {2});
  EXPECT_TRUE(look()) << "the path is back";
  reopened();
  write_file("d/w.smc", {3});
  EXPECT_TRUE(look()) << "and still followed";
}

TEST_F(watched_path, a_folder_moved_away_and_another_made) {
  ASSERT_EQ(rename("d", "d.old"), 0);
  EXPECT_TRUE(look()) << "gone: the reopen finds no file";
  write_file("d.old/w.smc", {2});
  EXPECT_FALSE(look()) << "the moved folder is no longer the path";
  ASSERT_EQ(mkdir("d", 0755), 0);
  look();
  write_file("d/w.smc", {3});
  EXPECT_TRUE(look()) << "the path is back";
  reopened();
  write_file("d.old/w.smc", {4});
  EXPECT_FALSE(look());
}

TEST_F(watched_path, a_folder_moved_back_brings_the_same_file_back) {
  ASSERT_EQ(rename("d", "d.old"), 0);
  EXPECT_TRUE(look());
  ASSERT_EQ(rename("d.old", "d"), 0);
  EXPECT_TRUE(look()) << "the path names a file again, if the same one";
}

TEST_F(watched_path, a_folder_above_moved_away) {
  // The image two folders down: moving the upper one moves the path's.
  ASSERT_EQ(mkdir("top", 0755), 0);
  ASSERT_EQ(rename("d", "top/d"), 0);
  image_watch deeper;
  std::string error;
  ASSERT_TRUE(deeper.start("top/d/w.smc", error)) << error;
  ASSERT_EQ(rename("top", "elsewhere"), 0);
  reload_schedule schedule;
  deeper.read_changes(schedule, 0);
  EXPECT_TRUE(schedule.due(1000));
  schedule.done();
  write_file("elsewhere/d/w.smc", {2});
  deeper.read_changes(schedule, 1000);
  EXPECT_FALSE(schedule.pending()) << "elsewhere is not the path";
  ASSERT_EQ(mkdir("top", 0755), 0);
  ASSERT_EQ(mkdir("top/d", 0755), 0);
  write_file("top/d/w.smc", {3});
  deeper.read_changes(schedule, 2000);
  EXPECT_TRUE(schedule.due(3000));
}

// A tmpfs mounted over the folder, and taken away: in a mount namespace
// of a child's own, so that nothing outside it sees the mount.
TEST_F(watched_path, a_folder_covered_by_a_mount_and_uncovered) {
  const pid_t pid = fork();
  if (pid == 0) {
    const bool alone =
        unshare(CLONE_NEWNS) == 0 ||
        (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0); // unprivileged
    if (!alone || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      _exit(77);
    // Watched from inside the namespace, as a viewer started there is.
    image_watch inside;
    std::string error;
    if (!inside.start("d/w.smc", error))
      _exit(4);
    watching_ = &inside;
    if (mount("tmpfs", "d", "tmpfs", 0, nullptr) != 0)
      _exit(78);
    if (!look())
      _exit(1); // covered: the path names no file
    write_file("d/w.smc", {2});
    if (!look())
      _exit(2); // a file at the path on the tmpfs
    reopened();
    if (umount("d") != 0)
      _exit(79);
    _exit(look() ? 0 : 3); // uncovered: the first file again
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 77)
    GTEST_SKIP() << "no mount namespace here (" << WEXITSTATUS(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
