#include "rom/layout.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "rom/checksum.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// Zero bytes hold no valid checksum pair (complement 0 + checksum 0 is
// not 0xFFFF); `pair` (if not -1) gets one.
std::vector<uint8_t> image_of(long size, long pair) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size), 0);
  if (pair >= 0)
    write_checksum_pair(bytes.data(), bytes.size(), pair);
  return bytes;
}

struct layout_case {
  const char *name;
  long size;
  long pair; // where a valid checksum pair stands, or -1
  copier_header asked;
  bool headerless;
  header_evidence evidence;
};

// clang-format off
const layout_case layout_cases[] = {
    {"empty",                       0,                  -1,                 copier_header::detect,  false, header_evidence::too_small},
    {"short of a bank, with a pair", 0x7FE0,            checksum_pair_low,  copier_header::detect,  false, header_evidence::too_small},
    {"banks and a low pair",        0x10000,            checksum_pair_low,  copier_header::detect,  true,  header_evidence::checksum_found},
    {"banks and a high pair",       0x10000,            checksum_pair_high, copier_header::detect,  true,  header_evidence::checksum_found},
    {"banks and 512 bytes",         0x10000 + 512,      -1,                 copier_header::detect,  false, header_evidence::header_size},
    {"banks, no pair",              0x10000,            -1,                 copier_header::detect,  false, header_evidence::banks_only},
    {"neither size, with a pair",   0x10000 + 100,      checksum_pair_low,  copier_header::detect,  false, header_evidence::neither_size},
    {"no asked for, header size",   0x10000 + 512,      -1,                 copier_header::absent,  true,  header_evidence::chosen},
    {"yes asked for, with a pair",  0x10000,            checksum_pair_low,  copier_header::present, false, header_evidence::chosen},
};
// clang-format on

// Detection decides the layout and says why, the same from bytes and
// from a file's stream.
TEST(layout_of_bytes, gives_the_layout_and_the_evidence_for_it) {
  const temp_dir dir;
  for (const layout_case &c : layout_cases) {
    const std::vector<uint8_t> bytes = image_of(c.size, c.pair);
    const image_layout from_bytes =
        layout_of_bytes(bytes.data(), bytes.size(), c.asked);
    EXPECT_EQ(from_bytes.headerless, c.headerless) << c.name;
    EXPECT_EQ(from_bytes.evidence, c.evidence) << c.name;
    EXPECT_EQ(from_bytes.file_size, c.size) << c.name;

    write_file(dir.file("image"), bytes);
    FILE *file = std::fopen(dir.file("image").c_str(), "rb");
    ASSERT_NE(file, nullptr) << c.name;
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
  EXPECT_EQ(headerless.file_offset(0x30200), 0x30000);
  EXPECT_EQ(headerless.catalogue_offset(0), 512);
  EXPECT_EQ(headered.catalogue_offset(0x1234), 0x1234);
  for (const image_layout &l : {headered, headerless})
    EXPECT_EQ(l.file_offset(l.catalogue_offset(77)), 77);

  EXPECT_TRUE(headered.has_header_and_data());
  EXPECT_FALSE(headerless.has_header_and_data());
  EXPECT_FALSE((image_layout{false, 512}.has_header_and_data()));
  EXPECT_TRUE((image_layout{false, 513}.has_header_and_data()));
  EXPECT_EQ(with_copier_header(0x180000), 0x180200);
}

} // namespace
