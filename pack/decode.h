// The one decoder of every format, shared by unpack_block and the scan:
// it writes into a buffer of unpacked_limit bytes and tells a visitor of
// each command's start, so that the scan can stop where it knows the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pack/pack.h"

namespace tilepeek::pack_detail {

enum class decoded { done, stopped, failed };

// Where a decode is: packed bytes read, unpacked bytes written, and on a
// failure the offset of the command that failed.
struct decode_position {
  std::size_t read = 0;
  std::size_t written = 0;
  // On `failed`: the input ran out or the output passed the limit, faults
  // that any earlier start reaching the same command start meets too (its
  // copies may reach further back, never less far, and it has written
  // more).
  bool lasting = false;
};

inline uint8_t reversed_bits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

std::string hex4(std::size_t value);

// Whether the command copies from an address, two operand bytes (lz5's 6
// and 7 take a one-byte distance instead).
inline bool copies_from_address(compression format, unsigned kind) {
  return kind >= 4 && !(format == compression::lz5 && kind >= 6);
}

// A command's header: the command (a long header's inner one), its count,
// the bytes of the header and of the operand after it, and the unpacked
// bytes the command makes.
struct command_head {
  unsigned kind = 0, count = 0;
  std::size_t header = 1, operand = 0, produced = 0;
  std::size_t length() const { return header + operand; }
};

// The header at `packed` (of which `size` bytes may be read), not the end
// marker; false when the input ends inside it.
inline bool read_head(compression format, const uint8_t *packed,
                      std::size_t size, command_head &h) {
  const unsigned head = packed[0];
  h = {head >> 5, (head & 31u) + 1, 1, 0, 0};
  if (h.kind == 7) {
    if (size < 2)
      return false;
    h.kind = (head >> 2) & 7;
    h.count = ((head & 3u) << 8 | packed[1]) + 1;
    h.header = 2;
  }
  h.produced = h.count;
  if (format == compression::hal && h.kind == 2)
    h.produced = 2 * std::size_t{h.count}; // hal counts 16-bit words
  h.operand = h.kind == 0                           ? h.count
              : h.kind == 2                         ? 2
              : h.kind < 4                          ? 1
              : copies_from_address(format, h.kind) ? 2
                                                    : 1;
  return true;
}

// Decodes the packed bytes [packed, packed + size) into `out` (room for
// unpacked_limit bytes). Before each header, the end marker included,
// `visit(offset, written)` may return false to stop there (`stopped`).
// On `failed`, `at.read` is the bad command's offset and, when `why` is
// not null, the reason is put there.
template <typename Visit>
decoded decode(compression format, const uint8_t *packed, std::size_t size,
               uint8_t *out, decode_position &at, std::string *why,
               Visit &&visit) {
  std::size_t in = 0, pos = 0;
  const auto fail = [&](std::size_t command, auto &&reason,
                        bool lasting = false) {
    at.read = command;
    at.written = pos;
    at.lasting = lasting;
    if (why)
      *why = reason();
    return decoded::failed;
  };
  for (;;) {
    if (!visit(in, pos)) {
      at.read = in;
      at.written = pos;
      return decoded::stopped;
    }
    const std::size_t command = in;
    if (in >= size)
      return fail(
          command,
          [] { return std::string("input ends before the end marker"); }, true);
    const uint8_t head = packed[in];
    if (head == end_marker) {
      at.read = in + 1;
      at.written = pos;
      return decoded::done;
    }
    command_head h;
    if (!read_head(format, packed + in, size - in, h))
      return fail(
          command, [] { return std::string("input ends inside a command"); },
          true);
    const unsigned kind = h.kind, count = h.count;
    const std::size_t produced = h.produced;
    in += h.header;
    if (pos + produced > unpacked_limit)
      return fail(
          command,
          [&] {
            return "output passes " + std::to_string(unpacked_limit) +
                   " bytes (" + std::to_string(pos) + " written, " +
                   std::to_string(produced) + " more)";
          },
          true);
    if (in + h.operand > size)
      return fail(
          command, [] { return std::string("input ends inside a command"); },
          true);
    if (kind == 0) {
      for (unsigned k = 0; k < count; ++k)
        out[pos + k] = packed[in + k];
      in += count;
    } else if (kind == 1) {
      for (unsigned k = 0; k < count; ++k)
        out[pos + k] = packed[in];
      in += 1;
    } else if (kind == 2) {
      for (std::size_t k = 0; k < produced; ++k)
        out[pos + k] = packed[in + (k & 1)];
      in += 2;
    } else if (kind == 3) {
      for (unsigned k = 0; k < count; ++k)
        out[pos + k] = static_cast<uint8_t>(packed[in] + k); // wraps at 8 bits
      in += 1;
    } else if (kind >= 4 && !copies_from_address(format, kind)) {
      const std::size_t back = packed[in];
      if (back == 0)
        return fail(command, [] {
          return std::string("copy from distance 0, the byte being written");
        });
      if (back > pos)
        return fail(command, [&] {
          return "copy from " + std::to_string(back) +
                 " bytes back, before the start (" + std::to_string(pos) +
                 " written)";
        });
      const uint8_t flip = kind == 7 ? 0xFF : 0x00;
      for (unsigned k = 0; k < count; ++k)
        out[pos + k] = out[pos - back + k] ^ flip;
      in += 1;
    } else {
      const bool little =
          format == compression::lz1 || format == compression::lz5;
      const std::size_t from =
          little ? (packed[in] | std::size_t{packed[in + 1]} << 8)
                 : (std::size_t{packed[in]} << 8 | packed[in + 1]);
      if (from >= pos)
        return fail(command, [&] {
          return "copy from " + hex4(from) + ", beyond the " + hex4(pos) +
                 " bytes written";
        });
      if (format == compression::hal && kind == 6) {
        if (from + 1 < count)
          return fail(command, [&] {
            return "backward copy of " + std::to_string(count) + " from " +
                   hex4(from) + " runs before the start";
          });
        for (unsigned k = 0; k < count; ++k)
          out[pos + k] = out[from - k];
      } else if (format == compression::hal && kind == 5) {
        for (unsigned k = 0; k < count; ++k)
          out[pos + k] = reversed_bits(out[from + k]);
      } else {
        const uint8_t flip =
            format == compression::lz5 && kind == 5 ? 0xFF : 0x00;
        for (unsigned k = 0; k < count; ++k)
          out[pos + k] = out[from + k] ^ flip; // may read what it writes
      }
      in += 2;
    }
    pos += produced;
  }
}

} // namespace tilepeek::pack_detail
