/*
 * Picks the patch format from the leading bytes and sends an apply call to the matching applier,
 * so a caller can pass the result of patch_format_of straight to apply_patch_in_place.
 */
#include "patch/patch_format.h"

#include <cstring>
#include <utility>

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
    // The size test comes first, so memcmp reads no byte past a short input.
    if (size >= n && std::memcmp(bytes, patch_magic(f), n) == 0)
      return f;
  }
  return patch_format::none;
}

bool apply_patch_in_place(patch_format format, std::vector<uint8_t> &image,
                          const std::vector<uint8_t> &patch,
                          std::size_t &changed_end, std::string &error) {
  // Set up front because the BPS path never writes it.
  changed_end = 0;
  switch (format) {
  case patch_format::ips:
    return apply_ips_patch_in_place(image, patch.data(), patch.size(),
                                    changed_end, error);
  case patch_format::bps: {
    std::vector<uint8_t> target;
    if (!apply_bps_patch(image, patch.data(), patch.size(), target, error))
      return false;
    // Reached only after success, so a refused BPS patch leaves `image` as it was.
    image = std::move(target);
    return true;
  }
  case patch_format::none:
    break;
  }
  error = "not a patch";
  return false;
}

} // namespace tilepeek
