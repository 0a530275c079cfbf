// The scan: each piece of the image decoded from its last offset down to
// its first, each decode stopping at a later command start whose outcome
// is known (clean, or doomed: a run of zeros, each a one-byte literal, no
// longer costs a whole 64 KiB decode at every offset); decodes that reach a
// later piece are finished afterwards, in one pass down the image, when every
// later outcome is known.
#include <algorithm>
#include <atomic>
#include <bit>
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
  const std::size_t threads = std::min<std::size_t>(
      count, static_cast<std::size_t>(std::max(jobs, 1)));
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
  int round = 0; // trailing zero bits of the unpacked length, at most 16
};

// Whether `a` is listed before `b` of the same end marker, whatever their
// order: fewer wasteful commands, or as few and a rounder length.
bool outranks(const weighed &a, const weighed &b) {
  return a.waste < b.waste || (a.waste == b.waste && a.round > b.round);
}

// Of each end marker's finds (in order of offset), the one that no other
// outranks, the latest of those; in order of offset.
std::vector<weighed> best_of_each_end(const std::vector<weighed> &finds) {
  std::unordered_map<std::size_t, std::size_t> best; // end -> index
  for (std::size_t k = 0; k < finds.size(); ++k) {
    const auto [at, fresh] = best.try_emplace(finds[k].end, k);
    if (!fresh && !outranks(finds[at->second], finds[k]))
      at->second = k;
  }
  std::vector<weighed> chosen;
  for (const auto &[end, k] : best)
    chosen.push_back(finds[k]);
  std::sort(chosen.begin(), chosen.end(),
            [](const weighed &a, const weighed &b) {
              return a.offset < b.offset;
            });
  return chosen;
}

// In order of offset, each find but those lying wholly inside one listed
// before it with no more wasteful commands.
std::vector<weighed> less_those_inside(const std::vector<weighed> &chosen) {
  std::vector<weighed> listed, open; // open: listed, reaching past here
  for (const weighed &f : chosen) {
    std::erase_if(open, [&](const weighed &l) { return l.end <= f.offset; });
    if (std::any_of(open.begin(), open.end(), [&](const weighed &l) {
          return f.end <= l.end && l.waste <= f.waste;
        }))
      continue;
    listed.push_back(f);
    open.push_back(f);
  }
  return listed;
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

  // Every find, weighed (its wasteful commands counted on `jobs` threads).
  std::vector<weighed> weighed_finds(int jobs) const {
    std::vector<weighed> finds;
    for (std::size_t at = 0; at < size_; ++at)
      if (is_find(at))
        finds.push_back({at, known_[at].end, 0,
                         std::min(16, std::countr_zero(known_[at].length))});
    share_out(finds.size(), jobs, [&](std::size_t k, uint8_t *out) {
      const std::size_t at = finds[k].offset;
      finds[k].waste =
          pack_detail::wasteful_commands(format_, bytes_ + at, size_ - at, out);
    });
    return finds;
  }

  std::vector<block_find> finds(int jobs) const {
    std::vector<block_find> listed;
    for (const weighed &f :
         less_those_inside(best_of_each_end(weighed_finds(jobs))))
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
