#include "shell/quiet_wait.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include "draw/x11_library.h"

namespace tilepeek {

// Xlib calls from this thread go under the library's lock, as its own do.
// Its lock macros count on a volatile int, which C++20 deprecates.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-volatile"
#endif

quiet_library::quiet_library() { _unix_bg_man->disable_interrupts(); }

quiet_library::~quiet_library() { _unix_bg_man->enable_interrupts(); }

int display_descriptor() {
  return _xwin.display != nullptr ? ConnectionNumber(_xwin.display) : -1;
}

namespace {

// Events waiting on this side of the connection, after reading what has
// come without blocking. Xlib's own queue is not all: a flush (XCB writes
// and reads at once) may have read events into XCB's buffer, which leaves
// nothing on the socket for poll to see. Under the library's lock.
int events_here() {
  return _xwin.display != nullptr
             ? XEventsQueued(_xwin.display, QueuedAfterReading)
             : 0;
}

} // namespace

void take_display_events() {
  // The library reads at most 50 events a call; the rest stay queued.
  int queued = 0;
  do {
    _xwin_handle_input();
    XLOCK();
    queued = events_here();
    XUNLOCK();
  } while (queued > 0);
}

void show_drawn() { _xwin_flush_buffers(); }

bool wait_for_wake(std::vector<pollfd> &waits, int timeout_ms) {
  // Events another Xlib call (a flush, a sync) read in leave nothing on
  // the socket for poll to see.
  XLOCK();
  if (_xwin.display != nullptr)
    XFlush(_xwin.display);
  const bool queued = events_here() > 0;
  XUNLOCK();
  waits.push_back({display_descriptor(), POLLIN, 0});
  const int ready = poll(waits.data(), waits.size(), queued ? 0 : timeout_ms);
  const bool readable = waits.back().revents != 0;
  waits.pop_back();
  if (ready < 0)
    for (pollfd &wait : waits)
      wait.revents = 0; // a signal that was handled: look again
  return queued || (ready > 0 && readable);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace tilepeek
