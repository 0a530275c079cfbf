// A whole match made of the places a sprite or palette was found at.
#include "edit/relocate_places.h"

namespace tilepeek::relocate_detail {

found_at whole_match(long at, long count, const std::vector<long> &lowest,
                     int tiles) {
  found_at f{
      count == 1 ? relocation::moved : relocation::ambiguous, at, {}, tiles};
  for (const long other : lowest)
    if (other != at &&
        f.also_at.size() < static_cast<std::size_t>(listed_places))
      f.also_at.push_back(other);
  f.also_at_count = count - 1;
  return f;
}

found_at nearest_match(const place_tally &t, long old) {
  long at = t.before >= 0 ? t.before : t.after;
  if (t.before >= 0 && t.after >= 0 && t.after - old < old - t.before)
    at = t.after;
  return whole_match(at, t.count, t.first, 0);
}

} // namespace tilepeek::relocate_detail
