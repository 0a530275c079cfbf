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

// apply_ips_patch or apply_bps_patch, as `format` says; none fails with
// "not a patch".
bool apply_patch(patch_format format, const std::vector<uint8_t> &source,
                 const std::vector<uint8_t> &patch,
                 std::vector<uint8_t> &target, std::string &error);

} // namespace tilepeek
