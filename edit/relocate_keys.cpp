// The keys' pieces that need no inlining into the pass, and the floor the
// relocate benchmark measures against.
#include "edit/relocate_keys.h"

#include <algorithm>

#include "edit/relocate.h"

namespace tilepeek {

namespace relocate_detail {

bool all_one_value(const uint8_t *bytes, std::size_t size) {
  return size == 0 || std::all_of(bytes, bytes + size,
                                  [&](uint8_t v) { return v == bytes[0]; });
}

// Bytes 0 and 1 play no part, so a tile with 30 equal bytes after two different ones is still
// plain.
bool plain_key(const uint8_t *tile) {
  return all_one_value(tile + key_skip, key_bytes);
}

std::size_t scan_keys(const uint8_t *keys, std::size_t last,
                      key_filter::probe may_hold, key_scan &scan,
                      key_scan *found, std::size_t room) {
  std::size_t at = scan.at, n = 0;
  uint64_t h = scan.hash;
#pragma GCC unroll 4
  for (; at < last; ++at) {
    if (may_hold(h)) [[unlikely]] {
      found[n++] = {at, h};
      if (n == room) {
        // Left on the tile just stored: for_each_key_found rolls one byte on before calling again,
        // so none is tested twice.
        scan = {at, h};
        return n;
      }
    }
    h = roll(h, keys[at], keys[at + key_bytes]);
  }
  // Tested outside the loop, as rolling on from `last` would read the byte past the hack's end.
  // `found` has room, since a full one returned above.
  if (may_hold(h))
    found[n++] = {at, h};
  scan = {at, h};
  return n;
}

} // namespace relocate_detail

// The sum wraps modulo 2^64, and is 0 for fewer than 30 bytes.
uint64_t hash_every_window(const std::vector<uint8_t> &bytes) {
  uint64_t sum = 0;
  relocate_detail::for_each_window(bytes,
                                   [&](std::size_t, uint64_t h) { sum += h; });
  return sum;
}

} // namespace tilepeek
