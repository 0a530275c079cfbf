// The cartridge checksum pair: finding, summing and recomputing it.
//
// Offsets here are in the cartridge data: the image without the 512-byte
// copier header (rom/rom_file.h). The header keeps two little-endian words
// side by side, the checksum's complement and then the checksum; they lie
// at 0x7FDC in the low layout and at 0xFFDC in the high one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilepeek {

constexpr long checksum_pair_low = 0x7FDC;  // complement, then checksum
constexpr long checksum_pair_high = 0xFFDC; // the same, in the high layout
constexpr int checksum_pair_bytes = 4;      // two little-endian words

// True when the four bytes at `at` (complement word, then checksum word,
// little-endian) add up to 0xFFFF as words. `at` must point at 4 readable
// bytes.
bool checksum_pair_valid(const uint8_t *at);

// The 16-bit sum of the `size` bytes at `data`, as the cartridge counts it.
// A size that is not a power of two sums the largest power-of-two part,
// then the rest, itself summed the same way, repeated until it fills as
// much again: 1.5 MiB is the first 1 MiB plus twice the last 512 KiB,
// 1.25 MiB the first 1 MiB plus four times the last 256 KiB. Size 0 gives
// 0; `data` may then be null.
uint16_t sum_cartridge(const uint8_t *data, std::size_t size);

// The true checksum of the image: sum_cartridge with the four bytes at
// offset `pair` counted as 00 00 FF FF, whatever they hold. `pair` is
// checksum_pair_low, checksum_pair_high or -1 (no substitution); bytes of
// the pair that lie past the end are not counted. Since the bytes of every
// valid pair add up to 0x1FE, an image whose pair is valid sums the same
// with or without the substitution.
uint16_t compute_checksum(const uint8_t *data, std::size_t size, long pair);

// Which pair the image keeps: checksum_pair_low or checksum_pair_high
// where the pair is valid (a place counts only when all four bytes lie
// inside the `size` bytes). When both are valid, the one whose checksum
// word equals the image's true checksum; if neither or both do, the low
// one. Returns -1 when neither place holds a valid pair.
long find_checksum_pair(const uint8_t *data, std::size_t size);

// True when the image keeps a valid pair (find_checksum_pair) whose
// checksum word is the image's true checksum (compute_checksum).
bool checksum_pair_true(const uint8_t *data, std::size_t size);

// Stores the true checksum (compute_checksum with `pair`) and its
// complement at offset `pair`, little-endian, so that the pair is valid
// and names the image's sum. A `pair` of -1, or one whose four bytes do
// not all lie inside the data, changes nothing.
void write_checksum_pair(uint8_t *data, std::size_t size, long pair);

// What refresh_checksum found: the checksum word before and after.
struct checksum_refresh {
  bool found = false; // the old cartridge data keeps a valid pair
  unsigned before = 0, after = 0;
};

// `old_image` and `new_image` (the same size) are image files whose
// cartridge data starts at `data_start` (past the end: none). Where the
// old data keeps a valid pair (find_checksum_pair), and `rewrite` is
// true, the pair in the new data is written for its bytes
// (write_checksum_pair). Reports the checksum word in each.
checksum_refresh refresh_checksum(const std::vector<uint8_t> &old_image,
                                  std::vector<uint8_t> &new_image,
                                  long data_start, bool rewrite);

} // namespace tilepeek
