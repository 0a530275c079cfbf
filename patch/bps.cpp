/*
 * Writes and applies BPS patches held in memory. A patch is a header of three numbers, optional
 * metadata, a run of actions and a footer of three CRC-32s. The writer walks the target once and
 * emits only SourceRead and TargetRead, while the applier takes all four actions. The applier
 * checks the patch's CRC-32, the sizes and the source's CRC-32 before it runs an action, then
 * appends each action's bytes to the target, whose size doubles as the write position.
 */
#include "patch/bps.h"

#include <cstring>
#include <limits>
#include <zlib.h>

namespace tilepeek {

namespace {

constexpr uint8_t bps_magic[4] = {'B', 'P', 'S', '1'};
constexpr uint64_t number_max = std::numeric_limits<uint64_t>::max();

uint32_t crc_of(const uint8_t *data, std::size_t size) {
  // crc32_z takes a size_t length where crc32 takes a uInt. An empty vector's null data pointer
  // gives 0, which is also the CRC-32 of no bytes.
  return static_cast<uint32_t>(crc32_z(0, data, size)); // zlib's CRC-32
}

void put_little_endian32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t read_little_endian32(const uint8_t *at) {
  return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
         uint32_t{at[3]} << 24;
}

void write_action(std::vector<uint8_t> &out, bps_action action,
                  std::size_t length) {
  // Length must be at least 1, since 0 would wrap round. A SourceRead of 256 bytes is 255 << 2 | 0
  // = 1020.
  write_bps_number((uint64_t{length} - 1) << 2 | static_cast<uint64_t>(action),
                   out);
}

// Moves `cursor` by a BPS signed offset (bit 0 the sign, the rest the
// magnitude). False where it would leave 0..2^64-1.
bool move_cursor(uint64_t &cursor, uint64_t offset) {
  // Both branches compare before they change the cursor, so it neither wraps nor moves on failure.
  // Offset 1761 is 880 with the sign bit set, and takes a cursor of 880 back to 0.
  const uint64_t magnitude = offset >> 1;
  if (offset & 1) {
    if (magnitude > cursor)
      return false;
    cursor -= magnitude;
  } else {
    if (magnitude > number_max - cursor)
      return false;
    cursor += magnitude;
  }
  return true;
}

} // namespace

// Every byte but the last has bit 7 clear. 300 leaves group 44 and value 2, which drops to 1, so
// the bytes are 0x2C 0x81; zero is the single byte 0x80.
void write_bps_number(uint64_t value, std::vector<uint8_t> &out) {
  for (;;) {
    const auto group = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | group); // bit 7: the last byte
      return;
    }
    out.push_back(group);
    --value; // the next group counts from one
  }
}

// Undoes write_bps_number: 0x2C 0x81 gives 44, plus 128 for going on, plus 1 * 128, which is 300.
// On failure `value` is left alone, but `at` has already moved past the bytes read.
bps_number_read read_bps_number(const uint8_t *&at, const uint8_t *end,
                                uint64_t &value) {
  uint64_t data = 0, shift = 1;
  for (;;) {
    if (at == end)
      return bps_number_read::cut_short;
    const uint8_t x = *at++;
    const uint64_t group = x & 0x7F;
    // Dividing tests the product and the sum without overflow; a zero group adds nothing and must
    // not be the divisor.
    if (group != 0 && shift > (number_max - data) / group)
      return bps_number_read::too_large;
    data += group * shift;
    if (x & 0x80)
      break;
    // The shift would lose its top bit here. It reaches 2^63 after nine bytes, so a tenth must be
    // the last.
    if (shift > number_max >> 7)
      return bps_number_read::too_large;
    shift <<= 7;
    if (data > number_max - shift)
      return bps_number_read::too_large;
    // Makes up for the writer's decrement, so that each number has just one encoding.
    data += shift;
  }
  value = data;
  return bps_number_read::ok;
}

