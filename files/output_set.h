// Several outputs that appear together or not at all: each is written in
// full, staged beside its name, before any takes its name; new names are
// given first and taken back if a later one fails.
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

class output_set {
public:
  // `open` stages each file (default: staged_file::open_beside).
  explicit output_set(output_opener open = {});

  // Stages `bytes` for `path` (opened by the opener, written, closed).
  // Returns false with `error` set to the reason; nothing is published.
  bool stage(const std::string &path, const std::vector<uint8_t> &bytes,
             std::string &error);

  // Gives every staged file its name through `publish` (which names the
  // file, or throws), those whose name is free first and replacements
  // last, since a replaced file cannot be given back. If `publish` throws,
  // the new names already given are removed again (in the directory each
  // was staged in) and the exception goes on.
  void publish_all(
      const std::function<void(staged_file &, const std::string &)> &publish);

  std::size_t size() const { return outputs_.size(); }

private:
  struct output {
    std::string path;
    staged_file file;
  };
  output_opener open_;
  std::vector<std::unique_ptr<output>> outputs_; // in the order staged
};

} // namespace tilepeek
