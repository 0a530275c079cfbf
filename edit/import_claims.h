// Internal to the import engine (edit/import_*.cpp): the bytes each edit
// sets, held so that two edits sharing bytes are checked against each
// other and the bytes of blocks against every edit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tilepeek::import_detail {

// The bytes an edit sets, from `start`, the edit's file and what it
// edits, so that two edits of entries sharing bytes can be held against
// each other.
struct claim {
  long start;
  std::vector<uint8_t> bytes;
  const char *kind; // "sprite", "palette"
  int number;       // as reports name it
  std::string path;
  std::string counted = "catalogue offset"; // what `start` counts in
};

// Every edit's bytes taken so far, by first byte.
class claimed_bytes {
public:
  // False with `error` naming both files when `edit` and an edit taken
  // before it disagree about a byte both set; else takes it.
  bool agree(claim edit, std::string &error);
  // The held edit with the lowest start that sets any of [start, end), or
  // nullptr.
  const claim *first_within(long start, long end) const;

private:
  static std::string disagreement(const claim &a, const claim &b, long at);

  std::multimap<long, claim> held_;
  long longest_ = 1; // bytes of the longest edit held
};

} // namespace tilepeek::import_detail
