#include "files/staged_file.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_files.h"

namespace {

bool stage(staged_file &file, const std::string &dir,
           const std::vector<uint8_t> &bytes, std::string &error) {
  if (!file.open(dir, error))
    return false;
  file.write(bytes.data(), bytes.size());
  return file.close(error);
}

// Nothing shows under any name until the file is published, and then it
// holds exactly what was written; what was there is never replaced.
TEST(staged_file, appears_whole_and_never_replaces_by_itself) {
  const temp_dir dir;
  const std::vector<uint8_t> bytes(200000, 0x5A); // past the 64 KiB buffer
  staged_file file;
  std::string error;
  ASSERT_TRUE(stage(file, dir.path(), bytes, error)) << error;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{})
      << "a staged file has no name (or a hidden temporary one)";
  write_file(dir.file("taken"), {9});
  EXPECT_EQ(file.publish_new(dir.file("taken"), error), publish_result::exists);
  EXPECT_EQ(read_file(dir.file("taken")), std::vector<uint8_t>{9});
  ASSERT_EQ(file.publish_new(dir.file("new"), error), publish_result::published)
      << error;
  EXPECT_EQ(read_file(dir.file("new")), bytes);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"new", "taken"}));
}

// Replacing takes a symlink's place, never writing through it, and
// refuses anything but a regular file or a symlink, naming its kind.
TEST(staged_file, replaces_only_regular_files_and_symlinks) {
  const temp_dir dir;
  write_file(dir.file("target"), {1});
  ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0777), 0);
  std::string error;
  {
    staged_file file;
    ASSERT_TRUE(stage(file, dir.path(), {2, 3}, error)) << error;
    ASSERT_TRUE(file.publish_replacing(dir.file("link"), error)) << error;
  }
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(dir.file("link")), (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(read_file(dir.file("target")), std::vector<uint8_t>{1});
  for (const char *name : {"fifo", "dir"}) {
    staged_file file;
    ASSERT_TRUE(stage(file, dir.path(), {4}, error)) << error;
    EXPECT_FALSE(file.publish_replacing(dir.file(name), error)) << name;
    EXPECT_EQ(error, std::string("it is ") +
                         (name[0] == 'f' ? "a FIFO" : "a directory") +
                         ", and only regular files are replaced");
  }
  ASSERT_EQ(lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A write that fails (here past a file-size limit, as on a full disk)
// comes back from close() with its reason, and leaves nothing behind.
TEST(staged_file, a_failed_write_has_its_reason) {
  const temp_dir dir;
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool staged = false;
  {
    staged_file file;
    staged = stage(file, dir.path(), std::vector<uint8_t>(300000, 1), error);
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(staged);
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
}

// The directory is resolved when the file is opened: a symlink to it that
// is pointed elsewhere before publishing moves nothing, for a new name or
// a replaced one.
TEST(staged_file, stays_in_the_directory_it_was_opened_in) {
  const temp_dir dir;
  ASSERT_EQ(mkdir(dir.file("first").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("second").c_str(), 0777), 0);
  write_file(dir.file("second/old"), {7});
  std::string error;
  staged_file fresh, replacing;
  ASSERT_EQ(symlink("first", dir.file("link").c_str()), 0);
  ASSERT_TRUE(stage(fresh, dir.file("link"), {1}, error)) << error;
  ASSERT_TRUE(stage(replacing, dir.file("link"), {2}, error)) << error;
  ASSERT_EQ(unlink(dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink("second", dir.file("link").c_str()), 0);
  ASSERT_EQ(fresh.publish_new(dir.file("link/new"), error),
            publish_result::published)
      << error;
  ASSERT_TRUE(replacing.publish_replacing(dir.file("link/old"), error))
      << error;
  EXPECT_EQ(list_dir(dir.file("first")),
            (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(read_file(dir.file("first/new")), std::vector<uint8_t>{1});
  EXPECT_EQ(read_file(dir.file("first/old")), std::vector<uint8_t>{2});
  EXPECT_EQ(list_dir(dir.file("second")), std::vector<std::string>{"old"});
  EXPECT_EQ(read_file(dir.file("second/old")), std::vector<uint8_t>{7});
}

} // namespace
