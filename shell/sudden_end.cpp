#include "shell/sudden_end.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "files/staged_file.h"

namespace tilepeek {

namespace {

// The library catches these and calls allegro_exit from its handler.
constexpr int taken_signals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                                 SIGFPE, SIGILL,  SIGSEGV, SIGBUS};
struct sigaction callers_handling[std::size(taken_signals)];

void write_text(const char *text) {
  if (text != nullptr && write(STDERR_FILENO, text, std::strlen(text)) < 0)
    return; // nothing more to do about a lost standard error
}

// A stop signal sent just before the server went (as `timeout … xvfb-run`
// stops a session) still ends the viewer by that signal. This thread may
// block it (the library's background thread blocks all), so take it here if it
// waits; then give a handler that another thread already runs 20 ms to end
// the process.
void yield_to_a_stop_signal() {
  sigset_t stops, pending;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stops, s);
  if (sigpending(&pending) == 0)
    for (int s : {SIGINT, SIGTERM, SIGHUP})
      if (sigismember(&pending, s))
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr); // delivered here
  const timespec pause{0, 20'000'000};
  nanosleep(&pause, nullptr);
}

// Xlib's own handler calls exit(), whose handlers deadlock against the
// library's background thread. Only signal calls, write(2) and _exit(2) here:
// the other thread may hold any lock.
int on_lost_display(Display *display) {
  yield_to_a_stop_signal();
  take_back_staged_names(); // a screenshot's temporary name, if it has one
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

} // namespace tilepeek
