#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tools/demo_image.h"

namespace {

std::string temp_root() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Removes what it names when the process ends.
struct removed_at_exit {
  std::string path;
  ~removed_at_exit() {
    std::error_code ignored;
    if (!path.empty())
      std::filesystem::remove_all(path, ignored);
  }
};

} // namespace

const std::string &scratch_dir() {
  static removed_at_exit dir = [] {
    std::string pattern = temp_root() + "/tilepeek-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("tilepeek_bench: mkdtemp");
      std::exit(1);
    }
    return removed_at_exit{pattern};
  }();
  return dir.path;
}

const bench_image &shared_image() {
  static const bench_image image = [] {
    bench_image made;
    made.bytes = make_random_image(20261222, demo_image_size);
    made.path = scratch_dir() + "/random.smc";
    FILE *out = std::fopen(made.path.c_str(), "wb");
    if (out == nullptr ||
        std::fwrite(made.bytes.data(), 1, made.bytes.size(), out) !=
            made.bytes.size() ||
        std::fclose(out) != 0) {
      std::perror("tilepeek_bench: writing the image");
      std::exit(1);
    }
    return made;
  }();
  return image;
}
