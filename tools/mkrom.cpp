// tilepeek-mkrom: writes a synthetic ROM image, the demo image or seeded
// random bytes, since the game's own image is not ours to ship.
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "files/staged_file.h"
#include "tools/demo_image.h"

namespace {

const char usage[] =
    "Usage: tilepeek-mkrom [--random SEED] [--size BYTES] [--force] OUT\n"
    "Writes a synthetic ROM image to OUT: by default the demo image, in which\n"
    "every catalogue sprite shows its own number; with --random, SEED's\n"
    "bytes. --size sets the length (default %zu). An existing OUT is kept\n"
    "unless --force is given.\n";

bool parse_unsigned(const char *text, uint64_t &value) {
  if (text == nullptr || *text < '0' || *text > '9')
    return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0')
    return false;
  value = parsed;
  return true;
}

int fail(const std::string &message) {
  std::fprintf(stderr, "tilepeek-mkrom: %s\n", message.c_str());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  // Past a file-size limit, let writes fail (and be reported) as on a full
  // disk instead of the process being killed mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  bool random = false, force = false;
  uint64_t seed = 0, size = demo_image_size;
  const char *out = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(usage, demo_image_size);
      return 0;
    } else if (arg == "--random") {
      if (!parse_unsigned(i + 1 < argc ? argv[++i] : nullptr, seed))
        return fail("--random needs a whole number SEED");
      random = true;
    } else if (arg == "--size") {
      if (!parse_unsigned(i + 1 < argc ? argv[++i] : nullptr, size) ||
          size > (uint64_t{1} << 32))
        return fail("--size needs a whole number of bytes up to 4 GiB");
    } else if (arg == "--force") {
      force = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option " + arg + " (see --help)");
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      return fail("only one output file, please (see --help)");
    }
  }
  if (out == nullptr) {
    std::fprintf(stderr, usage, demo_image_size);
    return 2;
  }

  const std::vector<uint8_t> image =
      random ? make_random_image(seed, static_cast<std::size_t>(size))
             : make_demo_image(static_cast<std::size_t>(size));
  staged_file file;
  std::string error;
  if (!file.open_beside(out, error) ||
      !file.write(image.data(), image.size()) || !file.close(error))
    return fail(std::string("cannot write ") + out + ": " + error);
  if (force) {
    if (!file.publish_replacing(out, error))
      return fail(std::string("cannot write ") + out + ": " + error);
  } else {
    const publish_result result = file.publish_new(out, error);
    if (result == publish_result::exists)
      return fail(std::string(out) + " exists; use --force to replace it");
    if (result == publish_result::failed)
      return fail(std::string("cannot write ") + out + ": " + error);
  }
  return 0;
}
