/*
 * Checks how an image is judged to start with a 512-byte copier header or not, and which evidence
 * is given for the verdict. Each row of the table is turned into bytes by image_of, judged in
 * memory by layout_of_bytes, then written to a temporary file and judged again by
 * layout_of_stream; both must match the row. A separate test covers the offset arithmetic in
 * image_layout that follows from the verdict.
 */
#include "rom/layout.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "rom/checksum.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// A checksum pair written into the cartridge data from file offset
// `start` (0: the file as it is; 512: past a copier header).
struct pair_at {
  long start;
  long pair;     // checksum_pair_low or checksum_pair_high
  bool true_sum; // the image's true checksum, or a valid pair that is not
};

// Rows combine these by name. The headered ones put the same pair 512 bytes further on, where it
// lies when a header comes first.
constexpr pair_at low{0, checksum_pair_low, true};
constexpr pair_at high{0, checksum_pair_high, true};
constexpr pair_at headered_low{copier_header_bytes, checksum_pair_low, true};
constexpr pair_at headered_high{copier_header_bytes, checksum_pair_high, true};
constexpr pair_at low_untrue{0, checksum_pair_low, false};
constexpr pair_at headered_untrue{copier_header_bytes, checksum_pair_low,
                                  false};

// Zero bytes hold no valid checksum pair (complement 0 + checksum 0 is
// not 0xFFFF); `pairs` are written in order, so that a true sum written
// last counts the pairs before it.
std::vector<uint8_t> image_of(long size, std::vector<pair_at> pairs) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size), 0);
  for (const pair_at &p : pairs) {
    uint8_t *data = bytes.data() + p.start;
    // Counted from p.start, so that for a headered pair the first 512 bytes are not passed on to
    // be summed. The image must be long enough to hold the pair after p.start.
    const std::size_t left = bytes.size() - static_cast<std::size_t>(p.start);
    if (p.true_sum) {
      // A pair written later changes bytes that an earlier sum has counted. With {headered_low,
      // low} the pair for start 0 ends up true and the headered one stale; the reverse order swaps
      // them, which is how the two checksum_sum rows differ.
      write_checksum_pair(data, left, p.pair);
      continue;
    }
    // Stored low byte first. The two words add up to 0xFFFF, so the pair passes as valid although
    // it was not computed from the image.
    const uint8_t untrue[] = {0x34, 0x12, 0xCB, 0xED}; // 0x1234 + 0xEDCB
    std::copy(untrue, untrue + 4, data + p.pair);
  }
  return bytes;
}

struct layout_case {
  const char *name;
  // Size of the whole file, with any header included.
  long size;
  std::vector<pair_at> pairs;
  copier_header asked;
  // Expected verdict. Under detect, rows without a pair give false whatever their size, even for
  // exact banks; true takes a pair at its headerless place. That pair still loses to a size of
  // banks plus 512, and to a headered pair when neither sum is true.
  bool headerless;
  // Expected reason, checked apart from the verdict because different reasons can lead to the same
  // one. An explicit request gives chosen, even where a pair in the image speaks against it.
  header_evidence evidence;
};

using evidence = header_evidence;
constexpr copier_header detect = copier_header::detect;
// Rows add to this to steer the size evidence: nothing more leaves whole 0x8000-byte banks, 512
// more looks like banks after a header, and 100 more fits neither, so that only pairs can tell.
constexpr long banks = 0x10000; // two banks

