// The viewer's end when its display or its process is taken away: each
// case runs an Xvfb of its own, so that the server can be killed under the
// viewer. Whatever the order, the viewer must end at once: never hang in
// the graphics library's exit handling, never crash.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/viewer_session.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"
#include "tools/demo_image.h"

namespace {

// An Xvfb on a free display, made the test's DISPLAY while it lives.
class private_x_server {
public:
  private_x_server()
      : server_({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                 "1024x768x16", "-nolisten", "tcp"},
                {}) {
    const char *old = std::getenv("DISPLAY");
    if (old != nullptr)
      previous_ = old;
    wait_for([&] { return server_.out().find('\n') != std::string::npos; }, 10);
    const std::string out = server_.out();
    if (out.find('\n') == std::string::npos)
      return;
    display_ = ":" + out.substr(0, out.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
  }
  ~private_x_server() {
    if (previous_.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", previous_.c_str(), 1);
  }
  bool running() const { return !display_.empty(); }
  void kill_server() { kill(server_.pid(), SIGTERM); }

private:
  background_process server_;
  std::string display_, previous_;
};

int count_lines(const std::string &text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class viewer_lifetime : public testing::Test {
protected:
  void SetUp() override {
    rom_ = images_.file("random.smc");
    write_file(rom_, make_random_image(3, demo_image_size));
  }
  temp_dir images_;
  std::string rom_;
};

// The delay before the blow, in ms: at once (the first page being drawn),
// and later, with the viewer waiting for a key.
const int delays_ms[] = {0, 60, 150, 400, 0};

TEST_F(viewer_lifetime, a_lost_display_is_one_line_and_status_1) {
  for (int delay : delays_ms) {
    const temp_dir work;
    private_x_server x;
    ASSERT_TRUE(x.running());
    running_viewer v(rom_, work.path(), {}, {20, 20, 5});
    ASSERT_TRUE(v.has_window()) << v.err();
    usleep(static_cast<useconds_t>(delay) * 1000);
    x.kill_server();
    bool timed_out = false;
    const int status = v.wait_for_exit(timed_out);
    ASSERT_FALSE(timed_out) << "hung after the server went, delay " << delay;
    EXPECT_EQ(status, 1) << v.err();
    EXPECT_EQ(count_lines(v.err()), 1) << v.err();
    EXPECT_EQ(v.err().rfind("tilepeek: ", 0), 0u) << v.err();
    EXPECT_EQ(list_dir(work.path()), std::vector<std::string>{});
  }
}

// As `timeout … xvfb-run` stops a session: the signal, then the server.
TEST_F(viewer_lifetime, a_signal_with_the_server_going_ends_by_the_signal) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGTERM};
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    const temp_dir work;
    private_x_server x;
    ASSERT_TRUE(x.running());
    running_viewer v(rom_, work.path(), {}, {20, 20, 5});
    ASSERT_TRUE(v.has_window()) << v.err();
    usleep(static_cast<useconds_t>(delays_ms[i]) * 1000);
    kill(v.pid(), signals[i]);
    x.kill_server();
    bool timed_out = false;
    const int status = v.wait_for_exit(timed_out);
    ASSERT_FALSE(timed_out) << "hung on signal " << signals[i];
    EXPECT_EQ(status, 128 + signals[i]) << v.err();
    EXPECT_EQ(list_dir(work.path()), std::vector<std::string>{});
  }
}

// A signal alone, the display staying, while a screenshot is being saved.
TEST_F(viewer_lifetime, a_signal_alone_ends_by_it_and_leaves_no_part_file) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const temp_dir work;
    private_x_server x;
    ASSERT_TRUE(x.running());
    running_viewer v(rom_, work.path(), {}, {20, 20, 5});
    ASSERT_TRUE(v.has_window()) << v.err();
    v.press("s");
    kill(v.pid(), signal_number);
    bool timed_out = false;
    const int status = v.wait_for_exit(timed_out);
    ASSERT_FALSE(timed_out) << "hung on signal " << signal_number;
    EXPECT_EQ(status, 128 + signal_number) << v.err();
    // The screenshot is whole under its name, or not there at all.
    for (const std::string &name : list_dir(work.path())) {
      EXPECT_EQ(name, "screen1.bmp") << "a part file was left";
      EXPECT_TRUE(read_bmp(work.file(name)).valid) << name;
    }
  }
}

} // namespace
