// What the graphics library's X11 driver exports without declaring it in
// its installed headers (its own sources declare these in xwin.h). The
// viewer and the benchmarks rely on them; tests/shell's library_on_x and
// tests/draw's screen_update test pin how they behave.
#pragma once

extern "C" {
// Set while one of the driver's drawing calls runs, so that the calls it
// makes in turn do not each update the window.
extern int _xwin_in_gfx_call;
// Sends an area of the frame buffer to the window, in screen pixels.
void _xwin_update_screen(int x, int y, int w, int h);
// XSync under the library's lock: the server has drawn every request sent.
void _xwin_flush_buffers(void);
}
