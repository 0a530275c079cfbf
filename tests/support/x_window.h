// What a window manager or a user would see of the viewer's window, for
// tests under Xvfb, which has no window manager.
#pragma once

#include <vector>

// The viewer's window on $DISPLAY once it takes keys: a viewable window
// named `name` (or "`name`: …"), or, for the library's fullscreen mode (which
// maps an unnamed window over the root and grabs the keyboard), the named
// window once the keyboard is grabbed. Waits up to `seconds`; returns 0 if
// none.
unsigned long wait_for_viewer_window(const char *name, int seconds);

// Asks the window `window_id` on $DISPLAY to close, as its close button
// would: a WM_DELETE_WINDOW client message. Returns false if the display
// cannot be opened.
bool request_window_close(unsigned long window_id);

// Whether the window `window_id` on $DISPLAY is mapped and viewable: the
// viewer's window is, but for the library's fullscreen mode.
bool window_is_viewable(unsigned long window_id);

// The size of $DISPLAY's root window, or false.
bool root_size(int &width, int &height);

// The picture in the top-level window named `name` on $DISPLAY, `width` x
// `height` from its top-left corner, as 8-bit RGB bytes, row-major; no
// bytes when there is no such window or it cannot be read.
std::vector<unsigned char> window_rgb(const char *name, int width, int height);
