// The scan: each piece of the image decoded from its last offset down to
// its first, each decode stopping at a later command start whose outcome
// is known (clean, or doomed: a run of zeros, each a one-byte literal, no
// longer costs a whole 64 KiB decode at every offset); decodes that reach a
// later piece are finished afterwards, in one pass down the image, when every
// later outcome is known.
#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <thread>
#include <unordered_map>

#include "pack/decode.h"
#include "pack/scan.h"
#include "pack/waste.h"

namespace tilepeek {

namespace {

using pack_detail::decode;
using pack_detail::decode_position;
using pack_detail::decoded;

constexpr std::size_t piece_bytes = 256 * 1024;

// unclean: a fault an earlier start may pass (a copy reaching too far);
// doomed: one it cannot (the input runs out, the output passes the limit).
enum : uint8_t { unknown = 0, clean = 1, unclean = 2, doomed = 3 };

// What is known of the decode from one offset.
struct outcome {
  uint32_t end = 0;    // one past the end marker (clean)
  uint32_t length = 0; // unpacked bytes (clean)
  uint8_t state = unknown;
};

// Calls work(k, out) for each k below `count` on up to `jobs` threads, `out`
// a buffer of unpacked_limit bytes of the thread's own.
template <typename Work>
void share_out(std::size_t count, int jobs, const Work &work) {
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    std::vector<uint8_t> out(unpacked_limit);
    for (std::size_t k; (k = next++) < count;)
      work(k, out.data());
  };
  const std::size_t threads =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(jobs, 1)));
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t)
    helpers.emplace_back(run);
  if (count > 0)
    run();
  for (std::thread &t : helpers)
    t.join();
}

// A find as the choice among finds weighs it.
struct weighed {
  std::size_t offset = 0, end = 0; // end: one past its end marker
  int waste = 0;                   // wasteful commands (pack/waste.h)
  // Trailing zero bits of the unpacked length, at most 5: graphics are
  // whole tiles, and none is rounder than a 4bpp tile of 32 bytes says.
  int round = 0;
  bool copies = false; // copies from an address on its way
};

// Whether `a` is listed before `b` of the same end marker, whatever their
// order: fewer wasteful commands, or as few and a rounder length.
bool outranks(const weighed &a, const weighed &b) {
  return a.waste < b.waste || (a.waste == b.waste && a.round > b.round);
}

// The weighing of finds: the wasteful commands in the packed bytes from
// each command start to its end marker, counted once for every decode
// through it, and the copies counted only where they can change the choice.
class weighing {
public:
  weighing(compression format, const uint8_t *bytes, std::size_t size)
      : format_(format), bytes_(bytes), size_(size), memo_(size, -1),
        copies_(size) {}

  // From `at`, the start of a clean decode, to its end marker: its waste
  // in packed bytes, and whether it copies from an address.
  std::pair<int, bool> in_bytes(std::size_t at) {
    path_.clear();
    std::size_t q = at;
    for (; memo_[q] < 0 && bytes_[q] != end_marker; q += path_.back().length)
      path_.push_back(
          pack_detail::judge_in_bytes(format_, bytes_ + q, size_ - q));
    int waste = std::max(memo_[q], 0);
    bool copies = memo_[q] >= 0 && copies_[q];
    for (std::size_t k = path_.size(); k-- > 0;) {
      q -= path_[k].length;
      waste += path_[k].wasteful;
      copies = copies || path_[k].copies;
      memo_[q] = waste;
      copies_[q] = copies;
    }
    return {waste, copies};
  }

  // Of the finds ending at one end marker, their waste in packed bytes
  // known, those no other outranks, in order of offset. A find's copies
  // are counted only while its waste in packed bytes alone could still
  // match the best.
  std::vector<weighed> best_of(std::vector<weighed> &finds,
                               uint8_t *out) const {
    std::sort(finds.begin(), finds.end(), [](const auto &a, const auto &b) {
      return a.waste < b.waste || (a.waste == b.waste && a.offset > b.offset);
    });
    std::vector<weighed> weighed_out;
    weighed best = finds.front();
    for (std::size_t k = 0; k < finds.size(); ++k) {
      weighed f = finds[k];
      if (k > 0 && f.waste > best.waste)
        break;
      if (f.copies)
        f.waste += pack_detail::wasteful_copies(format_, bytes_ + f.offset,
                                                size_ - f.offset, out);
      if (k == 0 || outranks(f, best))
        best = f;
      weighed_out.push_back(f);
    }
    std::erase_if(weighed_out,
                  [&](const weighed &f) { return outranks(best, f); });
    return weighed_out;
  }

private:
  compression format_;
  const uint8_t *bytes_;
  std::size_t size_;
  std::vector<int> memo_;    // from each command start, -1: not yet counted
  std::vector<bool> copies_; // from each command start counted
  std::vector<pack_detail::judged_command> path_;
};

// The longest packed block that unpacks cleanly: a copy of one byte under a
// long header (4 packed bytes) for each of its 64 KiB, then the end marker.
constexpr std::size_t packed_most = 4 * unpacked_limit + 1;

using span_map = std::map<std::size_t, std::size_t>; // offset -> end

// Whether `f` holds one of `listed` or lies wholly inside one of another
// end marker (finds of one end marker are listed together, tied).
bool nests_with(const span_map &listed, const weighed &f) {
  const auto from = listed.lower_bound(f.offset);
  for (auto l = from; l != listed.end() && l->first < f.end; ++l)
    if (l->second < f.end)
      return true;
  for (auto l = from; l != listed.begin();) {
    if ((--l)->first + packed_most < f.end)
      break; // no earlier one reaches f's end
    if (l->second > f.end)
      return true;
  }
  return false;
}

