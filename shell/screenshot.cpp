#include "shell/screenshot.h"

#include <allegro.h>
#include <climits>
#include <cstdio>
#include <sys/stat.h>

#include "draw/bmp_output.h"
#include "draw/page_layout.h"
#include "files/staged_file.h"

namespace tilepeek {

std::string format_screenshot_name(int counter) {
  char name[32];
  std::snprintf(name, sizeof name, "screen%d.bmp", counter);
  return name;
}

namespace {

bool name_is_taken(const std::string &name) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0; // a dangling symlink counts too
}

} // namespace

bool save_screenshot(BITMAP *source, int &screenshot_counter,
                     std::string &saved_name, std::string &error) {
  // The name the user will be told about if the write fails; the final
  // choice is made atomically by publish_new below.
  while (screenshot_counter < INT_MAX &&
         name_is_taken(format_screenshot_name(screenshot_counter)))
    ++screenshot_counter;
  std::string name = format_screenshot_name(screenshot_counter);

  BITMAP *visible =
      create_sub_bitmap(source, 0, 0, screen_width, screen_height);
  if (visible == nullptr) {
    error = name + ": cannot make a bitmap of the screen";
    return false;
  }
  staged_file file;
  std::string reason;
  bool saved = file.open(".", reason) && write_bmp(file, visible, reason);
  destroy_bitmap(visible);

  while (saved) {
    name = format_screenshot_name(screenshot_counter);
    const publish_result result = file.publish_new(name, reason);
    if (result == publish_result::published)
      break;
    if (result == publish_result::failed || screenshot_counter == INT_MAX)
      saved = false;
    else
      ++screenshot_counter; // taken since we looked: try the next name
  }
  if (!saved) {
    // The number stays: the next save that succeeds takes it.
    error = name + ": " + (reason.empty() ? "no free name left" : reason);
    return false;
  }
  if (screenshot_counter < INT_MAX)
    ++screenshot_counter;
  saved_name = name;
  return true;
}

} // namespace tilepeek
