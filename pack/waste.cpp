/*
 * Counts the commands of a packed block that could have been written in fewer bytes.
 * judge_in_bytes looks at one command and the one after it without unpacking, while
 * wasteful_copies has to decode the block to see what each copy from an address wrote.
 * wasteful_commands adds the two counts.
 */
#include "pack/waste.h"

#include "pack/decode.h"

namespace tilepeek::pack_detail {

namespace {

constexpr unsigned one_header_most = 32; // count in a one-byte header

// The rising run wraps at a byte, so FE FF 00 counts; fewer than two bytes pass as well.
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
    // For 5 7 7 7 7 the run goes 1, 2, 3, 4 and the last step returns true.
    run = bytes[k + 1] == bytes[k] ? run + 1 : 1;
    if (run == 4)
      return true;
  }
  return false;
}

// Wasteful by its operand `x` alone.
bool wasteful_alone(const command_head &c, const uint8_t *x) {
  if (c.kind == 0)
    return four_in_a_row(x, c.count);
  // With fewer than two bytes produced, the second operand byte is not used.
  return c.kind == 2 && c.produced >= 2 && x[0] == x[1];
}

// Wasteful for the command `n`, operand `y`, after it.
bool wasteful_before(const command_head &c, const uint8_t *x,
                     const command_head &n, const uint8_t *y) {
  const bool fit = c.count + n.count <= one_header_most;
  if (c.kind == 0 && n.kind == 0)
    return fit;
  if (c.kind == 1 && n.kind == 1)
    return fit && x[0] == y[0];
  // The fill grows by one byte, so 31 may become 32 under a one-byte header, but 32 may not.
  if (c.kind == 1 && n.kind == 0)
    return c.count < one_header_most && y[0] == x[0];
  if (c.kind == 0 && n.kind == 1)
    return n.count < one_header_most && x[c.count - 1] == y[0];
  return false;
}

} // namespace

judged_command judge_in_bytes(compression format, const uint8_t *packed,
                              std::size_t size) {
  command_head c, n;
  read_head(format, packed, size, c);
  const uint8_t *x = packed + c.header, *next = packed + c.length();
  const std::size_t left = size - c.length();
  bool wasteful = wasteful_alone(c, x);
  // The next command must be whole before its operand is read, or the comparison could run past
  // the input.
  if (left > 0 && *next != end_marker && read_head(format, next, left, n) &&
      n.length() <= left)
    wasteful = wasteful || wasteful_before(c, x, n, next + n.header);
  return {c.length(), wasteful, copies_from_address(format, c.kind)};
}

int wasteful_copies(compression format, const uint8_t *packed, std::size_t size,
                    uint8_t *out) {
  int waste = 0;
  command_head last;
  std::size_t last_written = 0;
  // Each visit judges the command before it, whose output now lies between last_written and
  // written, then remembers the one starting here.
  const auto visit = [&](std::size_t offset, std::size_t written) {
    if (copies_from_address(format, last.kind))
      waste += same_bytes_or_rising(out + last_written, written - last_written);
    last = {};
    if (offset < size && packed[offset] != end_marker)
      read_head(format, packed + offset, size - offset, last);
    last_written = written;
    return true;
  };
  decode_position where;
  decode(format, packed, size, out, where, nullptr, visit);
  return waste;
}

int wasteful_commands(compression format, const uint8_t *packed,
                      std::size_t size, uint8_t *out) {
  int waste = wasteful_copies(format, packed, size, out);
  for (std::size_t at = 0; at < size && packed[at] != end_marker;) {
    const judged_command c = judge_in_bytes(format, packed + at, size - at);
    waste += c.wasteful;
    at += c.length;
  }
  return waste;
}

} // namespace tilepeek::pack_detail
