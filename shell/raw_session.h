// The raw tile view and the page's palette choice in the viewer: the
// loop asks this before its own keys, drawing and title, so that the
// browser's state stays as it was while the raw view is open.
#pragma once

#include <cstdio>
#include <string>

#include "rom/catalogue.h"
#include "rom/layout.h"
#include "rom/palette_choice.h"
#include "shell/browser.h"
#include "shell/raw_keys.h"

struct BITMAP;

namespace tilepeek {

// What a key did here.
struct raw_key_outcome {
  bool taken = false;          // the browser must not see it
  bool screenshot = false;     // save the screen (after show())
  bool redraw_browser = false; // the page or the inspector is to be drawn
};

class raw_session {
public:
  // `file_palettes`: the palettes of the viewer's palette file, which the
  // raw view's cycle holds after the table's (0 without one).
  explicit raw_session(int file_palettes = 0) : file_palettes_(file_palettes) {}

  // A key before the browser's. On the page, R opens the raw view at the
  // page's first sprite and p, Shift+p cycle the page's palette; in the
  // inspector, R opens it at the sprite inspected (within its block
  // unpacked, for a sprite in a packed block); while open, every key
  // is the raw view's (apply_raw_key), and R or Escape closes it.
  // `layout` is the image's; `entries` the catalogue in use, whose sprite
  // R opens at and whose palette table p cycles through; `rom_file` the
  // image's stream, which x unpacks a block from (none: x notes that
  // there is no image to read).
  raw_key_outcome take_key(const browser_state &browser, int scancode,
                           bool shift, const image_layout &layout,
                           const catalogue &entries, FILE *rom_file = nullptr);

  bool open() const { return open_; }
  // The page's palette choice: each sprite's own, grey or a number.
  palette_choice page_palette() const { return page_palette_; }

  // Draws the raw view when it changed since last drawn, or only its
  // status line when only the tile or word under the pointer at screen
  // pixel (pointer_x, pointer_y) did (-1, -1: no pointer).
  void show(BITMAP *target, FILE *rom_file, const raw_palettes &palettes,
            int pointer_x, int pointer_y);

  // After a reload: the view is drawn again from the new bytes, with O
  // clamped to the new size; a palette number past the new table of
  // `table_size` palettes (and the file's after them, in the raw view)
  // falls back to the first choice of its cycle (existing_palette_choice),
  // on the page and in the raw view alike; the words at an offset stay;
  // the status line's addresses follow the new image's `mapping`.
  // A block shown is unpacked again from the new bytes of `rom_file`, O
  // clamped to its new size; one that no longer unpacks (or with no
  // stream) is left for the image's bytes at its start, with the reason.
  void image_changed(long image_size, int table_size, FILE *rom_file = nullptr,
                     const snes_mapping &mapping = {});

  // The window title: the browser's (format_title), with the page's
  // palette when one is chosen, or "tilepeek: NAME, raw tiles at 0x110200"
  // ("raw colours at" in the colour view; "raw tiles of an empty image"
  // for one of 0 bytes; in a block "raw tiles at +0x0200 of the lz2 block
  // at 0x001234") with ", go to 0xDIGITS" while an offset is typed (", go
  // to $DIGITS" for an address); `note` last.
  std::string title(const std::string &file_name, const browser_state &browser,
                    title_note note) const;

private:
  // R: the view opened at `sprite` (open_raw_view); a sprite in a packed
  // block opens within the block unpacked, at its block_offset, where the
  // block unpacks from the stream (else at its packed bytes, saying why).
  void open_at_sprite(const sprite_entry &sprite, const catalogue &entries,
                      const raw_bounds &bounds, FILE *rom_file);
  // x: the block at O unpacked and shown, or the reason it is not.
  void unpack_at_offset(FILE *rom_file, long image_size);

  int file_palettes_;
  bool open_ = false;
  raw_state raw_;
  unpacked_block block_; // the bytes of the block shown (raw_.view.block)
  palette_choice page_palette_ = palette_choice::as_catalogued();
  bool drawn_ = false; // the screen shows raw_.view
  raw_view_settings shown_;
  std::string shown_note_;
  long hovered_ = -1; // the tile the status line names
};

} // namespace tilepeek