bool make_bps_patch(const std::vector<uint8_t> &source,
                    const std::vector<uint8_t> &target,
                    std::vector<uint8_t> &patch, std::string &error) {
  patch.clear();
  if (target.size() > whole_file_limit)
    return refuse_patch(patch, error,
                        "the target is larger than " +
                            describe_whole_file_limit());
  patch.assign(std::begin(bps_magic), std::end(bps_magic));
  write_bps_number(source.size(), patch);
  write_bps_number(target.size(), patch);
  write_bps_number(0, patch); // no metadata
  // SourceRead takes the byte at the output's own position, so only equal indexes count; target
  // bytes past the source's end never match.
  const auto same = [&](std::size_t i) {
    return i < source.size() && source[i] == target[i];
  };
  // Alternates runs of equal and differing bytes. Source 1 2 3 4 and target 1 2 9 4 5 give
  // SourceRead 2, TargetRead of 9, SourceRead 1, TargetRead of 5. Each run must be at least one
  // byte long, or the loop would not advance.
  for (std::size_t pos = 0; pos < target.size();) {
    const bool read_source = same(pos);
    std::size_t stop = pos + 1;
    if (read_source)
      stop = find_difference(source, target, pos);
    else
      while (stop < target.size() && !same(stop))
        ++stop;
    if (read_source) {
      write_action(patch, bps_action::source_read, stop - pos);
    } else {
      write_action(patch, bps_action::target_read, stop - pos);
      patch.insert(patch.end(), target.begin() + static_cast<long>(pos),
                   target.begin() + static_cast<long>(stop));
    }
    pos = stop;
  }
  put_little_endian32(patch, crc_of(source.data(), source.size()));
  put_little_endian32(patch, crc_of(target.data(), target.size()));
  // Has to come last, as it covers everything before it, the other two CRC-32s included.
  put_little_endian32(patch, crc_of(patch.data(), patch.size()));
  return patch_within_limit(patch, error);
}

