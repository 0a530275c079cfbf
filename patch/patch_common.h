// What the IPS and BPS code shares: the output limit (whole_file_limit)
// and the scan for where two images differ.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "rom/file_limit.h"

namespace tilepeek {

// The first position from `from` where `source` and `target` differ, or
// the shorter one's size if they agree from there to its end (`from`
// itself when it is already past that). Most of an edited
// image is unchanged, so equal stretches are skipped a block at a time.
inline std::size_t find_difference(const std::vector<uint8_t> &source,
                                   const std::vector<uint8_t> &target,
                                   std::size_t from) {
  constexpr std::size_t block = 64;
  const std::size_t common = std::min(source.size(), target.size());
  std::size_t i = from;
  while (i + block <= common &&
         std::memcmp(source.data() + i, target.data() + i, block) == 0)
    i += block;
  while (i < common && source[i] == target[i])
    ++i;
  return i;
}

// Ends a writer or an applier in failure: `out` emptied, `error` set to
// `reason`. Returns false, for `return refuse_patch(...)`.
inline bool refuse_patch(std::vector<uint8_t> &out, std::string &error,
                         std::string reason) {
  out.clear();
  error = std::move(reason);
  return false;
}

// Ends a writer in failure, as refuse_patch, when the `patch` it made is
// larger than the tools read whole (a BPS that rewrites most of a large
// image takes up to 1.5 bytes a byte): "the patch would be N bytes, over
// the 64 MiB the tools read whole". Returns true for a patch within it.
inline bool patch_within_limit(std::vector<uint8_t> &patch,
                               std::string &error) {
  if (patch.size() <= whole_file_limit)
    return true;
  return refuse_patch(patch, error,
                      "the patch would be " + std::to_string(patch.size()) +
                          " bytes, over the " + describe_whole_file_limit() +
                          " the tools read whole");
}

} // namespace tilepeek
