#include "shell/input.h"

#include <allegro.h>
#include <xalleg.h>

namespace tilepeek {

bool input_queue::push(const user_input &input) {
  const unsigned at = pushed_.load(std::memory_order_relaxed);
  if (at - popped_.load(std::memory_order_acquire) == capacity)
    return false;
  inputs_[at % capacity] = input;
  pushed_.store(at + 1, std::memory_order_release);
  return true;
}

bool input_queue::pop(user_input &input) {
  const unsigned at = popped_.load(std::memory_order_relaxed);
  if (pushed_.load(std::memory_order_acquire) == at)
    return false;
  input = inputs_[at % capacity];
  popped_.store(at + 1, std::memory_order_release);
  return true;
}

bool input_queue::waiting() const {
  return pushed_.load(std::memory_order_acquire) !=
         popped_.load(std::memory_order_relaxed);
}

namespace {

input_queue inputs;

// Called for each key about to enter the library's buffer: it goes into
// the queue instead (0 keeps it out of the buffer).
int on_key(int key) {
  // The scancode byte, ASCII ignored; Shift as it is now, when the key
  // comes, not when the loop takes it.
  inputs.push({false, key >> 8, 0, 0, (key_shifts & KB_SHIFT_FLAG) != 0});
  return 0;
}

void on_mouse(int flags) {
  if (flags & MOUSE_FLAG_LEFT_DOWN)
    inputs.push({true, 0, mouse_x, mouse_y});
}

} // namespace

void queue_keys() { keyboard_callback = on_key; }

void queue_clicks() { mouse_callback = on_mouse; }

bool user_input_waiting() { return inputs.waiting(); }

bool next_user_input(user_input &input) { return inputs.pop(input); }

void free_the_pointer() {
  if (gfx_driver == nullptr || gfx_driver->windowed)
    return;
    // Xlib calls from this thread go under the library's lock, as its own do.
    // Its lock macros count on a volatile int, which C++20 deprecates.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-volatile"
#endif
  XLOCK();
  XUngrabPointer(_xwin.display, CurrentTime);
  XFlush(_xwin.display);
  XUNLOCK();
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}

} // namespace tilepeek
