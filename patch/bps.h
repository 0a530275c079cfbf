// BPS patches (format 1): written from two images, applied in memory.
//
// A BPS patch is "BPS1", the source size, the target size and the
// metadata size as numbers (below), the metadata, actions, and a footer
// of three little-endian CRC-32s: of the source, of the target, and of
// the patch up to that last CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch_common.h"

namespace tilepeek {

constexpr std::size_t bps_footer_bytes = 12; // three CRC-32s

// The four actions: the low two bits of an action number; the rest, plus
// one, is the length it writes.
enum class bps_action : uint8_t {
  source_read = 0, // the source's bytes at the output position
  target_read = 1, // literal bytes that follow in the patch
  source_copy = 2, // from a source cursor, moved by a signed offset
  target_copy = 3, // from a cursor into the output already written
};

// Appends `value` as a BPS number: 7 bits a byte, lowest first, bit 7 set
// on the last byte, each continuing byte adding one to the next group so
// that every value has exactly one encoding (1 to 10 bytes).
void write_bps_number(uint64_t value, std::vector<uint8_t> &out);

enum class bps_number_read {
  ok,
  cut_short, // `end` came before a byte with bit 7 set
  too_large, // the value does not fit 64 bits
};

// Reads a BPS number from `at` (advanced past it), reading no byte at or
// past `end`. On anything but ok, `value` and `at` are unspecified.
bps_number_read read_bps_number(const uint8_t *&at, const uint8_t *end,
                                uint64_t &value);

// Writes into `patch` (replacing what it held) a BPS patch that turns
// `source` into `target`, with no metadata: a SourceRead for each run
// where the target equals the source at the same position, a TargetRead
// for each run between them. An image to itself is one SourceRead of the
// whole size (none when empty) and the footer. Fails, with `patch` empty
// and a reason in `error`, for a target larger than whole_file_limit and
// for a patch larger than the tools read whole (patch_within_limit).
bool make_bps_patch(const std::vector<uint8_t> &source,
                    const std::vector<uint8_t> &target,
                    std::vector<uint8_t> &patch, std::string &error);

// Applies the `size` bytes of BPS patch at `patch` (outside input: any
// bytes) to `source`, writing the result into `target` (replacing what it
// held). The patch's own CRC-32, the source's size and CRC-32 are checked
// before anything is applied, the target's CRC-32 after. Returns false,
// with `target` empty and a short reason in `error` (no file name; the
// caller adds it), for: a patch not starting with "BPS1"; a patch, number,
// metadata or action cut short; a number too large; a patch CRC-32
// mismatch; a source size or CRC-32 that is not this source's ("patch is
// not for this image ..."); a target size over whole_file_limit; an
// action writing past the target size, a SourceRead past the source's
// end, a SourceCopy reading outside the source, a TargetCopy reading
// outside what is written so far (it copies byte by byte, so it may
// overlap what it writes); actions that leave the target short; and a
// target CRC-32 mismatch.
bool apply_bps_patch(const std::vector<uint8_t> &source, const uint8_t *patch,
                     std::size_t size, std::vector<uint8_t> &target,
                     std::string &error);

// The source CRC-32 the footer of the `size`-byte BPS patch at `patch`
// names (the first of its three), or 0 for a patch too short to hold a
// footer. Once apply_bps_patch has succeeded, the source's own CRC-32.
uint32_t bps_source_crc32(const uint8_t *patch, std::size_t size);

} // namespace tilepeek
