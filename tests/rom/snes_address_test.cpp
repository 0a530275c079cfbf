#include "rom/snes_address.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "rom/checksum.h"
#include "rom/layout.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

constexpr long mib = 0x100000;

snes_mapping mapping_of(mapping_kind kind, bool fastrom = false) {
  snes_mapping m;
  m.kind = kind;
  m.fastrom = fastrom;
  return m;
}

// A cartridge offset and the one address it prints as; each is read back
// to the offset.
struct address_case {
  mapping_kind kind;
  bool fastrom;
  long cartridge;
  const char *address;
};

constexpr mapping_kind lorom = mapping_kind::lorom, hirom = mapping_kind::hirom,
                       exlorom = mapping_kind::exlorom,
                       exhirom = mapping_kind::exhirom;

const address_case both_ways[] = {
    {lorom, false, 0x000000, "$00:8000"},
    {lorom, false, 0x007FFF, "$00:FFFF"}, // a bank's last byte
    {lorom, false, 0x008000, "$01:8000"}, // the next bank's first
    {lorom, false, 0x110000, "$22:8000"},
    {lorom, false, 0x3EFFFF, "$7D:FFFF"}, // the last bank below RAM
    {lorom, false, 0x3F0000, "$FE:8000"}, // past RAM banks 0x7E-0x7F
    {lorom, false, 0x3FFFFF, "$FF:FFFF"},
    {lorom, true, 0x000000, "$80:8000"}, // FastROM
    {lorom, true, 0x110000, "$A2:8000"},
    {lorom, true, 0x3F0000, "$FE:8000"},
    {hirom, false, 0x000000, "$C0:0000"},
    {hirom, false, 0x00FFFF, "$C0:FFFF"},
    {hirom, false, 0x010000, "$C1:0000"},
    {hirom, true, 0x123456, "$D2:3456"},
    {hirom, false, 0x3FFFFF, "$FF:FFFF"},
    {exlorom, false, 0x000000, "$80:8000"}, // whatever bit 4 says
    {exlorom, false, 0x3FFFFF, "$FF:FFFF"},
    {exlorom, false, 0x400000, "$00:8000"}, // the 4 MiB line
    {exlorom, false, 0x407FFF, "$00:FFFF"},
    {exlorom, false, 0x5F8000, "$3F:8000"},
    {exlorom, false, 0x7EFFFF, "$7D:FFFF"},
    {exhirom, false, 0x3FFFFF, "$FF:FFFF"},
    {exhirom, false, 0x400000, "$40:0000"}, // the 4 MiB line
    {exhirom, false, 0x40FFFF, "$40:FFFF"},
    {exhirom, false, 0x5FFFFF, "$5F:FFFF"},
    {exhirom, false, 0x7DFFFF, "$7D:FFFF"},
    {exhirom, false, 0x7E8000, "$3E:8000"}, // RAM banks: the low mirror
};

TEST(snes_address, prints_each_offset_and_reads_it_back) {
  for (const address_case &c : both_ways) {
    const snes_mapping m = mapping_of(c.kind, c.fastrom);
    SCOPED_TRACE(std::string(mapping_name(c.kind)) + " " + c.address);
    const auto address = snes_address_of(m, c.cartridge);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(format_snes_address(*address), c.address);
    const auto parsed = parse_snes_address(c.address);
    ASSERT_TRUE(parsed.has_value());
    long back = -1;
    ASSERT_EQ(cartridge_offset_of(m, *parsed, 8 * mib, back),
              address_fault::none);
    EXPECT_EQ(back, c.cartridge);
  }
}

// Mirror and FastROM banks read to the offset their one printed form has.
const address_case mirrors[] = {
    {lorom, false, 0x110200, "$A2:8200"}, // FastROM bank of slow $22
    {lorom, true, 0x110200, "$22:8200"},  // slow bank of a FastROM image
    {lorom, false, 0x200000, "$C0:8000"},
    {lorom, false, 0x3EFFFF, "$FD:FFFF"},
    {hirom, false, 0x008000, "$00:8000"},
    {hirom, false, 0x3FFFFF, "$BF:FFFF"},
    {hirom, false, 0x000000, "$40:0000"},
    {hirom, false, 0x3DFFFF, "$7D:FFFF"},
    {hirom, false, 0x128000, "$92:8000"},
    {exlorom, false, 0x408000, "$01:8000"},
    {exhirom, false, 0x008000, "$80:8000"}, // first part, upper half
    {exhirom, false, 0x408000, "$00:8000"}, // second part, upper half
    {exhirom, false, 0x7FFFFF, "$3F:FFFF"},
};

