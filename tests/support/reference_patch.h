// Plain appliers for IPS and BPS patches, written for the tests from the
// formats alone, to check the patch writers' output against. Slow and
// simple on purpose; they share nothing with patch/.
#pragma once

#include <cstdint>
#include <vector>

// Applies an IPS patch: "PATCH", records (3-byte big-endian offset, 2-byte
// big-endian size, data; or size 0, a 2-byte count and a byte to repeat),
// "EOF", then optionally a 3-byte big-endian size to truncate to. Records
// past the end grow the output with zeros. Returns false for anything the
// format does not allow (or a truncation that would grow).
bool reference_apply_ips(const std::vector<uint8_t> &source,
                         const std::vector<uint8_t> &patch,
                         std::vector<uint8_t> &target);

// Applies a BPS (format 1) patch with all four actions, checking the
// source's size and all three CRC-32s. Returns false for anything the
// format does not allow.
bool reference_apply_bps(const std::vector<uint8_t> &source,
                         const std::vector<uint8_t> &patch,
                         std::vector<uint8_t> &target);

// Appends `n` as a BPS number, for building patches by hand in tests.
void append_bps_number(std::vector<uint8_t> &out, uint64_t n);
