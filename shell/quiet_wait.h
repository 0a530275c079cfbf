// The loop's one wait: the graphics library's background thread held still
// and the X connection read on the loop's own thread, so that an idle viewer
// sleeps in poll(2) until an X event, a watched file or a finished reload
// wakes it, as a native X client does.
#pragma once

#include <poll.h>
#include <vector>

namespace tilepeek {

// While one stands, the library's background thread (which wakes every
// 1 ms and reads X events every 10 ms) blocks at its next tick, and the loop
// reads X events itself with take_display_events. Its end lets the thread
// run again, which the library's exit needs to join it. Call after
// set_gfx_mode and install_mouse; one at a time.
class quiet_library {
public:
  quiet_library();
  ~quiet_library();
  quiet_library(const quiet_library &) = delete;
  quiet_library &operator=(const quiet_library &) = delete;
};

// The X connection's descriptor, or -1 without a display.
int display_descriptor();

// Handles every X event waiting, read or not yet read: keys, clicks, the
// pointer, the close button, on this thread. A lost connection ends the
// process there (sudden_end.h).
void take_display_events();

// Sends what was drawn and waits until the X server has it: without the
// background thread's sync nothing else sends it.
void show_drawn();

// Sleeps until one of `waits` (with the X connection added) is ready, or
// `timeout_ms` passes (-1: no limit); at once when X events already wait in
// the connection's queue. The revents of `waits` are set; returns whether
// X events wait.
bool wait_for_wake(std::vector<pollfd> &waits, int timeout_ms);

} // namespace tilepeek
