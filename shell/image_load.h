// The image as the viewer reads it, with its catalogue and patches, at
// start-up and on every reload; a reload on a thread of its own, so that
// the loop keeps taking keys while a large catalogue is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "rom/catalogue.h"
#include "rom/layout.h"
#include "shell/viewer_options.h"

namespace tilepeek {

// What a load read: the open stream and how it reads the image, the
// patched bytes it reads (none without --patch) and the catalogue.
struct loaded_image {
  FILE *file = nullptr;
  image_layout layout;
  std::vector<uint8_t> bytes; // moved along with the stream that reads them
  catalogue entries = builtin_catalogue();
};

// Why a load failed: the image (with its errno), or a catalogue or patch
// (with one line naming the file).
struct load_failure {
  int image_errno = 0; // not 0: the image could not be opened or read
  std::string line;
};

// The catalogue of `options`, then the image at `path` as --header says,
// patched in memory when --patch is given. Returns false, with nothing
// left open, and `failure` set. Touches nothing but its arguments, so
// it runs on any thread.
bool load_image(const viewer_options &options, const std::string &path,
                loaded_image &loaded, load_failure &failure);

// A load's outcome, as background_load hands it back.
struct load_outcome {
  bool loaded = false;
  loaded_image image; // when loaded
  load_failure failure;
};

// One load_image at a time on a thread of its own. The loop starts it and
// looks, between keys, whether it has ended, or sleeps until
// finished_descriptor() is readable; nothing it shows changes until it
// takes the outcome.
class background_load {
public:
  background_load();
  background_load(const background_load &) = delete;
  background_load &operator=(const background_load &) = delete;
  // Waits for a load still running, and closes the stream it opened.
  ~background_load();

  // Starts loading `path` with `options` (which must outlive the load).
  // Only when none is running.
  void start(const viewer_options &options, const std::string &path);
  bool running() const { return result_.valid(); }
  // Once the load started has ended: its outcome into `outcome`, and true.
  // False, without waiting, while it runs or when none was started.
  bool take(load_outcome &outcome);
  // Readable from the moment a load has ended until its outcome is taken;
  // -1 when the system gave no descriptor (take() still works).
  int finished_descriptor() const { return finished_; }

private:
  std::future<load_outcome> result_;
  int finished_ = -1; // an eventfd the load's thread counts up as it ends
};

} // namespace tilepeek
