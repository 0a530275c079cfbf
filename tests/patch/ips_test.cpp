/*
 * Tests the IPS writer byte for byte against short patches worked out by hand, and two appliers,
 * one making a new image and one changing the image in place, against images whose result is
 * known. A reference applier must agree on the tables of bad and of applied patches. Applied cases
 * must give the same image all three ways, and a failure in place must leave the image untouched.
 */
#include "patch/ips.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "rom/random_image.h"
#include "tests/support/reference_patch.h"

using namespace tilepeek;

namespace {

using bytes = std::vector<uint8_t>;

// "PATCH", then `body`.
bytes ips(bytes body) {
  body.insert(body.begin(), {'P', 'A', 'T', 'C', 'H'});
  return body;
}

constexpr uint8_t E = 'E', O = 'O', F = 'F';

// 0x00, 0x01, ... 0x0F.
bytes counting_source() {
  bytes source(16);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<uint8_t>(i);
  return source;
}

struct exact_case {
  const char *name;
  bytes source, target, patch;
};

TEST(make_ips_patch, writes_records_as_the_format_gives_them) {
  const bytes zeros(64, 0x00);
  auto with = [&](std::initializer_list<std::pair<std::size_t, uint8_t>> set) {
    bytes target = zeros;
    for (const auto &[at, value] : set)
      target[at] = value;
    return target;
  };
  bytes run = zeros;
  std::fill(run.begin() + 0x20, run.begin() + 0x20 + 30, 0xAA);
  // A record is a 3-byte offset and a 2-byte length, both big-endian, then its data, so a new one
  // costs 5 bytes before its data. Changes at 4 and 8 take 10 bytes as one record and 12 as two.
  // At 4 and 10 both ways take 12, and two records are expected. A length of 0 marks a run, a
  // 2-byte count and the value: 8 bytes where 30 equal ones would take 35.
  const exact_case cases[] = {
      {"a byte at offset 0", zeros, with({{0, 0x11}}),
       ips({0x00, 0x00, 0x00, 0x00, 0x01, 0x11, E, O, F})},
      {"a gap of 3 carried inside one record", zeros,
       with({{4, 0x11}, {8, 0x22}}),
       ips({0x00, 0x00, 0x04, 0x00, 0x05, 0x11, 0, 0, 0, 0x22, E, O, F})},
      {"a gap of 5 between two records", zeros, with({{4, 0x11}, {10, 0x22}}),
       ips({0x00, 0x00, 0x04, 0x00, 0x01, 0x11, //
            0x00, 0x00, 0x0A, 0x00, 0x01, 0x22, E, O, F})},
      {"30 equal bytes as a run record", zeros, run,
       ips({0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x1E, 0xAA, E, O, F})},
      {"truncation after EOF", zeros, bytes(40, 0x00),
       ips({E, O, F, 0x00, 0x00, 0x28})},
      {"growth", bytes(4, 0x00), bytes{0, 0, 0, 0, 0x33, 0x44},
       ips({0x00, 0x00, 0x04, 0x00, 0x02, 0x33, 0x44, E, O, F})},
  };
  for (const exact_case &c : cases) {
    bytes patch;
    std::string error;
    ASSERT_TRUE(make_ips_patch(c.source, c.target, patch, error)) << c.name;
    EXPECT_EQ(patch, c.patch) << c.name;
  }
}

TEST(make_ips_patch, starts_a_record_at_the_eof_offset_a_byte_earlier) {
  // The offset 0x454F46 is written as the letters EOF, which a reader would take for the end of
  // the patch. So the record starts at 0x454F45, with a length of 2, and carries that unchanged
  // 0x00 too.
  const bytes source(0x454F50, 0x00);
  bytes target = source;
  target[0x454F46] = 0x77;
  bytes patch;
  std::string error;
  ASSERT_TRUE(make_ips_patch(source, target, patch, error));
  EXPECT_EQ(patch, ips({0x45, 0x4F, 0x45, 0x00, 0x02, 0x00, 0x77, E, O, F}));
}

struct bad_patch {
  const char *name;
  bytes patch;
  const char *reason;
};

TEST(apply_ips_patch, refuses_a_bad_patch_with_its_reason) {
  // The last row asks for 0x000800 = 2048 bytes, more than this source has. After EOF only exactly
  // 3 bytes can be a truncation size, so 1, 2, 4 and 6 more are refused.
  const bytes source = make_random_image(1, 1024);
  // clang-format off
  const bad_patch cases[] = {
      {"bad magic",          {'P', 'A', 'T', 'C', 'X', E, O, F}, "not an IPS patch"},
      {"empty",              {},                                 "not an IPS patch"},
      {"magic cut short",    {'P', 'A', 'T'},                    "not an IPS patch"},
      {"no EOF",             ips({}),                            "no EOF"},
      {"record cut short",   ips({0x00, 0x00, 0x10, 0x00}),      "record is cut short"},
      {"data cut short",     ips({0, 0, 0x10, 0, 4, 0xAA, 0xBB}), "record is cut short"},
      {"EOF missing after a record",
                             ips({0, 0, 0x10, 0, 1, 0xAA}),      "no EOF"},
      {"run cut short",      ips({0, 0, 0x10, 0, 0, 0, 5}),      "run record is cut short"},
      {"run of count 0",     ips({0, 0, 0x10, 0, 0, 0, 0, 0xAA, E, O, F}),
                                                                 "count of 0"},
      {"1 byte after EOF",   ips({E, O, F, 0x00}),               "data after EOF"},
      {"2 bytes after EOF",  ips({E, O, F, 0x00, 0x10}),         "data after EOF"},
      {"4 bytes after EOF",  ips({E, O, F, 0, 0, 0x10, 0}),      "data after EOF"},
      {"EOF twice",          ips({E, O, F, E, O, F, E, O, F}),   "data after EOF"},
      {"truncation that would grow",
                             ips({E, O, F, 0x00, 0x08, 0x00}),   "truncation size"},
  };
  // clang-format on
  for (const bad_patch &c : cases) {
    bytes target = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(
        apply_ips_patch(source, c.patch.data(), c.patch.size(), target, error))
        << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos)
        << c.name << ": " << error;
    EXPECT_TRUE(target.empty()) << c.name;
    EXPECT_FALSE(reference_apply_ips(source, c.patch, target)) << c.name;
  }
}

