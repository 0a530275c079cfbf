// The user's keys and clicks, passed from the library's input handling (on
// whichever thread reads X events) to the loop in the order they were made, and
// the pointer let out of the picture in full-screen modes.
#pragma once

#include <array>
#include <atomic>

namespace tilepeek {

// One key pressed or one left click.
struct user_input {
  bool click = false;
  int scancode = 0;   // a key: the library's KEY_* value (readkey() >> 8)
  int x = 0, y = 0;   // a click: its pixel of the 640x480 screen
  bool shift = false; // a key: Shift held as it was pressed
};

// Inputs from one producer at a time (the library's input handling, which
// runs under its own lock) to one consumer (the loop), first in first out,
// without a lock, so that clicks made while a screen is drawn wait as keys
// do. Holds input_queue::capacity inputs, as many as the library's key
// buffer; one past that is dropped.
class input_queue {
public:
  static constexpr unsigned capacity = 64;
  // Producer only. False, the input dropped, when the queue is full.
  bool push(const user_input &input);
  // Consumer only. False when nothing waits.
  bool pop(user_input &input);
  // Consumer only: whether an input waits.
  bool waiting() const;

private:
  std::array<user_input, capacity> inputs_{};
  // Inputs pushed and popped so far, modulo 2^32; the difference is the
  // number waiting.
  std::atomic<unsigned> pushed_{0}, popped_{0};
};

// From here on, every key the keyboard gives (autorepeat included) goes
// into the queue that next_user_input reads. Call at once after
// install_keyboard: a key pressed before would wait in the library's own
// buffer, which nothing reads.
void queue_keys();

// From here on, every left click goes into the same queue, in order with
// the keys. Call after install_mouse.
void queue_clicks();

// Whether a key or a click waits.
bool user_input_waiting();

// Takes the oldest key or click waiting; false when none waits.
bool next_user_input(user_input &input);

// In a full-screen mode that centres the 640x480 picture in a larger
// screen, the library confines the pointer to the picture, so a click
// aimed at the black margin lands on the nearest edge sprite. This lets
// the pointer go: a click outside the picture then reaches no window of
// the viewer and does nothing. Call after set_gfx_mode; does nothing in a
// windowed mode. Cannot fail.
void free_the_pointer();

} // namespace tilepeek
