#include "patch/patch_format.h"

#include <cstring>

#include "patch/bps.h"
#include "patch/ips.h"

namespace tilepeek {

const char *patch_magic(patch_format format) {
  switch (format) {
  case patch_format::ips:
    return "PATCH";
  case patch_format::bps:
    return "BPS1";
  case patch_format::none:
    break;
  }
  return "";
}

patch_format patch_format_of(const uint8_t *bytes, std::size_t size) {
  for (const patch_format f : {patch_format::ips, patch_format::bps}) {
    const std::size_t n = std::strlen(patch_magic(f));
    if (size >= n && std::memcmp(bytes, patch_magic(f), n) == 0)
      return f;
  }
  return patch_format::none;
}

bool apply_patch(patch_format format, const std::vector<uint8_t> &source,
                 const std::vector<uint8_t> &patch,
                 std::vector<uint8_t> &target, std::string &error) {
  switch (format) {
  case patch_format::ips:
    return apply_ips_patch(source, patch.data(), patch.size(), target, error);
  case patch_format::bps:
    return apply_bps_patch(source, patch.data(), patch.size(), target, error);
  case patch_format::none:
    break;
  }
  target.clear();
  error = "not a patch";
  return false;
}

} // namespace tilepeek
