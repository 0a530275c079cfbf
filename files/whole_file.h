// Regular files read whole into memory: an image, a patch, a picture, a
// palette file. No graphics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "rom/file_limit.h"

namespace tilepeek {

enum class file_read {
  read,      // `bytes` holds the file, or its first `limit` bytes
  too_large, // (whole files only) over `limit`; nothing was read
  failed,    // see the error text
};

// Reads the regular file `path` into `bytes`: the whole of it, or with
// `whole` false at most its first `limit` bytes. Opening never waits on a
// FIFO, and anything but a regular file is refused ("not a regular file").
// A whole file over `limit` bytes comes back as too_large, unread, for the
// caller to say why that is too large. A file that shrinks while being
// read fails ("it shrank while being read"); other failures give the
// system's reason. `*facts` (if not null) gets the file's own fstat, on
// every result but a failure to open or stat it.
file_read read_regular_file(const std::string &path, std::size_t limit,
                            bool whole, std::vector<uint8_t> &bytes,
                            std::string &error, struct stat *facts = nullptr);

} // namespace tilepeek
