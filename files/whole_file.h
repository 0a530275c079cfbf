// Regular files read whole into memory: an image, a patch, a picture, a
// palette file. No graphics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

// The largest file the tools read whole, in bytes (64 MiB): an image (past
// any cartridge, the largest are 6 MiB, and as large as tilepeek-mkrom
// --headerless makes), a patch and the image it makes, a picture. One
// limit for every whole read, so that what one tool writes another reads.
constexpr std::size_t whole_file_limit = std::size_t{64} << 20;

// whole_file_limit for messages: "64 MiB".
inline std::string describe_whole_file_limit() {
  return std::to_string(whole_file_limit >> 20) + " MiB";
}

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