// clang-format off
const layout_case layout_cases[] = {
    {"empty",                          0,            {},                           detect,                 false, evidence::too_small},
    {"short of a bank, no pair",       0x7FE0,       {},                           detect,                 false, evidence::too_small},
    {"short of a bank, with a pair",   0x7FE0,       {low},                        detect,                 true,  evidence::checksum_found},
    {"banks and a low pair",           banks,        {low},                        detect,                 true,  evidence::checksum_found},
    {"banks and a high pair",          banks,        {high},                       detect,                 true,  evidence::checksum_found},
    {"banks and 512 bytes",            banks + 512,  {},                           detect,                 false, evidence::header_size},
    {"banks and 512, a headerless pair", banks + 512, {low},                       detect,                 false, evidence::header_size},
    {"banks, no pair",                 banks,        {},                           detect,                 false, evidence::banks_only},
    {"banks, a pair 512 bytes later",  banks,        {headered_low},               detect,                 false, evidence::checksum_found},
    {"neither size, no pair",          banks + 100,  {},                           detect,                 false, evidence::neither_size},
    {"neither size, a low pair",       banks + 100,  {low},                        detect,                 true,  evidence::checksum_found},
    {"neither size, a high pair",      0x18000 + 1,  {high},                       detect,                 true,  evidence::checksum_found},
    {"neither size, a later pair",     banks + 100,  {headered_low},               detect,                 false, evidence::checksum_found},
    {"neither size, a later high pair", 0x18000 + 1, {headered_high},              detect,                 false, evidence::checksum_found},
    {"both, the headerless sum true",  banks + 100,  {headered_low, low},          detect,                 true,  evidence::checksum_sum},
    {"both, the headered sum true",    banks + 100,  {low, headered_low},          detect,                 false, evidence::checksum_sum},
    {"both, neither sum true",         banks + 100,  {low_untrue, headered_untrue}, detect,                false, evidence::both_pairs},
    {"no asked for, header size",      banks + 512,  {},                           copier_header::absent,  true,  evidence::chosen},
    {"yes asked for, with a pair",     banks,        {low},                        copier_header::present, false, evidence::chosen},
};
// clang-format on

// Detection decides the layout and says why, the same from bytes and
// from a file's stream.
TEST(layout_of_bytes, gives_the_layout_and_the_evidence_for_it) {
  const temp_dir dir;
  for (const layout_case &c : layout_cases) {
    const std::vector<uint8_t> bytes = image_of(c.size, c.pairs);
    // The empty row passes a size of 0 here, with a pointer that may be null.
    const image_layout from_bytes =
        layout_of_bytes(bytes.data(), bytes.size(), c.asked);
    EXPECT_EQ(from_bytes.headerless, c.headerless) << c.name;
    EXPECT_EQ(from_bytes.evidence, c.evidence) << c.name;
    EXPECT_EQ(from_bytes.file_size, c.size) << c.name;

    // Each row reuses this one name, so the stream below must be closed before the next row writes
    // it.
    write_file(dir.file("image"), bytes);
    FILE *file = std::fopen(dir.file("image").c_str(), "rb");
    ASSERT_NE(file, nullptr) << c.name;
    // The stream version is told the size by its caller, so the row's own size is passed.
    const image_layout from_stream = layout_of_stream(file, c.size, c.asked);
    std::fclose(file);
    EXPECT_EQ(from_stream.headerless, c.headerless) << c.name;
    EXPECT_EQ(from_stream.evidence, c.evidence) << c.name;
  }
}

// Catalogue and file offsets convert both ways in either layout, and only
// a header followed by cartridge data tells the cartridge from the file.
TEST(image_layout, converts_offsets_and_tells_a_header_with_data) {
  const image_layout headered{false, 0x10000 + 512};
  const image_layout headerless{true, 0x10000};
  // Catalogue offsets count the 512 header bytes even when the file has none: 0x30200 less 0x200
  // is 0x30000. In a headered file both offsets are the same.
  EXPECT_EQ(headerless.file_offset(0x30200), 0x30000);
  EXPECT_EQ(headerless.catalogue_offset(0), 512);
  EXPECT_EQ(headered.catalogue_offset(0x1234), 0x1234);
  // Starting from a file offset suits both layouts: without a header 77 becomes 589 and comes back
  // as 77.
  for (const image_layout &l : {headered, headerless})
    EXPECT_EQ(l.file_offset(l.catalogue_offset(77)), 77);

  EXPECT_TRUE(headered.has_header_and_data());
  EXPECT_FALSE(headerless.has_header_and_data());
  // 512 bytes are a header with nothing after it; the next line's 513 leave one byte of data,
  // which is enough.
  EXPECT_FALSE((image_layout{false, 512}.has_header_and_data()));
  EXPECT_TRUE((image_layout{false, 513}.has_header_and_data()));
  EXPECT_EQ(with_copier_header(0x180000), 0x180200);
}

} // namespace
