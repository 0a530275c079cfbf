/*
 * Watches, reads and closes the viewer's window from outside, as a separate X client. Each public
 * function opens its own connection and closes it before returning, and reports a display it
 * cannot open as 0, false or an empty result. Window ids belong to the server and not to a
 * connection, so the id that wait_for_viewer_window returns can be handed to the functions that
 * take one.
 */
#include "tests/support/x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>
#include <unistd.h>

namespace {

// Xlib's default handler ends the process on an error such as a window that vanished between being
// listed and being queried. With this one the failing call just returns its failure. The handler
// is set for the whole process and stays in place.
int ignore_errors(Display *, XErrorEvent *) { return 0; }

// The top-level window named `name`, and whether it is viewable.
Window find_named(Display *display, const char *name, bool &viewable) {
  // Only direct children of the root are searched, so a window that a window manager has put
  // inside a frame is not found. `viewable` is written only on a match; callers set it to false
  // beforehand.
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count))
    return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char *window_name = nullptr;
    if (XFetchName(display, children[i], &window_name) && window_name) {
      // The viewer's title goes on with the file and the page shown.
      const std::size_t length = std::strlen(name);
      // For the name "tilepeek" this accepts "tilepeek" and "tilepeek: rom.smc" but not
      // "tilepeek2".
      if (std::strncmp(window_name, name, length) == 0 &&
          (window_name[length] == '\0' || window_name[length] == ':')) {
        found = children[i];
        XWindowAttributes attributes{};
        viewable = XGetWindowAttributes(display, found, &attributes) &&
                   attributes.map_state == IsViewable;
      }
      XFree(window_name);
    }
  }
  if (children)
    XFree(children);
  return found;
}

} // namespace

// Polls every 20 ms, so 5 seconds means up to 250 tries, plus the time the X calls take. Returns 0
// if the window is not ready by then.
unsigned long wait_for_viewer_window(const char *name, int seconds) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return 0;
  XSetErrorHandler(ignore_errors);
  Window window = 0;
  // The sleep sits in the loop's step so that `continue` goes through it too.
  for (int i = 0; i < seconds * 50 && window == 0; ++i, usleep(20000)) {
    bool viewable = false;
    const Window named = find_named(display, name, viewable);
    if (named == 0)
      continue;
    if (viewable) {
      window = named;
      break;
    }
    // Not viewable: fullscreen. Ready once someone holds the keyboard.
    const int grabbed =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                      GrabModeAsync, CurrentTime);
    if (grabbed == GrabSuccess)
      XUngrabKeyboard(display, CurrentTime);
    else if (grabbed == AlreadyGrabbed)
      window = named;
    // Sends the release now. Left in Xlib's buffer during the sleep, it would keep the keyboard
    // from the viewer, whose own grab would then fail.
    XSync(display, False);
  }
  XCloseDisplay(display);
  return window;
}

// Sends the message a window manager sends for its close button, so the program can shut down by
// itself. True means the request was sent, not that the window has closed.
bool request_window_close(unsigned long window_id) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it selected.
  XSendEvent(display, window_id, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

// A window that no longer exists gives false, because the ignored error makes XGetWindowAttributes
// return 0.
bool window_is_viewable(unsigned long window_id) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return false;
  XSetErrorHandler(ignore_errors);
  XWindowAttributes attributes{};
  const bool viewable = XGetWindowAttributes(display, window_id, &attributes) &&
                        attributes.map_state == IsViewable;
  XCloseDisplay(display);
  return viewable;
}

// On failure `width` and `height` are left untouched.
bool root_size(int &width, int &height) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return false;
  width = DisplayWidth(display, DefaultScreen(display));
  height = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  return true;
}

// Gives 3 bytes a pixel, top row first, from the window's top-left corner. The result is empty if
// the window is missing, not viewable, or smaller than the size asked for, as XGetImage then
// fails.
std::vector<unsigned char> window_rgb(const char *name, int width, int height) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return {};
  XSetErrorHandler(ignore_errors);
  bool viewable = false;
  const Window window = find_named(display, name, viewable);
  XImage *image =
      window == 0 || !viewable
          ? nullptr
          : XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<unsigned char> rgb;
  if (image != nullptr) {
    rgb.reserve(static_cast<std::size_t>(width * height * 3));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // The shifts take the pixel as 0xRRGGBB, so 0x123456 gives 12, 34, 56; a screen with
        // another colour layout would need its own masks.
        const unsigned long p = XGetPixel(image, x, y);
        rgb.insert(rgb.end(), {static_cast<unsigned char>(p >> 16 & 0xFF),
                               static_cast<unsigned char>(p >> 8 & 0xFF),
                               static_cast<unsigned char>(p & 0xFF)});
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return rgb;
}
