#include "files/output_set.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tilepeek {

output_set::output_set(output_opener open) : open_(std::move(open)) {
  if (!open_)
    open_ = [](staged_file &file, const std::string &path, std::string &error) {
      return file.open_beside(path, error);
    };
}

output_set::~output_set() { take_back(); }

bool output_set::stage(const std::string &path,
                       const std::vector<uint8_t> &bytes, std::string &error) {
  auto staged = std::make_unique<output>();
  staged->path = path;
  if (!open_(staged->file, path, error))
    return false;
  staged->file.write(bytes.data(), bytes.size());
  if (!staged->file.close(error))
    return false;
  outputs_.push_back(std::move(staged));
  return true;
}

// A second link to the file that `o`'s name holds now, in the same
// directory, so that the rename replacing it loses nothing.
bool output_set::keep_aside(output &o, std::string &error) {
  static unsigned counter = 0;
  const std::string name = split_path(o.path).name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char aside[64];
    std::snprintf(aside, sizeof aside, ".tilepeek-%ld-old-%u",
                  static_cast<long>(getpid()), counter++);
    // Without AT_SYMLINK_FOLLOW a symlink is linked itself, as it is
    // replaced itself.
    if (linkat(o.file.directory(), name.c_str(), o.file.directory(), aside,
               0) == 0) {
      o.aside = aside;
      return true;
    }
    if (errno != EEXIST)
      break;
  }
  const int reason = errno;
  error = "cannot write " + o.path +
          ": cannot keep the file it replaces aside: " +
          (reason == EEXIST ? "no free name" : system_reason(reason));
  return false;
}

bool output_set::publish_all(const output_publisher &publish,
                             std::string &error) {
  std::vector<output *> order;
  for (const auto &o : outputs_)
    order.push_back(o.get());
  std::stable_partition(order.begin(), order.end(), [](const output *o) {
    return !o->file.name_taken(o->path);
  });
  try {
    for (output *o : order) {
      // Each step and its record for the signal handler go together.
      // A replaced file is recorded once it is aside (putting it back is
      // right before and after the rename); a new name once it is given,
      // so that a name publish failed to give, perhaps another's, is never
      // removed.
      const held_signals held;
      const std::string name = split_path(o->path).name;
      const bool replacing = o->file.name_taken(o->path);
      if (replacing) {
        if (!keep_aside(*o, error)) {
          take_back();
          return false;
        }
        o->slot = hold_published_name(o->file.directory(), name, o->aside);
        published_.push_back(o);
      }
      if (!publish(o->file, o->path, error)) {
        take_back();
        return false;
      }
      if (!replacing) {
        o->slot = hold_published_name(o->file.directory(), name, "");
        published_.push_back(o);
      }
      o->published = true;
    }
  } catch (...) {
    take_back();
    throw;
  }
  return true;
}

void output_set::take_back() {
  const held_signals held;
  for (auto o = published_.rbegin(); o != published_.rend(); ++o) {
    output &out = **o;
    const std::string name = split_path(out.path).name;
    take_back_published_name(out.file.directory(), name, out.aside);
    release_published_name(out.slot);
    out.published = false;
    out.aside.clear();
  }
  published_.clear();
}

void output_set::complete() {
  const held_signals held;
  for (output *o : published_) {
    if (!o->aside.empty())
      unlinkat(o->file.directory(), o->aside.c_str(), 0);
    release_published_name(o->slot);
    o->aside.clear();
  }
  published_.clear();
}

} // namespace tilepeek
