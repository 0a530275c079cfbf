// IPS patches: written from two images, applied in memory.
//
// An IPS patch is "PATCH", records, "EOF", and optionally a 3-byte
// big-endian size to truncate the output to. A record is a 3-byte
// big-endian offset and a 2-byte big-endian size, then that many bytes;
// or, with size 0, a run: a 2-byte big-endian count (1..65535) and the
// byte to write that many times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch_common.h"

namespace tilepeek {

constexpr std::size_t ips_offset_limit = std::size_t{1} << 24; // 3 bytes
constexpr std::size_t ips_record_limit = 0xFFFF; // bytes in one record
// A record at this offset would read as "EOF" and end the patch early.
constexpr std::size_t ips_eof_offset = 0x454F46;

// Writes into `patch` (replacing what it held) an IPS patch that turns
// `source` into `target`: records only where they differ, short equal gaps
// carried inside a record, long runs of one byte as run records, and no
// record at ips_eof_offset (it starts a byte earlier instead). A target
// longer than the source has its extra bytes as records; a shorter one
// gets the truncation size after "EOF". Identical inputs give exactly
// "PATCHEOF". Fails, with `patch` empty and a reason in `error`, when a
// record would have to start at 16 MiB or later, when the target is
// shorter than the source and 16 MiB or longer (its size does not fit the
// truncation field), when it is larger than whole_file_limit, or when
// the patch is larger than the tools read whole (patch_within_limit).
bool make_ips_patch(const std::vector<uint8_t> &source,
                    const std::vector<uint8_t> &target,
                    std::vector<uint8_t> &patch, std::string &error);

// Applies the `size` bytes of IPS patch at `patch` (outside input: any
// bytes) to `source`, writing the result into `target` (replacing what it
// held). A record past the end of the source grows the output, the gap
// filled with zeros. Three bytes after "EOF" truncate the output to that
// size; a size larger than the output is refused rather than taken as
// growth, since patchers that know the extension only ever truncate.
// Returns false, with `target` empty and a short reason in `error` (no
// file name; the caller adds it), for: a patch not starting with "PATCH",
// a record or the "EOF" cut short, a run record with count 0, anything
// after "EOF" but a 3-byte size, or an output larger than
// whole_file_limit (records reach only 16 MiB + 64 KiB, so only a larger
// source that is not truncated gets there).
bool apply_ips_patch(const std::vector<uint8_t> &source, const uint8_t *patch,
                     std::size_t size, std::vector<uint8_t> &target,
                     std::string &error);

// As apply_ips_patch, writing into `image` itself: the cost is the
// patch's records, not the image's size (a copy of the bytes the records
// cover is kept for the comparison). `changed_end` gets one past the last
// byte whose value differs afterwards, counting a change of size as a
// difference up to the larger size; 0 when nothing changed. Fails as
// apply_ips_patch, with `image` as it was.
bool apply_ips_patch_in_place(std::vector<uint8_t> &image, const uint8_t *patch,
                              std::size_t size, std::size_t &changed_end,
                              std::string &error);

} // namespace tilepeek
