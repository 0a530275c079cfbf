#include "files/output_set.h"

#include <algorithm>
#include <utility>

namespace tilepeek {

output_set::output_set(output_opener open) : open_(std::move(open)) {
  if (!open_)
    open_ = [](staged_file &file, const std::string &path, std::string &error) {
      return file.open_beside(path, error);
    };
}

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

void output_set::publish_all(
    const std::function<void(staged_file &, const std::string &)> &publish) {
  std::vector<output *> order;
  for (const auto &o : outputs_)
    order.push_back(o.get());
  std::stable_partition(order.begin(), order.end(), [](const output *o) {
    return !o->file.name_taken(o->path);
  });
  std::vector<const output *> published_new;
  try {
    for (output *o : order) {
      const bool is_new = !o->file.name_taken(o->path);
      publish(o->file, o->path);
      if (is_new)
        published_new.push_back(o);
    }
  } catch (...) {
    for (const output *o : published_new)
      o->file.remove_name(o->path);
    throw;
  }
}

} // namespace tilepeek
