// The image as the viewer reads it, with its catalogue and patches, at
// start-up and on every reload; a reload on a thread of its own, so that
// the loop keeps taking keys while a large catalogue is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "edit/image_source.h"
#include "shell/viewer_options.h"

namespace tilepeek {

// The image `path` names with --patch and --header as `options` give
// them, described by --catalogue's file: the one loader's load_image
// (edit/image_source.h), at start-up and on a reload. Returns false, with
// nothing left open, and `failure` set ("out of memory" too). Touches
// nothing but its arguments, so it runs on any thread.
bool load_image(const viewer_options &options, const std::string &path,
                image_in_use &loaded, load_failure &failure);

// A load's outcome, as background_load hands it back.
struct load_outcome {
  bool loaded = false;
  image_in_use image; // when loaded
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
  // Waits for a load still running; the image it read goes with it.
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
