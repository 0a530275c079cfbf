/*
 * Gives tests real directories, files and streams, and takes them away again. The constructors and
 * the whole-file helpers throw std::runtime_error when the system refuses, so a test stops at the
 * cause, and each class undoes its work in its destructor. Because of that, objects that depend on
 * one another must be destroyed in reverse order, as local variables are.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// An empty TMPDIR counts as unset. mkdtemp writes the chosen name over the X's, so `pattern` holds
// the real path afterwards.
temp_dir::temp_dir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/tilepeek-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// A test may have made the directory read-only, which would stop its entries from being deleted,
// so the owner's rights are put back first. Errors are dropped because a destructor must not
// throw.
temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// The old directory is read before the change; if that fails, chdir is not tried.
working_dir::working_dir(const std::string &dir) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(dir.c_str()) != 0)
    throw std::runtime_error("cannot change to " + dir);
  previous_ = here;
}

// A destructor cannot throw, and carrying on would run later tests with relative paths in the
// wrong place. The previous directory must therefore outlive this object.
working_dir::~working_dir() {
  if (chdir(previous_.c_str()) != 0)
    std::abort();
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    throw std::runtime_error("cannot write " + path);
  // fwrite's buffer must not be null, and an empty vector's data() may be.
  const bool written =
      bytes.empty() ||
      std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test so that the file is closed even after a short write. Its result
  // matters because buffered bytes may only reach the file here.
  if (std::fclose(f) != 0 || !written)
    throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> read_file(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    throw std::runtime_error("cannot read " + path);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

// A link whose target is missing counts as well.
bool file_exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// readdir promises no order, hence the sort. A directory that cannot be opened gives an empty
// list.
std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Works on its own copy of the bytes, since the memory stream reads straight from that buffer and
// the caller's vector may go away first.
image_stream::image_stream(const std::vector<uint8_t> &bytes, stream_kind kind)
    : bytes_(bytes) {
  if (kind == stream_kind::file) {
    char pattern[] = "/tmp/tilepeek-image-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
      throw std::runtime_error("mkstemp failed");
    // Only the unique name is wanted; write_file opens the file again by path.
    close(fd);
    path_ = pattern;
    write_file(path_, bytes_);
    file_ = std::fopen(path_.c_str(), "rb");
  } else {
    // fmemopen needs a non-null buffer even for an empty image.
    if (bytes_.empty())
      bytes_.reserve(1);
    file_ = fmemopen(bytes_.data(), bytes.size(), "rb");
  }
  if (file_ == nullptr)
    throw std::runtime_error("cannot open the image stream");
}

// The stream is closed before the members go, while its buffer still exists. `path_` is empty for
// a memory stream, which has nothing to unlink.
image_stream::~image_stream() {
  std::fclose(file_);
  if (!path_.empty())
    unlink(path_.c_str());
}

std::vector<uint8_t> parse_picture(const std::vector<std::string> &rows) {
  std::vector<uint8_t> pixels;
  for (const std::string &row : rows)
    for (char digit : row)
      pixels.push_back(
          static_cast<uint8_t>(std::stoi(std::string(1, digit), nullptr, 16)));
  return pixels;
}
