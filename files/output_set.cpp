#include "files/output_set.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace tilepeek {

namespace {

bool name_is_free(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) != 0;
}

} // namespace

bool output_set::stage(const std::string &path,
                       const std::vector<uint8_t> &bytes, std::string &error) {
  auto staged = std::make_unique<output>();
  staged->path = path;
  if (!staged->file.open_beside(path, error))
    return false;
  staged->file.write(bytes.data(), bytes.size());
  if (!staged->file.close(error))
    return false;
  outputs_.push_back(std::move(staged));
  return true;
}

void output_set::publish_all(
    const std::function<void(staged_file &, const std::string &)> &publish) {
  std::vector<output *> order;
  for (const auto &o : outputs_)
    order.push_back(o.get());
  std::stable_partition(order.begin(), order.end(),
                        [](const output *o) { return name_is_free(o->path); });
  std::vector<std::string> published_new;
  try {
    for (output *o : order) {
      const bool is_new = name_is_free(o->path);
      publish(o->file, o->path);
      if (is_new)
        published_new.push_back(o->path);
    }
  } catch (...) {
    for (const std::string &path : published_new)
      unlink(path.c_str());
    throw;
  }
}

} // namespace tilepeek
