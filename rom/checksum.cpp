#include "rom/checksum.h"

namespace tilepeek {

namespace {

// What the checksum counts in place of the pair: complement 0x0000 and
// checksum 0xFFFF, little-endian.
constexpr uint8_t counted_pair[checksum_pair_bytes] = {0x00, 0x00, 0xFF, 0xFF};

bool pair_inside(long pair, std::size_t size) {
  return pair >= 0 && static_cast<std::size_t>(pair) <= size &&
         size - static_cast<std::size_t>(pair) >= checksum_pair_bytes;
}

// The plain sum of bytes [begin, end), with the pair's bytes among them
// counted as counted_pair. Unsigned arithmetic wraps modulo 2^32, a
// multiple of the 2^16 the checksum keeps.
uint32_t sum_range(const uint8_t *data, std::size_t begin, std::size_t end,
                   long pair) {
  uint32_t sum = 0;
  for (std::size_t i = begin; i < end; ++i)
    sum += data[i];
  if (pair < 0)
    return sum;
  for (int k = 0; k < checksum_pair_bytes; ++k) {
    const std::size_t at = static_cast<std::size_t>(pair) + std::size_t(k);
    if (at >= begin && at < end)
      sum = sum - data[at] + counted_pair[k];
  }
  return sum;
}

struct mirrored_sum {
  uint32_t sum;
  std::size_t length; // what the part fills once mirrored: a power of two
};

std::size_t largest_power_of_two_within(std::size_t size) {
  std::size_t power = 1;
  while (power <= size / 2)
    power *= 2;
  return power;
}

// `size` (> 0) bytes from `begin`: the largest power-of-two part, plus
// the rest summed the same way and doubled until it fills as much again.
mirrored_sum sum_mirrored(const uint8_t *data, std::size_t begin,
                          std::size_t size, long pair) {
  const std::size_t part = largest_power_of_two_within(size);
  const uint32_t first = sum_range(data, begin, begin + part, pair);
  if (part == size)
    return {first, part};
  mirrored_sum rest = sum_mirrored(data, begin + part, size - part, pair);
  while (rest.length < part) {
    rest.sum *= 2;
    rest.length *= 2;
  }
  return {first + rest.sum, 2 * part};
}

uint16_t read_word(const uint8_t *at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8); // little-endian
}

} // namespace

bool checksum_pair_valid(const uint8_t *at) {
  return unsigned{read_word(at)} + read_word(at + 2) == 0xFFFF;
}

uint16_t compute_checksum(const uint8_t *data, std::size_t size, long pair) {
  if (size == 0)
    return 0;
  return static_cast<uint16_t>(sum_mirrored(data, 0, size, pair).sum);
}

uint16_t sum_cartridge(const uint8_t *data, std::size_t size) {
  return compute_checksum(data, size, -1);
}

long find_checksum_pair(const uint8_t *data, std::size_t size) {
  const bool low = pair_inside(checksum_pair_low, size) &&
                   checksum_pair_valid(data + checksum_pair_low);
  const bool high = pair_inside(checksum_pair_high, size) &&
                    checksum_pair_valid(data + checksum_pair_high);
  if (low && high) {
    // Both valid pairs count 0x1FE, so one sum serves for both.
    const uint16_t sum = compute_checksum(data, size, checksum_pair_low);
    const bool low_true = read_word(data + checksum_pair_low + 2) == sum;
    const bool high_true = read_word(data + checksum_pair_high + 2) == sum;
    return high_true && !low_true ? checksum_pair_high : checksum_pair_low;
  }
  if (low)
    return checksum_pair_low;
  return high ? checksum_pair_high : -1;
}

bool checksum_pair_true(const uint8_t *data, std::size_t size) {
  const long pair = find_checksum_pair(data, size);
  return pair >= 0 &&
         read_word(data + pair + 2) == compute_checksum(data, size, pair);
}

void write_checksum_pair(uint8_t *data, std::size_t size, long pair) {
  if (!pair_inside(pair, size))
    return;
  const uint16_t sum = compute_checksum(data, size, pair);
  const auto complement = static_cast<uint16_t>(sum ^ 0xFFFF);
  uint8_t *at = data + pair;
  at[0] = static_cast<uint8_t>(complement); // complement, little-endian
  at[1] = static_cast<uint8_t>(complement >> 8);
  at[2] = static_cast<uint8_t>(sum); // checksum, little-endian
  at[3] = static_cast<uint8_t>(sum >> 8);
}

checksum_refresh refresh_checksum(const std::vector<uint8_t> &old_image,
                                  std::vector<uint8_t> &new_image,
                                  long data_start, bool rewrite) {
  const std::size_t start = static_cast<std::size_t>(data_start);
  if (old_image.size() <= start || new_image.size() != old_image.size())
    return {};
  const uint8_t *old_data = old_image.data() + start;
  uint8_t *new_data = new_image.data() + start;
  const std::size_t size = old_image.size() - start;
  const long pair = find_checksum_pair(old_data, size);
  if (pair < 0)
    return {};
  const std::size_t at = static_cast<std::size_t>(pair) + 2; // checksum word
  checksum_refresh result{true, 0, 0};
  result.before = old_data[at] | unsigned{old_data[at + 1]} << 8;
  if (rewrite)
    write_checksum_pair(new_data, size, pair);
  result.after = new_data[at] | unsigned{new_data[at + 1]} << 8;
  return result;
}

} // namespace tilepeek