TEST(snes_address, reads_mirror_and_fastrom_banks_to_one_offset) {
  for (const address_case &c : mirrors) {
    SCOPED_TRACE(std::string(mapping_name(c.kind)) + " " + c.address);
    long back = -1;
    ASSERT_EQ(cartridge_offset_of(mapping_of(c.kind, c.fastrom),
                                  *parse_snes_address(c.address), 8 * mib,
                                  back),
              address_fault::none);
    EXPECT_EQ(back, c.cartridge);
  }
}

TEST(snes_address, gives_no_address_where_the_mapping_has_none) {
  EXPECT_FALSE(snes_address_of(mapping_of(mapping_kind::none), 0));
  EXPECT_FALSE(snes_address_of(mapping_of(lorom), 0x400000));
  EXPECT_FALSE(snes_address_of(mapping_of(hirom), 0x400000));
  EXPECT_FALSE(snes_address_of(mapping_of(exlorom), 0x7F0000)); // bank 0x7E
  EXPECT_FALSE(snes_address_of(mapping_of(exhirom), 0x7E0000)); // low half
  EXPECT_FALSE(snes_address_of(mapping_of(exhirom), 0x800000));
  EXPECT_FALSE(snes_address_of(mapping_of(lorom), -1));
}

struct fault_case {
  mapping_kind kind;
  const char *address;
  address_fault fault;
};

TEST(snes_address, refuses_what_no_rom_of_the_image_holds) {
  const fault_case faults[] = {
      {lorom, "$00:7FFF", address_fault::unmapped}, // below 0x8000
      {lorom, "$7E:8000", address_fault::unmapped}, // RAM
      {lorom, "$7F:FFFF", address_fault::unmapped},
      {hirom, "$00:7FFF", address_fault::unmapped},
      {hirom, "$7E:0000", address_fault::unmapped},
      {hirom, "$C0:0000", address_fault::none},
      {lorom, "$20:8000", address_fault::past_end}, // 0x100000 of 1 MiB
      {lorom, "$1F:FFFF", address_fault::none},
      {hirom, "$D0:0000", address_fault::past_end},
      {exhirom, "$40:0000", address_fault::past_end},
      {mapping_kind::none, "$80:8000", address_fault::no_mapping},
  };
  for (const fault_case &c : faults) {
    SCOPED_TRACE(std::string(mapping_name(c.kind)) + " " + c.address);
    long back = -1;
    EXPECT_EQ(cartridge_offset_of(mapping_of(c.kind),
                                  *parse_snes_address(c.address), mib, back),
              c.fault);
  }
  EXPECT_EQ(describe_address_fault(address_fault::past_end, 0x208000, lorom),
            "$20:8000 lies past the end of the image under lorom");
}

TEST(snes_address, parses_both_written_forms_and_nothing_else) {
  EXPECT_EQ(parse_snes_address("$A2:8200"), 0xA28200u);
  EXPECT_EQ(parse_snes_address("$a28200"), 0xA28200u);
  for (const char *bad : {"A2:8200", "$A2:820", "$A2-8200", "$A2:82000",
                          "$G2:8200", "$", "", "0x110200", "$A2:+200"})
    EXPECT_FALSE(parse_snes_address(bad)) << bad;
}

TEST(snes_address, reads_the_map_mode_low_nibble) {
  const std::pair<uint8_t, mapping_kind> modes[] = {
      {0x20, lorom},
      {0x30, lorom},
      {0x21, hirom},
      {0x31, hirom},
      {0x32, exlorom},
      {0x35, exhirom},
      {0x23, lorom}, // SA-1
      {0x24, mapping_kind::none},
      {0x2A, mapping_kind::none},
  };
  for (const auto &[mode, kind] : modes)
    EXPECT_EQ(mapping_of_map_mode(mode), kind) << int{mode};
}

// A cartridge of `size` bytes with a valid header at each of `places`,
// its map mode `modes[i]`; the last written makes its checksum the true
// sum, the ones before it a valid pair whose checksum is not.
std::vector<uint8_t> cartridge_with(long size, std::vector<long> places,
                                    std::vector<uint8_t> modes, long start) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size + start), 0);
  uint8_t *data = bytes.data() + start;
  const auto length = static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < places.size(); ++i) {
    data[places[i] + header_map_mode] = modes[i];
    const long pair = places[i] + header_checksum_pair;
    const uint8_t untrue[] = {0x34, 0x12, 0xCB, 0xED}; // 0x1234 + 0xEDCB
    std::copy(untrue, untrue + 4, data + pair);
  }
  if (!places.empty())
    write_checksum_pair(data, length, places.back() + header_checksum_pair);
  return bytes;
}