TEST(apply_ips_patch, refuses_an_output_over_the_limit) {
  // One byte over, with a patch that changes nothing, so only the size of the output can be
  // refused.
  const bytes source(whole_file_limit + 1, 0x22);
  const bytes patch = ips({E, O, F});
  bytes target;
  std::string error;
  EXPECT_FALSE(
      apply_ips_patch(source, patch.data(), patch.size(), target, error));
  EXPECT_NE(error.find("64 MiB"), std::string::npos) << error;
  EXPECT_TRUE(target.empty());

  // Truncated within the limit, the same source is fine.
  const bytes cut = ips({E, O, F, 0x00, 0x03, 0xE8});
  // 0x0003E8 is 1000, so the limit is held against the result's size, not the source's.
  ASSERT_TRUE(apply_ips_patch(source, cut.data(), cut.size(), target, error))
      << error;
  EXPECT_EQ(target, bytes(1000, 0x22));
}

struct applied_case {
  const char *name;
  bytes patch, expected; // from counting_source()
};

// A record past the end sets the new size: 2 bytes at 0x14 make 22, with 16 to 19 zero. The
// truncation comes last, so in the third row the bytes for 12 and 13 do not survive the cut to 6.
// Records count in patch order, and the later one wins where two overlap.
TEST(apply_ips_patch, grows_and_truncates_as_the_format_says) {
  // clang-format off
  const applied_case cases[] = {
      {"a record past the end grows the image, the gap zeros",
       ips({0x00, 0x00, 0x14, 0x00, 0x02, 0xAA, 0xBB, E, O, F}),
       {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD,
        0xE, 0xF, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB}},
      {"a run record just past the end",
       ips({0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x03, 0xCC, E, O, F}),
       {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD,
        0xE, 0xF, 0xCC, 0xCC, 0xCC}},
      {"records, then the truncation",
       ips({0x00, 0x00, 0x02, 0x00, 0x01, 0xEE,
            0x00, 0x00, 0x0C, 0x00, 0x02, 0x11, 0x22, E, O, F,
            0x00, 0x00, 0x06}),
       {0x0, 0x1, 0xEE, 0x3, 0x4, 0x5}},
      {"a truncation to the same size changes nothing",
       ips({E, O, F, 0x00, 0x00, 0x10}),
       {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD,
        0xE, 0xF}},
      {"a later record overwrites an earlier one",
       ips({0x00, 0x00, 0x01, 0x00, 0x02, 0x55, 0x55,
            0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x66, E, O, F}),
       {0x0, 0x55, 0x66, 0x66, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC,
        0xD, 0xE, 0xF}},
      {"a later record writes back what an earlier one changed",
       ips({0x00, 0x00, 0x03, 0x00, 0x01, 0x99,
            0x00, 0x00, 0x0A, 0x00, 0x02, 0x77, 0x77,
            0x00, 0x00, 0x0A, 0x00, 0x03, 0x0A, 0x0B, 0x0C, E, O, F}),
       {0x0, 0x1, 0x2, 0x99, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC,
        0xD, 0xE, 0xF}},
      {"grown past the end, then truncated back to the size",
       ips({0x00, 0x00, 0x12, 0x00, 0x01, 0x42, E, O, F, 0x00, 0x00, 0x10}),
       {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD,
        0xE, 0xF}},
  };
  // clang-format on
  const bytes source = counting_source();
  for (const applied_case &c : cases) {
    bytes target, reference;
    std::string error;
    ASSERT_TRUE(
        apply_ips_patch(source, c.patch.data(), c.patch.size(), target, error))
        << c.name << ": " << error;
    EXPECT_EQ(target, c.expected) << c.name;
    ASSERT_TRUE(reference_apply_ips(source, c.patch, reference)) << c.name;
    EXPECT_EQ(reference, c.expected) << c.name;

    // In place: the same bytes, and the end of what differs from the
    // source, as a comparison of the two finds it.
    bytes image = source;
    // No row here gives 99, so a call that left changed_end alone would fail the check.
    std::size_t changed_end = 99;
    ASSERT_TRUE(apply_ips_patch_in_place(image, c.patch.data(), c.patch.size(),
                                         changed_end, error))
        << c.name << ": " << error;
    EXPECT_EQ(image, c.expected) << c.name;
    // The expected end is one past the last difference. When the sizes differ it is the larger
    // size: 16 grown to 22 gives 22, 16 cut to 6 gives 16.
    std::size_t differs = std::max(image.size(), source.size());
    // Otherwise it is found from the back. In the row that writes 0x0A to 0x0C back, only offset 3
    // stays changed, so 4 is expected although a record reached offset 12; where nothing differs
    // it comes down to 0.
    if (image.size() == source.size())
      while (differs > 0 && image[differs - 1] == source[differs - 1])
        --differs;
    EXPECT_EQ(changed_end, differs) << c.name;
  }
}

// A malformed patch leaves the image in place as it was, even after
// records that could have been written.
TEST(apply_ips_patch_in_place, leaves_the_image_as_it_was_on_failure) {
  const bytes source = counting_source();
  // Each patch starts with a good record putting 0x55 at offset 1, then fails: on a record cut
  // short, on a truncation to 32 of a 16-byte image, on one stray byte after EOF. Writing records
  // as they are read, with no way back, would leave the 0x55 behind.
  for (const bytes &patch :
       {ips({0x00, 0x00, 0x01, 0x00, 0x01, 0x55, 0x00, 0x00}),
        ips({0x00, 0x00, 0x01, 0x00, 0x01, 0x55, E, O, F, 0x00, 0x00, 0x20}),
        ips({0x00, 0x00, 0x01, 0x00, 0x01, 0x55, E, O, F, 0x01})}) {
    bytes image = source;
    std::size_t changed_end = 0;
    std::string error;
    EXPECT_FALSE(apply_ips_patch_in_place(image, patch.data(), patch.size(),
                                          changed_end, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(image, source);
  }
}

} // namespace
