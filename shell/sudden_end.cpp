#include "shell/sudden_end.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "files/staged_file.h"

namespace {

// The library catches these and calls allegro_exit from its handler.
constexpr int taken_signals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                                 SIGFPE, SIGILL,  SIGSEGV, SIGBUS};
struct sigaction callers_handling[std::size(taken_signals)];

void write_text(const char *text) {
  if (text != nullptr && write(STDERR_FILENO, text, std::strlen(text)) < 0)
    return; // nothing more to do about a lost standard error
}

// Xlib's own handler calls exit(), whose handlers deadlock against the
// library's input thread. Only write(2) and _exit(2) here: the other
// thread may hold any lock.
int on_lost_display(Display *display) {
  write_text("tilepeek: lost the connection to the X server at ");
  write_text(display != nullptr ? DisplayString(display) : "?");
  write_text("\n");
  _exit(1);
}

} // namespace

void prepare_sudden_end() {
  for (std::size_t i = 0; i < std::size(taken_signals); ++i)
    sigaction(taken_signals[i], nullptr, &callers_handling[i]);
  std::signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(on_lost_display);
}

void take_over_sudden_end() {
  for (std::size_t i = 0; i < std::size(taken_signals); ++i)
    sigaction(taken_signals[i], &callers_handling[i], nullptr);
  install_staged_file_cleanup();
}
