#include "shell/image_load.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

#include "files/catalogue_file.h"
#include "files/export_names.h"
#include "files/whole_file.h"
#include "patch/patch_format.h"
#include "rom/file_limit.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace {

// --patch's files applied in memory, in order, to the image at `path`.
bool read_patched(const viewer_options &o, const std::string &path,
                  std::vector<uint8_t> &bytes, load_failure &failure) {
  std::string why;
  errno = 0;
  if (read_regular_file(path, whole_file_limit, true, bytes, why) !=
      file_read::read) {
    failure.image_errno = errno != 0 ? errno : EFBIG;
    return false;
  }
  for (const std::string &name : o.patches) {
    std::vector<uint8_t> patch;
    const patch_format format =
        has_extension(name, ".ips") ? patch_format::ips : patch_format::bps;
    if (read_regular_file(name, whole_file_limit, true, patch, why) !=
        file_read::read) {
      failure.line = name + ": " + (why.empty() ? "too large" : why);
      return false;
    }
    if (patch_format_of(patch.data(), patch.size()) != format) {
      failure.line = name + ": not " +
                     (format == patch_format::ips ? "an IPS" : "a BPS") +
                     " patch";
      return false;
    }
    std::optional<std::size_t> changed_end; // the viewer checks no reach
    if (!apply_patch_in_place(format, bytes, patch, changed_end, why)) {
      failure.line = name + ": " + why;
      return false;
    }
  }
  return true;
}

} // namespace

bool load_image(const viewer_options &o, const std::string &path,
                loaded_image &loaded, load_failure &failure) {
  catalogue entries = builtin_catalogue();
  if (!o.catalogue_path.empty() &&
      !read_catalogue_file(o.catalogue_path, entries, failure.line))
    return false;
  image_layout layout;
  std::vector<uint8_t> bytes;
  FILE *file = nullptr;
  if (o.patches.empty()) {
    file = open_rom_image(path.c_str(), o.header, &layout);
    if (file == nullptr) {
      failure.image_errno = errno != 0 ? errno : EINVAL;
      return false;
    }
  } else {
    if (!read_patched(o, path, bytes, failure))
      return false;
    layout = layout_of_bytes(bytes.data(), bytes.size(), o.header);
    file = open_rom_memory(bytes.data(), layout);
    if (file == nullptr) {
      failure.line = "out of memory";
      return false;
    }
  }
  layout.mapping = chosen_mapping(layout.mapping, {o.mapping, entries.mapping});
  if (!resolve_catalogue_addresses(entries, layout, failure.line)) {
    failure.line = o.catalogue_path + ": " + failure.line;
    std::fclose(file);
    return false;
  }
  loaded.file = file;
  loaded.layout = layout;
  loaded.bytes = std::move(bytes); // the buffer the stream reads moves along
  loaded.entries = std::move(entries);
  return true;
}

background_load::background_load()
    : finished_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

background_load::~background_load() {
  if (running()) {
    const load_outcome left = result_.get(); // waits for it to end
    if (left.loaded)
      std::fclose(left.image.file);
  }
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
