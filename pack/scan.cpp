// The scan: each piece of the image decoded from its last offset down to
// its first, each decode stopping at a later command start whose outcome
// is known (clean, or doomed: a run of zeros, each a one-byte literal, no
// longer costs a whole 64 KiB decode at every offset); decodes that reach a
// later piece are finished afterwards, in one pass down the image, when every
// later outcome is known.
#include <algorithm>
#include <atomic>
#include <thread>

#include "pack/decode.h"
#include "pack/scan.h"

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
  bool runs_into_find = false; // a later find is one of its command starts
};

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
      taken.runs_into_find = is_find(q) || later.runs_into_find;
      return false;
    };
    decode_position where;
    const decoded result =
        decode(format_, bytes_ + at, size_ - at, out, where, nullptr, visit);
    if (result == decoded::done) {
      o.state = clean;
      o.end = static_cast<uint32_t>(at + where.read);
      o.length = static_cast<uint32_t>(where.written);
      o.runs_into_find = false;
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

  std::vector<block_find> finds() const {
    std::vector<block_find> listed;
    std::size_t reach = 0; // the furthest end listed so far
    for (std::size_t at = 0; at < size_; ++at) {
      const outcome &o = known_[at];
      if (!is_find(at) || o.runs_into_find)
        continue;
      if (!listed.empty() && o.end <= reach)
        continue; // inside one listed before it
      listed.push_back({at, o.end - at, o.length});
      reach = std::max<std::size_t>(reach, o.end);
    }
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
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<uint8_t> out(unpacked_limit);
    for (std::size_t p; (p = next++) < pieces;)
      scan.settle_piece(p * piece_bytes, std::min(size, (p + 1) * piece_bytes),
                        out.data());
  };
  const std::size_t threads = std::min<std::size_t>(
      pieces, static_cast<std::size_t>(std::max(jobs, 1)));
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t)
    helpers.emplace_back(work);
  work();
  for (std::thread &t : helpers)
    t.join();
  std::vector<uint8_t> out(unpacked_limit);
  scan.settle_rest(out.data());
  return scan.finds();
}

} // namespace tilepeek
