// Screenshots: screen1.bmp, screen2.bmp, ... in the current directory.
#pragma once

#include <string>

struct BITMAP;

namespace tilepeek {

// "screen%d.bmp" for `counter`, built in full for any int.
std::string format_screenshot_name(int counter);

// Saves the visible 640x480 area of `source` (the library's screen) as a
// 24-bit BMP named for `screenshot_counter` in the current directory. A
// name that already exists (a file, a symlink, anything) is skipped, never
// replaced or written through, and the file appears under its name only
// once complete. On success the counter is one past the name used; a
// failure uses up no number, so the counter is then the first free number
// it tried. Returns true with `saved_name` set, or false with `error` set
// to "NAME: reason"; no partial file is left.
bool save_screenshot(BITMAP *source, int &screenshot_counter,
                     std::string &saved_name, std::string &error);

} // namespace tilepeek
