// How the viewer ends when its display or its process is taken away: at
// once, never through the graphics library's exit handling, which waits on
// a lock its background thread may hold and so hangs for good.
#pragma once

namespace tilepeek {

// Call before the graphics library starts. Notes the caller's handling of
// the signals the library takes over (SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// the crash signals), and makes a lost X connection write one line,
// "tilepeek: lost the connection to the X server at DISPLAY", and end the
// process with status 1 at once. SIGPIPE is ignored, so that a write to a
// dead server is reported as a lost connection.
void prepare_sudden_end();

// Call right after allegro_init, which installs the library's handlers. Puts
// back the caller's handling of those signals, then ends the viewer by SIGINT,
// SIGTERM or SIGHUP as the tools end: a screenshot's temporary name is
// removed first, and a signal the caller ignored stays ignored.
void take_over_sudden_end();

} // namespace tilepeek