struct detection_case {
  const char *name;
  long size;
  std::vector<long> places; // the last one holds the true sum
  std::vector<uint8_t> modes;
  long start; // 0, or 512 behind a copier header
  mapping_kind kind;
  bool fastrom;
  long header_at;
};

TEST(mapping_of_bytes, reads_the_valid_header_as_the_tie_rule_says) {
  const detection_case cases[] = {
      {"lorom", mib, {0x7FC0}, {0x20}, 0, lorom, false, 0x7FC0},
      {"hirom fast", mib, {0xFFC0}, {0x31}, 0, hirom, true, 0xFFC0},
      {"behind a copier header",
       mib,
       {0xFFC0},
       {0x21},
       512,
       hirom,
       false,
       0xFFC0},
      {"exhirom", 6 * mib, {0x40FFC0}, {0x35}, 0, exhirom, true, 0x40FFC0},
      {"exlorom", 6 * mib, {0x407FC0}, {0x32}, 0, exlorom, true, 0x407FC0},
      {"the true one of two",
       mib,
       {0xFFC0, 0x7FC0},
       {0x21, 0x20},
       0,
       lorom,
       false,
       0x7FC0},
      {"the true one of two, other way",
       6 * mib,
       {0x7FC0, 0x40FFC0},
       {0x20, 0x25},
       0,
       exhirom,
       false,
       0x40FFC0},
      {"SA-1", mib, {0x7FC0}, {0x23}, 0, lorom, false, 0x7FC0},
      {"a map mode of none",
       mib,
       {0x7FC0},
       {0x2C},
       0,
       mapping_kind::none,
       false,
       0x7FC0},
      {"no header", mib, {}, {}, 0, mapping_kind::none, false, -1},
  };
  for (const detection_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes =
        cartridge_with(c.size, c.places, c.modes, c.start);
    const snes_mapping m =
        mapping_of_bytes(bytes.data(), bytes.size(), c.start);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.fastrom, c.fastrom);
    EXPECT_EQ(m.header_at, c.header_at);
    // The layout detected carries the same mapping.
    const image_layout layout =
        layout_of_bytes(bytes.data(), bytes.size(), copier_header::detect);
    EXPECT_EQ(layout.mapping.kind, c.kind);
  }
}

TEST(mapping_of_bytes, breaks_a_tie_of_untrue_headers_by_place) {
  // Both valid, and then one whose checksum is no sum: the order is
  // 0x40FFC0, 0x407FC0, 0xFFC0, 0x7FC0.
  std::vector<uint8_t> bytes =
      cartridge_with(mib, {0x7FC0, 0xFFC0}, {0x20, 0x21}, 0);
  bytes[0x123] ^= 0x01; // neither checksum is the sum now
  EXPECT_EQ(mapping_of_bytes(bytes.data(), bytes.size(), 0).kind, hirom);
}

TEST(layout_of_bytes, reads_a_headerless_extended_image_as_headerless) {
  // 6 MiB is whole banks: only the header at 0x40FFC0 tells.
  const std::vector<uint8_t> bytes =
      cartridge_with(6 * mib, {0x40FFC0}, {0x35}, 0);
  const image_layout layout =
      layout_of_bytes(bytes.data(), bytes.size(), copier_header::detect);
  EXPECT_TRUE(layout.headerless);
  EXPECT_EQ(layout.evidence, header_evidence::checksum_found);
  EXPECT_EQ(layout.mapping.kind, exhirom);
  // Catalogue offsets count the copier header the file lacks.
  EXPECT_EQ(format_snes_address(*layout.snes_address(0x400200)), "$40:0000");
  long offset = 0;
  ASSERT_EQ(layout.offset_of_address(0xC00000, offset), address_fault::none);
  EXPECT_EQ(offset, 0x200);
  // Read through a stream, the file tells the same, the tie too.
  const temp_dir dir;
  for (const auto &image :
       {bytes, cartridge_with(mib, {0xFFC0, 0x7FC0}, {0x21, 0x30}, 512)}) {
    write_file(dir.file("image"), image);
    FILE *file = std::fopen(dir.file("image").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const image_layout streamed = layout_of_stream(
        file, static_cast<long>(image.size()), copier_header::detect);
    std::fclose(file);
    const image_layout held =
        layout_of_bytes(image.data(), image.size(), copier_header::detect);
    EXPECT_EQ(streamed.mapping, held.mapping);
    EXPECT_EQ(streamed.headerless, held.headerless);
  }
}

} // namespace
