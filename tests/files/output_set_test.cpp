#include "files/output_set.h"

#include <csignal>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Names new files, and replaces existing ones.
bool publish_any(staged_file &file, const std::string &path,
                 std::string &error) {
  return file.name_taken(path)
             ? file.publish_replacing(path, error)
             : file.publish_new(path, error) == publish_result::published;
}

// A directory with two files to be replaced, and a set of four outputs
// for it: two new names, then the two replacements.
class output_set_test : public testing::Test {
protected:
  void SetUp() override {
    write_file(dir_.file("old1"), {1});
    write_file(dir_.file("old2"), {2});
  }
  void stage_all(output_set &outputs) {
    std::string error;
    for (const char *name : {"old1", "new1", "old2", "new2"})
      ASSERT_TRUE(outputs.stage(dir_.file(name), {7, 7}, error)) << error;
  }
  // Only the two files as they were, and no temporary beside them.
  void expect_as_before() const {
    EXPECT_EQ(list_dir(dir_.path()),
              (std::vector<std::string>{"old1", "old2"}));
    EXPECT_EQ(read_file(dir_.file("old1")), std::vector<uint8_t>{1});
    EXPECT_EQ(read_file(dir_.file("old2")), std::vector<uint8_t>{2});
  }
  temp_dir dir_;
};

TEST_F(output_set_test, a_complete_set_keeps_every_name_and_no_aside) {
  {
    output_set outputs;
    stage_all(outputs);
    std::string error;
    ASSERT_TRUE(outputs.publish_all(publish_any, error)) << error;
    outputs.complete();
  }
  EXPECT_EQ(list_dir(dir_.path()),
            (std::vector<std::string>{"new1", "new2", "old1", "old2"}));
  for (const char *name : {"new1", "new2", "old1", "old2"})
    EXPECT_EQ(read_file(dir_.file(name)), (std::vector<uint8_t>{7, 7}));
}

// The second replacement fails after the first has replaced its file,
// by its result or by an exception: the new names go, and the replaced
// file is back.
TEST_F(output_set_test, a_failure_after_a_replacement_puts_the_old_file_back) {
  for (const bool throws : {false, true}) {
    output_set outputs;
    stage_all(outputs);
    int published = 0;
    const output_publisher fail_fourth =
        [&](staged_file &file, const std::string &path, std::string &error) {
          if (++published < 4)
            return publish_any(file, path, error);
          if (throws)
            throw std::bad_alloc();
          error = "cannot write " + path + ": the disk went away";
          return false;
        };
    std::string error;
    if (throws) {
      EXPECT_THROW(outputs.publish_all(fail_fourth, error), std::bad_alloc);
    } else {
      EXPECT_FALSE(outputs.publish_all(fail_fourth, error));
      EXPECT_EQ(error,
                "cannot write " + dir_.file("old2") + ": the disk went away");
    }
    expect_as_before();
  }
}

// Published, then dropped or taken back before complete(): as before.
TEST_F(output_set_test, an_unfinished_set_is_taken_back) {
  {
    output_set outputs;
    stage_all(outputs);
    std::string error;
    ASSERT_TRUE(outputs.publish_all(publish_any, error)) << error;
    EXPECT_EQ(read_file(dir_.file("old1")), (std::vector<uint8_t>{7, 7}));
  }
  expect_as_before();
  output_set outputs;
  stage_all(outputs);
  std::string error;
  ASSERT_TRUE(outputs.publish_all(publish_any, error)) << error;
  outputs.take_back();
  expect_as_before();
}

// SIGTERM at each step of naming the set: the process dies by it, and the
// directory is as it was, whichever names were given.
TEST_F(output_set_test, a_signal_while_naming_takes_every_name_back) {
  for (int at = 1; at <= 4; ++at) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_staged_file_cleanup();
      output_set outputs;
      std::string error;
      for (const char *name : {"old1", "new1", "old2", "new2"})
        if (!outputs.stage(dir_.file(name), {7, 7}, error))
          _exit(3);
      int published = 0;
      outputs.publish_all(
          [&](staged_file &file, const std::string &path, std::string &why) {
            const bool named = publish_any(file, path, why);
            if (++published == at)
              raise(SIGTERM); // held off until this step is recorded
            return named;
          },
          error);
      _exit(4); // the signal should have ended it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "at " << at << ": status " << status;
    expect_as_before();
  }
}

} // namespace
