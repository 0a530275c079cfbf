// Telling a patch from an image by its first bytes, and applying either
// format through one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tilepeek {

enum class patch_format { none, ips, bps };

// What `size` bytes at `bytes` start with: "PATCH" (IPS), "BPS1" (BPS), or
// neither (an image, or anything else).
patch_format patch_format_of(const uint8_t *bytes, std::size_t size);

// The bytes a patch of `format` starts with: "PATCH" or "BPS1" ("" for
// none).
const char *patch_magic(patch_format format);

// Applies `patch` of `format` to `image`, which becomes the result:
// apply_ips_patch_in_place (the cost of the records alone, and
// `changed_end` as it gives it), or apply_bps_patch into a new image that
// then replaces `image` (a BPS names its whole target and its CRC-32s
// cover it; `changed_end` is set to 0). Fails with `image` as it was and
// the applier's reason; none fails with "not a patch".
bool apply_patch_in_place(patch_format format, std::vector<uint8_t> &image,
                          const std::vector<uint8_t> &patch,
                          std::size_t &changed_end, std::string &error);

} // namespace tilepeek