bool apply_bps_patch(const std::vector<uint8_t> &source, const uint8_t *patch,
                     std::size_t size, std::vector<uint8_t> &target,
                     std::string &error) {
  // `target` must not be the same vector as `source`, which this would empty.
  target.clear();
  if (size < sizeof bps_magic ||
      std::memcmp(patch, bps_magic, sizeof bps_magic) != 0)
    return refuse_patch(target, error, "not a BPS patch");
  if (size - sizeof bps_magic < bps_footer_bytes)
    return refuse_patch(target, error, "the patch is cut short");
  const uint8_t *footer = patch + size - bps_footer_bytes;
  const uint32_t source_crc = read_little_endian32(footer);
  const uint32_t target_crc = read_little_endian32(footer + 4);
  const uint32_t patch_crc = read_little_endian32(footer + 8);
  // Covers all but the last four bytes, where this CRC-32 itself lies.
  if (crc_of(patch, size - 4) != patch_crc)
    return refuse_patch(target, error,
                        "the patch is damaged: its CRC-32 does not match");

  const uint8_t *at = patch + sizeof bps_magic;
  const uint8_t *end = footer; // actions stop where the footer starts
  uint64_t numbers[3];         // source size, target size, metadata size
  for (uint64_t &number : numbers)
    switch (read_bps_number(at, end, number)) {
    case bps_number_read::ok:
      break;
    case bps_number_read::cut_short:
      return refuse_patch(target, error, "the patch's header is cut short");
    case bps_number_read::too_large:
      return refuse_patch(target, error,
                          "a size in the patch's header is too large");
    }
  const auto [source_size, target_size, metadata_size] = numbers;
  if (source_size != source.size())
    return refuse_patch(target, error,
                        "patch is not for this image: it is for one of " +
                            std::to_string(source_size) +
                            (source_size == 1 ? " byte" : " bytes"));
  if (crc_of(source.data(), source.size()) != source_crc)
    return refuse_patch(
        target, error,
        "patch is not for this image: the image's CRC-32 differs");
  // Tested before the reserve below, so a header cannot ask for more memory than the limit.
  if (target_size > whole_file_limit)
    return refuse_patch(target, error,
                        "the output would be larger than " +
                            describe_whole_file_limit());
  if (metadata_size > static_cast<uint64_t>(end - at))
    return refuse_patch(target, error, "the patch's metadata is cut short");
  at += metadata_size;

  target.reserve(target_size);
  // The two cursors last from one copy to the next, and each offset is relative to where the
  // previous copy of its kind ended.
  uint64_t source_cursor = 0, target_cursor = 0;
  while (at < end) {
    uint64_t action = 0;
    switch (read_bps_number(at, end, action)) {
    case bps_number_read::ok:
      break;
    case bps_number_read::cut_short:
      return refuse_patch(target, error, "an action is cut short");
    case bps_number_read::too_large:
      return refuse_patch(target, error, "an action's length is too large");
    }
    const uint64_t length = (action >> 2) + 1;
    const std::size_t written = target.size();
    // The subtraction cannot wrap, because each earlier action passed this same test.
    if (length > target_size - written)
      return refuse_patch(target, error,
                          "an action writes past the target's end");
    const auto n = static_cast<std::size_t>(length); // <= target_size
    switch (static_cast<bps_action>(action & 3)) {
    case bps_action::source_read:
      // The output may already be longer than the source, so the first test keeps the subtraction
      // from wrapping.
      if (written > source.size() || n > source.size() - written)
        return refuse_patch(target, error,
                            "a SourceRead reads past the source's end");
      target.insert(target.end(), source.begin() + static_cast<long>(written),
                    source.begin() + static_cast<long>(written + n));
      break;
    case bps_action::target_read:
      // The new bytes must end before the footer, not merely inside the patch.
      if (length > static_cast<uint64_t>(end - at))
        return refuse_patch(target, error, "an action is cut short");
      target.insert(target.end(), at, at + n);
      at += n;
      break;
    case bps_action::source_copy:
    case bps_action::target_copy: {
      const bool from_source = (action & 3) == 2;
      uint64_t offset = 0;
      switch (read_bps_number(at, end, offset)) {
      case bps_number_read::ok:
        break;
      case bps_number_read::cut_short:
        return refuse_patch(target, error, "an action is cut short");
      case bps_number_read::too_large:
        return refuse_patch(target, error, "a copy's offset is too large");
      }
      uint64_t &cursor = from_source ? source_cursor : target_cursor;
      if (from_source) {
        // Order matters: the cursor must be known to lie within the source before it is subtracted
        // from the size.
        if (!move_cursor(cursor, offset) || cursor > source.size() ||
            length > source.size() - cursor)
          return refuse_patch(target, error,
                              "a SourceCopy reads outside the source");
        const auto from = source.begin() + static_cast<long>(cursor);
        target.insert(target.end(), from, from + static_cast<long>(n));
      } else {
        // Byte by byte: the copy may overlap what it writes, and every
        // byte it reads stays behind the one it writes.
        if (!move_cursor(cursor, offset) || cursor >= written)
          return refuse_patch(
              target, error,
              "a TargetCopy reads outside what is written so far");
        // With the cursor at 720, 752 bytes written and a length of 64, the first 32 bytes come
        // from older output and the other 32 repeat them. A single range insert could not read
        // bytes not yet there.
        for (std::size_t i = 0; i < n; ++i) {
          const uint8_t byte = target[static_cast<std::size_t>(cursor) + i];
          target.push_back(byte);
        }
      }
      cursor += length;
      break;
    }
    }
  }
  // Too long is ruled out by the test on each action, so a difference means too short.
  if (target.size() != target_size)
    return refuse_patch(target, error, "the actions leave the target short");
  if (crc_of(target.data(), target.size()) != target_crc)
    return refuse_patch(target, error,
                        "the result's CRC-32 does not match the patch");
  return true;
}

// Reads the footer only, checking neither the magic nor the patch's own CRC-32. A patch too short
// for both magic and footer gives 0, which a real CRC-32 can also be.
uint32_t bps_source_crc32(const uint8_t *patch, std::size_t size) {
  if (size < sizeof bps_magic + bps_footer_bytes)
    return 0;
  return read_little_endian32(patch + size - bps_footer_bytes);
}

} // namespace tilepeek
