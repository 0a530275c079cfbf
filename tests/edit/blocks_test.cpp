// Where a packed block that grew may go: the first free range with room,
// never across a bank boundary of the mapping; and the bytes a pointer
// holds for an address.
#include "edit/blocks.h"

#include <gtest/gtest.h>
#include <vector>

using namespace tilepeek;

namespace {

struct place_case {
  const char *name;
  mapping_kind kind;
  std::vector<free_range> free;
  long length;
  long placed; // -1: nowhere
  long next;   // where the range it came from starts after it
};

// Offsets count the copier header: banks begin at 0x200 + k * bank.
// clang-format off
const place_case place_cases[] = {
    {"fits_at_the_start",        mapping_kind::lorom,   {{0x1000, 0x2000}},                   0x100, 0x1000, 0x1100},
    {"skips_the_lorom_boundary", mapping_kind::lorom,   {{0x8100, 0x9000}},                   0x200, 0x8200, 0x8400},
    {"ends_at_the_boundary",     mapping_kind::lorom,   {{0x8100, 0x9000}},                   0x100, 0x8100, 0x8200},
    {"hirom_banks_are_64k",      mapping_kind::hirom,   {{0x8100, 0x9000}},                   0x200, 0x8100, 0x8300},
    {"crosses_hirom_64k",        mapping_kind::exhirom, {{0x10100, 0x10400}},                 0x200, 0x10200, 0x10400},
    {"second_range_when_first_is_short", mapping_kind::lorom, {{0x81F0, 0x8280}, {0xA000, 0xB000}}, 0xE6, 0xA000, 0xA0E6},
    {"no_range_has_room",        mapping_kind::lorom,   {{0x1000, 0x1100}},                   0x200, -1, 0x1000},
    {"longer_than_a_bank",       mapping_kind::lorom,   {{0x200, 0x20200}},                   0x8001, -1, 0x200},
    {"no_mapping",               mapping_kind::none,    {{0x1000, 0x2000}},                   0x10, -1, 0x1000},
};
// clang-format on

class free_place : public testing::TestWithParam<place_case> {};

TEST_P(free_place, is_the_first_with_room_in_one_bank) {
  const place_case &c = GetParam();
  image_layout layout{false, 0x400200};
  layout.mapping.kind = c.kind;
  std::vector<free_range> free = c.free;
  EXPECT_EQ(take_free_place(free, c.length, layout), c.placed);
  const std::size_t used = c.placed >= c.free[0].start && c.free.size() > 1 &&
                                   c.placed >= c.free[1].start
                               ? 1
                               : 0;
  EXPECT_EQ(free[used].start, c.next);
}

INSTANTIATE_TEST_SUITE_P(rows, free_place, testing::ValuesIn(place_cases),
                         [](const auto &row) { return row.param.name; });

TEST(pointer_bytes, hold_the_address_low_byte_first) {
  block_pointer long_pointer;
  long_pointer.at = 0x100;
  EXPECT_EQ(pointer_bytes(long_pointer, 0x608000),
            (std::vector<std::pair<long, uint8_t>>{
                {0x100, 0x00}, {0x101, 0x80}, {0x102, 0x60}}));
  block_pointer split{pointer_form::split, 0, 0x10, 0x20, 0x30};
  EXPECT_EQ(pointer_bytes(split, 0x0D9234),
            (std::vector<std::pair<long, uint8_t>>{
                {0x10, 0x34}, {0x20, 0x92}, {0x30, 0x0D}}));
  block_pointer short_pointer{pointer_form::short_address, 0x40, 0, 0, 0};
  EXPECT_EQ(
      pointer_bytes(short_pointer, 0x0D9234),
      (std::vector<std::pair<long, uint8_t>>{{0x40, 0x34}, {0x41, 0x92}}));
}

} // namespace
