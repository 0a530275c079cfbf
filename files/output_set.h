// Several outputs that appear together or not at all: each is written in
// full, staged beside its name, before any takes its name; then the names
// are given, and taken back (a replaced file put back) if a later one
// fails, if the set is dropped unfinished, or on SIGINT, SIGTERM or
// SIGHUP, until the set is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/staged_file.h"

namespace tilepeek {

// Opens `file` to be written as `path`, in the directory it will be
// published in; false with `error` set to the reason.
using output_opener = std::function<bool(
    staged_file &file, const std::string &path, std::string &error)>;

// Gives the closed `file` the name `path`; false with `error` set to a
// message that names `path`.
using output_publisher = std::function<bool(
    staged_file &file, const std::string &path, std::string &error)>;

class output_set {
public:
  // `open` stages each file (default: staged_file::open_beside).
  explicit output_set(output_opener open = {});
  output_set(const output_set &) = delete;
  output_set &operator=(const output_set &) = delete;
  // Takes the names back unless complete() was called.
  ~output_set();

  // Stages `bytes` for `path` (opened by the opener, written, closed).
  // Returns false with `error` set to the reason; nothing is published.
  bool stage(const std::string &path, const std::vector<uint8_t> &bytes,
             std::string &error);

  // Gives every staged file its name through `publish`, those whose name
  // is free first and replacements last. A file about to be replaced is
  // first linked aside as ".tilepeek-PID-old-N" in its directory, so that
  // it can be put back. Until complete(), a signal
  // (install_staged_file_cleanup) or take_back() removes the new names and
  // puts the replaced files back. If `publish` fails, or keeping a file
  // aside fails ("cannot write PATH: cannot keep the file it replaces
  // aside: reason"), that is done at once and false comes back with
  // `error` set to the message, which names the file. An exception from
  // `publish` (std::bad_alloc) takes the names back too and goes on.
  bool publish_all(const output_publisher &publish, std::string &error);

  // Removes the names publish_all gave and puts back what they replaced.
  void take_back();

  // The set is complete: the files kept aside are removed and the names
  // stay, whatever happens next.
  void complete();

  std::size_t size() const { return outputs_.size(); }

private:
  struct output {
    std::string path;
    staged_file file;
    bool published = false;
    std::string aside; // the replaced file's name meanwhile, or ""
    int slot = -1;     // its record for the signal handler
  };
  bool keep_aside(output &o, std::string &error);
  output_opener open_;
  std::vector<std::unique_ptr<output>> outputs_; // in the order staged
  std::vector<output *> published_;              // in the order given
};

} // namespace tilepeek
