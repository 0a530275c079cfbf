/*
 * Installs Allegro without a system driver, registers its cleanup with atexit, and reports
 * allegro_error if it has text.
 */
#include "draw/graphics.h"

#include <allegro.h>
#include <cerrno>
#include <cstdlib>

namespace tilepeek {

bool start_drawing(std::string &error) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) == 0)
    return true;
  error = std::string("cannot start the graphics library") +
          (allegro_error[0] != '\0' ? std::string(": ") + allegro_error : "");
  return false;
}

} // namespace tilepeek
