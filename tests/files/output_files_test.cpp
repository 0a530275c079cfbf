/*
 * Tests the functions that judge, compare, create and remove output names, against real files in a
 * temporary directory. The fixture fills that directory with a regular file, hard and symbolic
 * links, a directory and a FIFO, and most tests run a table of these names through one function.
 * Looking at an output also resolves its directory, and that resolution is shared by later calls
 * until close_output_directories() drops it. The last test depends on this order: look first,
 * redirect the symlink, then stage, publish and remove.
 */
#include "files/output_files.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/staged_file.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// stat follows symlinks, so a link gives the identity of its target. ASSERT_EQ can't be used in a
// function that returns a value, so a failed stat is recorded and the zeroed device and inode are
// returned.
file_identity identity_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

// A directory holding one of each kind of name an output may meet; the
// directories resolved are closed after each test, as a tool closes them.
class output_files_test : public testing::Test {
protected:
  // Symlink targets are relative and so resolve from the directory that holds the link, wherever
  // the test runs. rom_link is a hard link: the same inode as rom.smc, with nothing in the name to
  // show it.
  void SetUp() override {
    write_file(dir_.file("rom.smc"), {1, 2, 3});
    write_file(dir_.file("old.png"), {4, 5, 6});
    ASSERT_EQ(link(dir_.file("rom.smc").c_str(), dir_.file("rom_link").c_str()),
              0);
    ASSERT_EQ(symlink("rom.smc", dir_.file("to_rom").c_str()), 0);
    ASSERT_EQ(symlink("old.png", dir_.file("to_old").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir_.file("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0777), 0);
    ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0666), 0);
  }
  // Runs before dir_ is destroyed, so no resolved directory is carried into the next test.
  void TearDown() override { close_output_directories(); }
  temp_dir dir_;
};

TEST_F(output_files_test, each_kind_of_name_is_judged_with_its_reason) {
  // Inputs are known by device and inode, not by name, which is why rom_link and to_rom are
  // refused along with rom.smc.
  const std::vector<file_identity> inputs = {identity_of(dir_.file("rom.smc"))};
  struct row {
    const char *name;
    output_name expected;
    const char *reason; // for refused and no_directory
  };
  // A symlink counts as taken even when its target is missing, for the name itself exists. A
  // missing parent gives no_directory, but a parent that is a regular file is refused.
  const row rows[] = {
      {"new.png", output_name::free, ""},
      {"old.png", output_name::taken, ""},
      {"to_old", output_name::taken, ""},
      {"dangling", output_name::taken, ""},
      {"rom.smc", output_name::refused,
       "it is one of the inputs; choose another name"},
      {"rom_link", output_name::refused,
       "it is one of the inputs; choose another name"},
      {"to_rom", output_name::refused,
       "it is one of the inputs; choose another name"},
      {"sub", output_name::refused, "it is a directory"},
      {"fifo", output_name::refused,
       "it is a FIFO, and only regular files are replaced"},
      {"missing/x.png", output_name::no_directory, "No such file or directory"},
      {"old.png/x.png", output_name::refused, "Not a directory"},
  };
  for (const row &r : rows) {
    // Fresh for each row, so the free and taken rows also show that no message is written for
    // them.
    std::string error;
    EXPECT_EQ(examine_output(dir_.file(r.name), inputs, error), r.expected)
        << r.name;
    EXPECT_EQ(error, r.reason) << r.name;
  }
}

TEST_F(output_files_test, only_a_regular_file_with_exactly_the_bytes_is_same) {
  write_file(dir_.file("longer.png"), {4, 5, 6, 7});
  struct row {
    const char *name;
    held_output expected;
  };
  // to_old is other although its target holds exactly these bytes: the link itself is judged. A
  // missing parent also gives other, and absent is left for a free name in an existing directory.
  // Nothing writes to the FIFO, so a look that blocked on opening it would hang here.
  const row rows[] = {
      {"old.png", held_output::same},     {"new.png", held_output::absent},
      {"longer.png", held_output::other}, {"to_old", held_output::other},
      {"dangling", held_output::other},   {"fifo", held_output::other},
      {"sub", held_output::other},        {"missing/x.png", held_output::other},
  };
  for (const row &r : rows)
    EXPECT_EQ(look_at_output(dir_.file(r.name), {4, 5, 6}), r.expected)
        << r.name;
  // The same length with the last byte changed, then one byte fewer than the file holds: neither
  // may pass as same.
  EXPECT_EQ(look_at_output(dir_.file("old.png"), {4, 5, 7}),
            held_output::other);
  EXPECT_EQ(look_at_output(dir_.file("old.png"), {4, 5}), held_output::other);
}

TEST_F(output_files_test, one_file_by_any_of_its_names) {
  // Lets the relative names below resolve in the fixture's directory, so that they can be compared
  // with absolute ones.
  const working_dir here(dir_.path());
  EXPECT_TRUE(same_file_name("old.png", "./old.png"));
  EXPECT_TRUE(same_file_name("rom.smc", dir_.file("rom_link")));
  EXPECT_TRUE(same_file_name("to_rom", "rom.smc"));
  // There is no file or directory to identify here, so equal spelling has to be enough.
  EXPECT_TRUE(same_file_name("missing/a", "missing/a"));
  EXPECT_FALSE(same_file_name("old.png", "rom.smc"));
  EXPECT_FALSE(same_file_name("new1.png", "new2.png"));
  EXPECT_FALSE(same_file_name("missing/a", "missing/b"));
}

TEST_F(output_files_test, an_output_directory_is_made_or_its_obstacle_named) {
  // A link to itself, which can't be resolved to anything.
  ASSERT_EQ(symlink("loop", dir_.file("loop").c_str()), 0);
  std::string error;
  EXPECT_TRUE(prepare_output_directory(dir_.file("made"), error)) << error;
  struct stat st {};
  EXPECT_TRUE(stat(dir_.file("made").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_TRUE(prepare_output_directory(dir_.file("sub"), error)) << error;
  struct row {
    const char *name, *message;
  };
  // D stands for the temporary directory, whose path is known only at run time. Only the last part
  // of a path is created, so missing/made fails.
  const row rows[] = {
      {"old.png", "cannot write to D/old.png: a regular file is in the way"},
      {"dangling", "cannot write to D/dangling: it is a dangling symlink"},
      {"loop", "cannot write to D/loop: it is a symlink loop"},
      {"missing/made",
       "cannot create D/missing/made: No such file or directory"},
  };
  for (const row &r : rows) {
    std::string message = r.message;
    // Replaces the first capital D, so no row may have one earlier in its text. A row without any
    // would make replace throw std::out_of_range.
    message.replace(message.find('D'), 1, dir_.path());
    EXPECT_FALSE(prepare_output_directory(dir_.file(r.name), error)) << r.name;
    EXPECT_EQ(error, message);
  }
}

// The directory is resolved by the first look at an output: a symlink to it
// pointed elsewhere afterwards moves neither the staged file nor its name.
TEST_F(output_files_test, an_output_stays_in_the_directory_first_resolved) {
  ASSERT_EQ(mkdir(dir_.file("a").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir_.file("b").c_str(), 0777), 0);
  ASSERT_EQ(symlink("a", dir_.file("d").c_str()), 0);
  const std::string out = dir_.file("d/out.png");
  std::string error;
  // This look ties d to directory a. It has to come before the symlink is changed, or the output
  // would belong in b.
  ASSERT_EQ(examine_output(out, {}, error), output_name::free) << error;
  ASSERT_EQ(unlink(dir_.file("d").c_str()), 0);
  ASSERT_EQ(symlink("b", dir_.file("d").c_str()), 0);
  staged_file file;
  ASSERT_TRUE(stage_output(file, out, error)) << error;
  file.write("x", 1);
  ASSERT_TRUE(file.close(error)) << error;
  ASSERT_EQ(file.publish_new(out, error), publish_result::published) << error;
  // Exactly one name in a also shows that no temporary was left beside the published file.
  EXPECT_EQ(list_dir(dir_.file("a")), std::vector<std::string>{"out.png"});
  EXPECT_TRUE(list_dir(dir_.file("b")).empty());
  EXPECT_TRUE(output_name_taken(out));
  // d now points to b, yet the removal must still reach the file in a.
  remove_output(out);
  EXPECT_FALSE(output_name_taken(out));
  EXPECT_TRUE(list_dir(dir_.file("a")).empty());
}

} // namespace