// Of finds that nest (one lying wholly inside the other), the one with
// fewer wasteful commands, or the outer of two with as many; in order of
// offset.
std::vector<weighed> less_those_nested(std::vector<weighed> chosen) {
  std::sort(chosen.begin(), chosen.end(), [](const auto &a, const auto &b) {
    return a.waste < b.waste || (a.waste == b.waste && a.offset < b.offset);
  });
  span_map listed;
  std::vector<weighed> kept;
  for (const weighed &f : chosen)
    if (!nests_with(listed, f)) {
      listed.emplace(f.offset, f.end);
      kept.push_back(f);
    }
  std::sort(kept.begin(), kept.end(),
            [](const auto &a, const auto &b) { return a.offset < b.offset; });
  return kept;
}

class scanner {
public:
  scanner(compression format, const uint8_t *bytes, std::size_t size,
          std::size_t least)
      : format_(format), bytes_(bytes), size_(size), least_(least),
        known_(size) {}

  bool is_find(std::size_t at) const {
    const outcome &o = known_[at];
    return o.state == clean && o.length >= least_;
  }

  // Decodes from `at`, taking the outcome of any later command start
  // below `known_end` that is known. Leaves `at` unknown when the decode
  // meets a start at or past `known_end`, or one still unknown.
  void settle(std::size_t at, std::size_t known_end, uint8_t *out) {
    outcome &o = known_[at];
    outcome taken;
    bool open = false;
    const auto visit = [&](std::size_t offset, std::size_t written) {
      const std::size_t q = at + offset;
      if (offset == 0 || q >= size_)
        return true; // the decode itself fails past the end
      if (q >= known_end) {
        open = true;
        return false;
      }
      const outcome &later = known_[q];
      if (later.state == unknown) {
        open = true;
        return false;
      }
      if (later.state == unclean)
        return true;
      if (later.state == doomed) {
        taken.state = doomed;
        return false;
      }
      taken.state = written + later.length <= unpacked_limit ? clean : doomed;
      taken.end = later.end;
      taken.length = static_cast<uint32_t>(written + later.length);
      return false;
    };
    decode_position where;
    const decoded result =
        decode(format_, bytes_ + at, size_ - at, out, where, nullptr, visit);
    if (result == decoded::done) {
      o.state = clean;
      o.end = static_cast<uint32_t>(at + where.read);
      o.length = static_cast<uint32_t>(where.written);
    } else if (result == decoded::failed) {
      o.state = where.lasting ? doomed : unclean;
    } else if (!open) {
      o = taken;
    }
  }

  void settle_piece(std::size_t first, std::size_t end, uint8_t *out) {
    for (std::size_t at = end; at-- > first;)
      settle(at, end, out);
  }

  // The decodes left open, finished once every later outcome is known.
  void settle_rest(uint8_t *out) {
    for (std::size_t at = size_; at-- > 0;)
      if (known_[at].state == unknown)
        settle(at, size_, out);
  }

  // Of each end marker's finds, those listed, in order of offset; the
  // copies weighed on `jobs` threads.
  std::vector<weighed> best_of_each_end(int jobs) const {
    weighing weigh(format_, bytes_, size_);
    std::unordered_map<std::size_t, std::size_t> group_of_end;
    std::vector<std::vector<weighed>> groups;
    for (std::size_t at = 0; at < size_; ++at) {
      if (!is_find(at))
        continue;
      const outcome &o = known_[at];
      const auto [g, fresh] = group_of_end.try_emplace(o.end, groups.size());
      if (fresh)
        groups.emplace_back();
      const auto [waste, copies] = weigh.in_bytes(at);
      groups[g->second].push_back(
          {at, o.end, waste, std::min(5, std::countr_zero(o.length)), copies});
    }
    std::vector<std::vector<weighed>> best(groups.size());
    share_out(groups.size(), jobs, [&](std::size_t g, uint8_t *out) {
      best[g] = weigh.best_of(groups[g], out);
    });
    std::vector<weighed> chosen;
    for (const std::vector<weighed> &tied : best)
      chosen.insert(chosen.end(), tied.begin(), tied.end());
    std::sort(chosen.begin(), chosen.end(),
              [](const auto &a, const auto &b) { return a.offset < b.offset; });
    return chosen;
  }

  std::vector<block_find> finds(int jobs) const {
    std::vector<block_find> listed;
    for (const weighed &f : less_those_nested(best_of_each_end(jobs)))
      listed.push_back({f.offset, f.end - f.offset, known_[f.offset].length});
    return listed;
  }

private:
  compression format_;
  const uint8_t *bytes_;
  std::size_t size_, least_;
  std::vector<outcome> known_;
};

} // namespace

std::vector<block_find> scan_for_blocks(compression format,
                                        const uint8_t *bytes, std::size_t size,
                                        std::size_t least, int jobs) {
  if (size == 0)
    return {};
  scanner scan(format, bytes, size, least);
  const std::size_t pieces = (size + piece_bytes - 1) / piece_bytes;
  share_out(pieces, jobs, [&](std::size_t p, uint8_t *out) {
    scan.settle_piece(p * piece_bytes, std::min(size, (p + 1) * piece_bytes),
                      out);
  });
  std::vector<uint8_t> out(unpacked_limit);
  scan.settle_rest(out.data());
  return scan.finds(jobs);
}

} // namespace tilepeek
