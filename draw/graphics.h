// Starting the graphics library for a program that draws into memory
// bitmaps only (its font, its BMP writer), without a display or keyboard.
#pragma once

#include <string>

namespace tilepeek {

// Installs the library with no system driver, once per process; it is
// removed at exit. Returns false with `error` set to the reason
// ("cannot start the graphics library: ...") when it cannot start.
bool start_drawing(std::string &error);

} // namespace tilepeek
