/*
 * Keeps the bytes each edit sets, ordered by first byte, and refuses an edit that gives a shared
 * byte another value than one taken before. Edits that agree are all held, overlaps included, so a
 * later search can still find each. Both searches start longest_ - 1 bytes before the range asked
 * about, which is sound only because agree raises longest_ with every edit it takes.
 */
#include "edit/import_claims.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tilepeek::import_detail {

bool claimed_bytes::agree(claim edit, std::string &error) {
  const long end = edit.start + static_cast<long>(edit.bytes.size());
  // With longest_ 32 and an edit at 100, the scan starts at 69: a held edit at 68 ends at byte 99
  // at the latest and cannot share any.
  for (auto it = held_.lower_bound(edit.start - longest_ + 1);
       it != held_.end() && it->first < end; ++it) {
    const claim &other = it->second;
    const long other_end = other.start + static_cast<long>(other.bytes.size());
    for (long at = std::max(edit.start, other.start);
         at < std::min(end, other_end); ++at)
      if (edit.bytes[static_cast<std::size_t>(at - edit.start)] !=
          other.bytes[static_cast<std::size_t>(at - other.start)]) {
        error = disagreement(other, edit, at);
        return false;
      }
  }
  longest_ = std::max(longest_, static_cast<long>(edit.bytes.size()));
  held_.emplace(edit.start, std::move(edit));
  return true;
}

const claim *claimed_bytes::first_within(long start, long end) const {
  for (auto it = held_.lower_bound(start - longest_ + 1);
       it != held_.end() && it->first < end; ++it)
    if (it->first + static_cast<long>(it->second.bytes.size()) > start)
      return &it->second;
  return nullptr;
}

std::string claimed_bytes::disagreement(const claim &a, const claim &b,
                                        long at) {
  // Made strings so that == compares the words and not the pointers.
  const std::string kind_a = a.kind, kind_b = b.kind;
  const std::string both =
      kind_a == kind_b ? kind_a + "s " + std::to_string(a.number) + " and " +
                             std::to_string(b.number)
                       : kind_a + " " + std::to_string(a.number) + " and " +
                             kind_b + " " + std::to_string(b.number);
  char where[32];
  std::snprintf(where, sizeof where, "0x%lX", at);
  return a.path + " and " + b.path + " disagree about the bytes " + both +
         " share (the first at " + b.counted + " " + where +
         "); edit one of them";
}

} // namespace tilepeek::import_detail
