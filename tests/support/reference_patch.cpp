/*
 * Applies IPS and BPS patches one byte at a time, and writes BPS numbers. patch_reader walks the
 * patch and stops at end; a read past it returns false, which the apply functions pass on as their
 * own failure. On failure target may hold partial output, so callers must look at the result
 * first. The BPS function checks the source and patch checksums before decoding and the target's
 * after it.
 */
#include "tests/support/reference_patch.h"

#include <zlib.h>

namespace {

// Reads the patch front to back; every read says whether the bytes were
// there.
struct patch_reader {
  const std::vector<uint8_t> &bytes;
  std::size_t pos = 0;
  // The patch's size for IPS; for BPS the start of the footer, so that commands can't read into
  // the checksums.
  std::size_t end; // where reading stops

  bool byte(uint8_t &out) {
    if (pos >= end)
      return false;
    out = bytes[pos++];
    return true;
  }
  bool big_endian(int count, uint64_t &out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      uint8_t b;
      if (!byte(b))
        return false;
      out = out << 8 | b;
    }
    return true;
  }
  // The BPS number, decoded as the format gives it. Ten bytes carry more
  // than 64 bits; anything longer is refused.
  bool number(uint64_t &out) {
    uint64_t data = 0, shift = 1;
    for (int count = 0; count < 10; ++count) {
      uint8_t x;
      if (!byte(x))
        return false;
      data += (x & 0x7f) * shift;
      if (x & 0x80) {
        out = data;
        return true;
      }
      shift <<= 7;
      // Each further byte adds its own shift, so that no value has two encodings: 00 80 gives 0 +
      // 128 + 0 = 128.
      data += shift;
    }
    return false;
  }
};

uint32_t crc_of(const std::vector<uint8_t> &bytes, std::size_t count) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t i = 0; i < count; ++i)
    crc = crc32(crc, &bytes[i], 1);
  return static_cast<uint32_t>(crc);
}

uint32_t little_endian_at(const std::vector<uint8_t> &bytes, std::size_t at) {
  return bytes[at] | uint32_t{bytes[at + 1]} << 8 |
         uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}

} // namespace

bool reference_apply_ips(const std::vector<uint8_t> &source,
                         const std::vector<uint8_t> &patch,
                         std::vector<uint8_t> &target) {
  const std::vector<uint8_t> magic = {'P', 'A', 'T', 'C', 'H'};
  if (patch.size() < 5 ||
      std::vector<uint8_t>(patch.begin(), patch.begin() + 5) != magic)
    return false;
  patch_reader in{patch, 5, patch.size()};
  target = source;
  for (;;) {
    // Tested before a record is read, so the three letters count as the end even where a record's
    // offset could stand.
    if (patch.size() - in.pos >= 3 && patch[in.pos] == 'E' &&
        patch[in.pos + 1] == 'O' && patch[in.pos + 2] == 'F') {
      in.pos += 3;
      break;
    }
    uint64_t offset, size;
    if (!in.big_endian(3, offset) || !in.big_endian(2, size))
      return false;
    std::vector<uint8_t> data;
    // Size 0 marks a run: 00 00 10, 00 00, 00 03, FF writes FF at 0x10 to 0x12.
    if (size == 0) {
      uint64_t count;
      uint8_t value;
      if (!in.big_endian(2, count) || count == 0 || !in.byte(value))
        return false;
      data.assign(count, value);
    } else {
      for (uint64_t i = 0; i < size; ++i) {
        uint8_t b;
        if (!in.byte(b))
          return false;
        data.push_back(b);
      }
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
      const std::size_t at = offset + i;
      // A record past the end makes the target grow, with zeros in any gap.
      if (at >= target.size())
        target.resize(at + 1, 0);
      target[at] = data[i];
    }
  }
  if (in.pos == patch.size())
    return true;
  // Three bytes may follow the end marker: a final length, which can shorten the target but not
  // extend it.
  uint64_t truncated;
  if (!in.big_endian(3, truncated) || in.pos != patch.size() ||
      truncated > target.size())
    return false;
  target.resize(truncated);
  return true;
}

bool reference_apply_bps(const std::vector<uint8_t> &source,
                         const std::vector<uint8_t> &patch,
                         std::vector<uint8_t> &target) {
  if (patch.size() < 4 + 12 || patch[0] != 'B' || patch[1] != 'P' ||
      patch[2] != 'S' || patch[3] != '1')
    return false;
  // Three checksums of 4 bytes end the patch: source, target, then the patch itself up to that
  // last one.
  const std::size_t footer = patch.size() - 12;
  if (little_endian_at(patch, footer) != crc_of(source, source.size()) ||
      little_endian_at(patch, footer + 8) != crc_of(patch, footer + 8))
    return false;
  patch_reader in{patch, 4, footer};
  uint64_t source_size, target_size, metadata_size;
  if (!in.number(source_size) || !in.number(target_size) ||
      !in.number(metadata_size) || source_size != source.size() ||
      target_size > (64u << 20) || metadata_size > footer - in.pos)
    return false;
  in.pos += metadata_size;
  target.clear();
  // Both cursors last through the whole patch: a copy's offset is relative to where the previous
  // copy of its kind ended.
  uint64_t source_cursor = 0, target_cursor = 0;
  while (in.pos < footer) {
    uint64_t action;
    if (!in.number(action))
      return false;
    // Action 0x0D, for example, is command 1 with length 3 + 1 = 4.
    const uint64_t command = action & 3, length = (action >> 2) + 1;
    for (uint64_t i = 0; i < length; ++i) {
      if (target.size() >= target_size)
        return false;
      if (command == 0) { // SourceRead
        if (target.size() >= source.size())
          return false;
        target.push_back(source[target.size()]);
      } else if (command == 1) { // TargetRead
        uint8_t b;
        if (!in.byte(b))
          return false;
        target.push_back(b);
      } else {
        uint64_t &cursor = command == 2 ? source_cursor : target_cursor;
        if (i == 0) { // the offset comes once, before the copy
          uint64_t offset;
          if (!in.number(offset))
            return false;
          const uint64_t magnitude = offset >> 1;
          // The low bit is the sign: 5 means back by 2, 4 means forward by 2.
          if (offset & 1) {
            if (magnitude > cursor)
              return false;
            cursor -= magnitude;
          } else {
            cursor += magnitude;
          }
        }
        const std::vector<uint8_t> &from = command == 2 ? source : target;
        if (cursor >= from.size())
          return false;
        // One byte at a time, so a copy from target may run into bytes it has just added: a cursor
        // at the last byte repeats it.
        const uint8_t b = from[cursor++]; // `from` may be `target` itself
        target.push_back(b);
      }
    }
  }
  return target.size() == target_size &&
         little_endian_at(patch, footer + 4) == crc_of(target, target.size());
}

void append_bps_number(std::vector<uint8_t> &out, uint64_t n) {
  for (;;) {
    const uint64_t x = n & 0x7f;
    n >>= 7;
    if (n == 0) {
      out.push_back(static_cast<uint8_t>(0x80 | x));
      return;
    }
    out.push_back(static_cast<uint8_t>(x));
    // Makes up for the shift that number() adds: 300 gives 2C, then 2 - 1 = 1 gives 81, and
    // reading them back gives 44 + 128 + 128 = 300.
    n--;
  }
}
