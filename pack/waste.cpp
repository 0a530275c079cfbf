// Each command judged once the decode has written it and the next header
// is known.
#include "pack/waste.h"

#include "pack/decode.h"

namespace tilepeek::pack_detail {

namespace {

constexpr unsigned one_header_most = 32; // count in a one-byte header

// A command read: where it starts, its header and where its bytes went.
struct read_command {
  const uint8_t *at = nullptr; // its header
  command_head head;
  std::size_t written = 0; // unpacked bytes before it
  const uint8_t *operand() const { return at + head.header; }
};

bool same_bytes_or_rising(const uint8_t *bytes, std::size_t n) {
  bool same = true, rising = true;
  for (std::size_t k = 1; k < n; ++k) {
    same = same && bytes[k] == bytes[0];
    rising = rising && bytes[k] == static_cast<uint8_t>(bytes[0] + k);
  }
  return same || rising;
}

bool four_in_a_row(const uint8_t *bytes, std::size_t n) {
  for (std::size_t k = 0, run = 1; k + 1 < n; ++k) {
    run = bytes[k + 1] == bytes[k] ? run + 1 : 1;
    if (run == 4)
      return true;
  }
  return false;
}

// Wasteful by itself, its bytes `made` unpacked.
bool wasteful_alone(compression format, const read_command &c,
                    const uint8_t *made) {
  const command_head &h = c.head;
  if (h.kind == 0)
    return four_in_a_row(c.operand(), h.count);
  if (h.kind == 2)
    return h.produced >= 2 && c.operand()[0] == c.operand()[1];
  return copies_from_address(format, h.kind) &&
         same_bytes_or_rising(made, h.produced);
}

// Wasteful for the command `n` after it.
bool wasteful_before(const read_command &c, const read_command &n) {
  const unsigned a = c.head.kind, b = n.head.kind;
  const uint8_t *x = c.operand(), *y = n.operand();
  const bool fit = c.head.count + n.head.count <= one_header_most;
  if (a == 0 && b == 0)
    return fit;
  if (a == 1 && b == 1)
    return fit && x[0] == y[0];
  if (a == 1 && b == 0)
    return c.head.count < one_header_most && y[0] == x[0];
  if (a == 0 && b == 1)
    return n.head.count < one_header_most && x[c.head.count - 1] == y[0];
  return false;
}

} // namespace

int wasteful_commands(compression format, const uint8_t *packed,
                      std::size_t size, uint8_t *out) {
  int waste = 0;
  read_command last;
  const auto visit = [&](std::size_t offset, std::size_t written) {
    if (offset >= size)
      return true; // the decode fails here
    read_command now{packed + offset, {}, written};
    const bool marker = packed[offset] == end_marker;
    if (!marker && !read_head(format, now.at, size - offset, now.head))
      return true; // the decode fails here
    if (last.at) {
      waste += wasteful_alone(format, last, out + last.written);
      waste += !marker && wasteful_before(last, now);
    }
    last = now;
    return true;
  };
  decode_position where;
  decode(format, packed, size, out, where, nullptr, visit);
  return waste;
}

} // namespace tilepeek::pack_detail
