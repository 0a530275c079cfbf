#include "shell/image_load.h"

#include <chrono>
#include <new>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tilepeek {

bool load_image(const viewer_options &o, const std::string &path,
                image_in_use &loaded, load_failure &failure) {
  try {
    return load_image({path, o.patches, o.header, o.mapping}, o.catalogue_path,
                      loaded, failure);
  } catch (const std::bad_alloc &) {
    failure = {0, "out of memory"};
    return false;
  }
}

background_load::background_load()
    : finished_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

background_load::~background_load() {
  if (running())
    result_.get(); // waits for it to end; what it read goes
  if (finished_ >= 0)
    close(finished_);
}

void background_load::start(const viewer_options &options,
                            const std::string &path) {
  result_ = std::async(std::launch::async, [&options, path, this] {
    load_outcome outcome;
    outcome.loaded = load_image(options, path, outcome.image, outcome.failure);
    const uint64_t one = 1;
    // Cannot fail below a count of 2^64 - 1.
    const ssize_t counted =
        finished_ >= 0 ? write(finished_, &one, sizeof one) : 0;
    static_cast<void>(counted);
    return outcome;
  });
}

bool background_load::take(load_outcome &outcome) {
  if (!running())
    return false;
  uint64_t count = 0;
  // Once counted up, the outcome is at most a return away: wait for it.
  const bool ended = finished_ >= 0
                         ? read(finished_, &count, sizeof count) > 0
                         : result_.wait_for(std::chrono::seconds(0)) ==
                               std::future_status::ready;
  if (!ended)
    return false;
  outcome = result_.get(); // leaves result_ without a load
  return true;
}

} // namespace tilepeek
