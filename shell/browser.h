// The browser's state and what a key or a click does to it: the page of
// 40 sprites, or the inspector for one sprite. Pure, so it is tested
// without a display; the loop in main.cpp draws what the state says.
#pragma once

#include <string>

#include "shell/keys.h"

namespace tilepeek {

struct browser_state {
  int page_start = 0; // first sprite of the page, 0..1104
  int inspected = -1; // sprite in the inspector (0..1143), or -1: the page
  typed_number typed; // digits typed on the page
  bool quit = false;  // Escape on the page
  int count = catalogue_size; // sprites in the catalogue shown
};

// What the loop must do besides drawing the state.
enum class browser_request { none, screenshot };

// Applies the key `scancode`. On the page: Escape quits, S asks for a
// screenshot, digits, Backspace and Return work the typed number, and the
// paging keys move page_start. In the inspector: Left and Right show the
// sprite before or after (clamped to 0..1143), S asks for a screenshot,
// and Escape or Return goes back to the page that holds the sprite shown.
// Every other key changes nothing.
browser_request apply_key(browser_state &state, int scancode);

// Applies a left click at screen pixel (x, y): on the page, a click in a
// sprite's 64x110 cell opens the inspector for it (the typed digits are
// dropped); in the inspector, any click goes back as Escape does.
void apply_click(browser_state &state, int x, int y);

// What the title adds after what is shown.
enum class title_note {
  none,
  reloaded, // " (reloaded)": the image was just read again
  gone,     // " (gone: showing the last image)": no file at the path now
};

// What `note` adds at the end of a title: "", " (reloaded)" or
// " (gone: showing the last image)".
std::string title_note_text(title_note note);

// What every window title starts with: "tilepeek: NAME", `file_name`
// shown through printable.
std::string title_prefix(const std::string &file_name);

// The window title: "tilepeek: NAME, sprites 40-79" on the page (the
// numbers it shows: "sprites 0-6" for a catalogue of 7), with
// ", go to DIGITS" while a number is typed, or "tilepeek: NAME, sprite 18"
// in the inspector; then `note`. `file_name` is shown through printable.
std::string format_title(const std::string &file_name,
                         const browser_state &state, title_note note);

} // namespace tilepeek
