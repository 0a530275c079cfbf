/*
 * Checks how a cartridge image is summed and how its complement and checksum words are validated,
 * found and rewritten. Expected sums come from plain_sum over an image that the test has mirrored
 * by hand, so they do not lean on the code under test. put_pair plants pairs at the low or high
 * place in random images, and the search tests then vary which pairs are valid, which also match
 * the real sum, and which fit inside the buffer.
 */
#include "rom/checksum.h"

#include <gtest/gtest.h>

#include "rom/random_image.h"

using namespace tilepeek;

namespace {

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

// The plain 16-bit sum of every byte, nothing mirrored.
uint16_t plain_sum(const std::vector<uint8_t> &bytes) {
  // Overflow could not spoil the result: unsigned wrapping leaves the low 16 bits right, and only
  // those are returned.
  unsigned sum = 0;
  for (uint8_t b : bytes)
    sum += b;
  return static_cast<uint16_t>(sum);
}

// The complement comes first and both words are little-endian: 0x1234 and 0xEDCB become 34 12 CB
// ED. Nothing checks that they add up, so tests can plant invalid pairs too; all four bytes must
// lie inside the image.
void put_pair(std::vector<uint8_t> &image, long at, uint16_t complement,
              uint16_t checksum) {
  const auto i = static_cast<std::size_t>(at);
  image[i] = static_cast<uint8_t>(complement);
  image[i + 1] = static_cast<uint8_t>(complement >> 8);
  image[i + 2] = static_cast<uint8_t>(checksum);
  image[i + 3] = static_cast<uint8_t>(checksum >> 8);
}

uint16_t checksum_word_at(const std::vector<uint8_t> &image, long at) {
  const auto i = static_cast<std::size_t>(at);
  return static_cast<uint16_t>(image[i + 2] | image[i + 3] << 8);
}

TEST(checksum_pair_valid, needs_the_two_words_to_add_up_to_ffff) {
  struct pair_case {
    uint8_t bytes[4];
    bool valid;
  };
  // clang-format off
  const pair_case cases[] = {
      {{0x34, 0x12, 0xCB, 0xED}, true},  // 0x1234 + 0xEDCB
      {{0x00, 0x00, 0xFF, 0xFF}, true},
      {{0xFF, 0xFF, 0x00, 0x00}, true},
      {{0x12, 0x34, 0xCB, 0xED}, false}, // words read big-endian would add up
      {{0x34, 0x12, 0xCB, 0xEE}, false},
      {{0x00, 0x00, 0x00, 0x00}, false},
  };
  // clang-format on
  for (const pair_case &c : cases)
    EXPECT_EQ(checksum_pair_valid(c.bytes), c.valid)
        << int{c.bytes[0]} << " " << int{c.bytes[1]};
}

// Each size with the pieces that fill it out to a power of two, written
// out from the rule: (offset, length, times counted).
struct mirror_piece {
  std::size_t offset, length, times;
};
struct mirror_case {
  const char *name;
  std::size_t size;
  std::vector<mirror_piece> pieces;
};

// The largest power of two counts once and the rest is repeated until it is as long. A rest that
// is itself no power of two is filled out first: of 1.75 MiB, 768 KiB remain, which become 512 KiB
// plus 256 KiB twice, 1 MiB in all.
const mirror_case mirror_cases[] = {
    {"1 MiB", 1 * MiB, {{0, 1 * MiB, 1}}},
    {"1.5 MiB", 1536 * KiB, {{0, 1 * MiB, 1}, {1 * MiB, 512 * KiB, 2}}},
    {"1.25 MiB", 1280 * KiB, {{0, 1 * MiB, 1}, {1 * MiB, 256 * KiB, 4}}},
    {"1.75 MiB",
     1792 * KiB,
     {{0, 1 * MiB, 1}, {1 * MiB, 512 * KiB, 1}, {1536 * KiB, 256 * KiB, 2}}},
    {"3 MiB", 3 * MiB, {{0, 2 * MiB, 1}, {2 * MiB, 1 * MiB, 2}}},
    {"3 bytes", 3, {{0, 2, 1}, {2, 1, 2}}},
};

TEST(sum_cartridge, mirrors_the_rest_of_a_size_that_is_no_power_of_two) {
  for (const mirror_case &c : mirror_cases) {
    const std::vector<uint8_t> image = make_random_image(c.size, c.size);
    std::vector<uint8_t> mirrored;
    for (const mirror_piece &p : c.pieces)
      for (std::size_t n = 0; n < p.times; ++n)
        mirrored.insert(mirrored.end(), image.begin() + long(p.offset),
                        image.begin() + long(p.offset + p.length));
    // Guards the table above: a mistyped piece stops here instead of looking like a wrong sum. For
    // 3 bytes the pieces give 4, and 4 & 3 is 0.
    ASSERT_EQ(mirrored.size() & (mirrored.size() - 1), 0u) << c.name;
    EXPECT_EQ(sum_cartridge(image.data(), image.size()), plain_sum(mirrored))
        << c.name;
  }
  EXPECT_EQ(sum_cartridge(nullptr, 0), 0);
}

TEST(compute_checksum, counts_the_pair_as_00_00_ff_ff) {
  std::vector<uint8_t> image = make_random_image(7, 1 * MiB);
  // As they stand these bytes add 0x66 to the sum, but 0x1FE once replaced, so counting them
  // unchanged would show.
  put_pair(image, checksum_pair_low, 0x1111, 0x2222); // not a valid pair
  std::vector<uint8_t> counted = image;
  put_pair(counted, checksum_pair_low, 0x0000, 0xFFFF);
  EXPECT_EQ(compute_checksum(image.data(), image.size(), checksum_pair_low),
            plain_sum(counted));
  EXPECT_EQ(compute_checksum(image.data(), image.size(), -1), plain_sum(image));
}

TEST(write_checksum_pair, makes_the_found_pair_valid_and_true) {
  for (const long pair : {checksum_pair_low, checksum_pair_high})
    for (const std::size_t size : {1 * MiB, 1536 * KiB}) {
      std::vector<uint8_t> image = make_random_image(size + 1, size);
      const long other =
          pair == checksum_pair_low ? checksum_pair_high : checksum_pair_low;
      put_pair(image, pair, 0x1234, 0xEDCB);
      // Random bytes could form a valid pair by chance; zeros cannot, so only the planted pair can
      // be found.
      put_pair(image, other, 0x0000, 0x0000);
      ASSERT_EQ(find_checksum_pair(image.data(), image.size()), pair);

      // Writing the pair does not disturb the sum it records: each complement byte and its
      // checksum byte add up to 0xFF, giving 2 * 255 = 0x1FE whatever the checksum is.
      write_checksum_pair(image.data(), image.size(), pair);
      ASSERT_TRUE(checksum_pair_valid(image.data() + pair));
      // A valid pair counts 0x1FE like 00 00 FF FF: the image can be
      // summed as it stands, mirrored where the size needs it.
      std::vector<uint8_t> mirrored = image;
      if (size == 1536 * KiB)
        mirrored.insert(mirrored.end(), image.begin() + long(1 * MiB),
                        image.end());
      EXPECT_EQ(checksum_word_at(image, pair), plain_sum(mirrored))
          << pair << " " << size;
      EXPECT_EQ(find_checksum_pair(image.data(), image.size()), pair);
    }
}

TEST(find_checksum_pair, prefers_the_true_pair_when_both_are_valid) {
  std::vector<uint8_t> image = make_random_image(11, 1 * MiB);
  put_pair(image, checksum_pair_low, 0x1234, 0xEDCB);
  put_pair(image, checksum_pair_high, 0x1234, 0xEDCB);
  const uint16_t sum = plain_sum(image); // both valid: as it stands
  // The planted checksum must not be true by luck, or the next check would not test two untrue
  // pairs.
  ASSERT_NE(sum, 0xEDCB);
  EXPECT_EQ(find_checksum_pair(image.data(), image.size()), checksum_pair_low)
      << "neither is true";

  // One valid pair replaces another, so the sum taken earlier still holds. The high pair is now
  // true and the low one merely valid, so the high one must win despite the low one's precedence
  // in a tie.
  put_pair(image, checksum_pair_high, static_cast<uint16_t>(~sum), sum);
  EXPECT_EQ(find_checksum_pair(image.data(), image.size()), checksum_pair_high);

  put_pair(image, checksum_pair_low, static_cast<uint16_t>(~sum), sum);
  EXPECT_EQ(find_checksum_pair(image.data(), image.size()), checksum_pair_low)
      << "both are true";
}

TEST(find_checksum_pair, gives_minus_one_without_a_valid_pair) {
  std::vector<uint8_t> image = make_random_image(12, 1 * MiB);
  put_pair(image, checksum_pair_low, 0x1234, 0x5678);
  put_pair(image, checksum_pair_high, 0x0000, 0x0000);
  EXPECT_EQ(find_checksum_pair(image.data(), image.size()), -1);
  EXPECT_EQ(find_checksum_pair(nullptr, 0), -1);
}

TEST(find_checksum_pair, ignores_a_pair_past_the_end) {
  // Exactly sized buffers: a read past them is caught by the sanitizers.
  std::vector<uint8_t> bank = make_random_image(13, 0x8000);
  put_pair(bank, checksum_pair_low, 0x1234, 0xEDCB);
  EXPECT_EQ(find_checksum_pair(bank.data(), bank.size()), checksum_pair_low);

  // Three of the high pair's four bytes; the low pair invalid.
  std::vector<uint8_t> cut = make_random_image(14, 0xFFDF);
  // Cleared so that random bytes here cannot pass as a valid pair and hide what happens at the
  // cut.
  put_pair(cut, checksum_pair_low, 0x0000, 0x0000);
  cut[0xFFDC] = 0xFF; // would be complement 0x00FF ...
  cut[0xFFDD] = 0x00;
  cut[0xFFDE] = 0x00; // ... and checksum 0xFF00, had the image gone on
  EXPECT_EQ(find_checksum_pair(cut.data(), cut.size()), -1);
  const std::vector<uint8_t> before = cut;
  // A pair that does not fit whole, like a place of -1, must leave every byte as it was.
  write_checksum_pair(cut.data(), cut.size(), checksum_pair_high);
  write_checksum_pair(cut.data(), cut.size(), -1);
  EXPECT_EQ(cut, before);
}

} // namespace
