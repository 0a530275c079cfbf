// The one size limit on the files the tools read whole: an image, a patch
// and the image it makes, a picture. On the ground floor so that every
// floor that reads, builds or refuses such a file counts the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace tilepeek {

// The largest file the tools read whole, in bytes (64 MiB): an image (past
// any cartridge, the largest are 6 MiB, and as large as tilepeek-mkrom
// --headerless makes), a patch and the image it makes, a picture. One
// limit for every whole read, so that what one tool writes another reads;
// the patch appliers build no larger output and the writers take no larger
// target, so that any image read can be patched and any patch made applied.
constexpr std::size_t whole_file_limit = std::size_t{64} << 20;

// whole_file_limit for messages: "64 MiB".
inline std::string describe_whole_file_limit() {
  return std::to_string(whole_file_limit >> 20) + " MiB";
}

} // namespace tilepeek
