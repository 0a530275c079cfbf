// Every command of every format as a hand-written vector, the long
// header at its limits, copies that overlap what they write, and every
// way a block can be malformed.
#include <gtest/gtest.h>

#include "pack/pack.h"
#include "tests/pack/pack_inputs.h"

using namespace tilepeek;
using pack_testing::hex_bytes;

namespace {

// One block as hex text and the bytes it must unpack to. The name is more than a label: expected()
// picks the long outputs by it, so renaming such a case here means renaming it there too.
struct vector_case {
  const char *name;
  compression format;
  // The unpacked text is empty where the output is too long to write out; expected() then builds
  // the bytes.
  const char *packed, *unpacked;
};

constexpr compression lz1 = compression::lz1, lz2 = compression::lz2,
                      lz5 = compression::lz5, hal = compression::hal;

// A short header holds the command in its top three bits and the length less one in the low five:
// 0x23 is command 1 for 4 bytes. With 111 on top it is long: the next three bits are the command,
// and the last two with the following byte make the length less one, so E4 20 is command 1 for
// 0x020 + 1 = 33. Long command 7 stops at FE FF, 0x2FF + 1 = 768, because a first byte of FF is
// the end marker.
const vector_case vectors[] = {
    // Commands 0-3, the same in every format but hal's word fill.
    {"literal", lz1, "02 41 42 43 FF", "41 42 43"},
    {"literal", lz2, "02 41 42 43 FF", "41 42 43"},
    {"literal", lz5, "02 41 42 43 FF", "41 42 43"},
    {"literal", hal, "02 41 42 43 FF", "41 42 43"},
    {"byte fill", lz1, "23 7A FF", "7A 7A 7A 7A"},
    {"byte fill", lz2, "23 7A FF", "7A 7A 7A 7A"},
    {"byte fill", lz5, "23 7A FF", "7A 7A 7A 7A"},
    {"byte fill", hal, "23 7A FF", "7A 7A 7A 7A"},
    {"word fill of 5 bytes ends on its first", lz1, "44 01 02 FF",
     "01 02 01 02 01"},
    {"word fill of 5 bytes ends on its first", lz2, "44 01 02 FF",
     "01 02 01 02 01"},
    {"word fill of 5 bytes ends on its first", lz5, "44 01 02 FF",
     "01 02 01 02 01"},
    {"word fill counts 3 words", hal, "42 01 02 FF", "01 02 01 02 01 02"},
    {"increasing fill wraps after FF", lz1, "64 FE FF", "FE FF 00 01 02"},
    {"increasing fill wraps after FF", lz2, "64 FE FF", "FE FF 00 01 02"},
    {"increasing fill wraps after FF", lz5, "64 FE FF", "FE FF 00 01 02"},
    {"increasing fill wraps after FF", hal, "64 FE FF", "FE FF 00 01 02"},
    // Copies by address: the byte order is the formats' difference, and
    // a copy that runs into what it writes repeats it.
    {"copy from 0x0001, overlapping", lz1, "03 11 22 33 44 87 01 00 FF",
     "11 22 33 44 22 33 44 22 33 44 22 33"},
    {"copy from 0x0001, overlapping", lz2, "03 11 22 33 44 87 00 01 FF",
     "11 22 33 44 22 33 44 22 33 44 22 33"},
    {"copy from 0x0001, overlapping", lz5, "03 11 22 33 44 87 01 00 FF",
     "11 22 33 44 22 33 44 22 33 44 22 33"},
    {"copy from 0x0001, overlapping", hal, "03 11 22 33 44 87 00 01 FF",
     "11 22 33 44 22 33 44 22 33 44 22 33"},
    {"commands 5 and 6 copy as 4 does", lz1, "01 0F F0 A1 00 00 C1 01 00 FF",
     "0F F0 0F F0 F0 0F"},
    {"commands 5 and 6 copy as 4 does", lz2, "01 0F F0 A1 00 00 C1 00 01 FF",
     "0F F0 0F F0 F0 0F"},
    {"a long header's inner 7 copies", lz1, "01 0F F0 FC 02 00 00 FF",
     "0F F0 0F F0 0F"},
    {"a long header's inner 7 copies", lz2, "01 0F F0 FC 02 00 00 FF",
     "0F F0 0F F0 0F"},
    {"a long header's inner 7 copies", hal, "01 0F F0 FC 02 00 01 FF",
     "0F F0 F0 F0 F0"},
    // lz5's own copies.
    {"inverted copy", lz5, "01 0F F1 A1 00 00 FF", "0F F1 F0 0E"},
    {"copy 2 back", lz5, "01 AA BB C3 02 FF", "AA BB AA BB AA BB"},
    {"copy 1 back overlaps", lz5, "00 AA C3 01 FF", "AA AA AA AA AA"},
    {"long 7: inverted copy 1 back inverts what it wrote", lz5,
     "00 5A FC 03 01 FF", "5A A5 5A A5 5A"},
    // hal's own copies.
    {"bit-reversed copy", hal, "01 01 0E A1 00 00 FF", "01 0E 80 70"},
    {"backward copy from 2", hal, "02 41 42 43 C2 00 02 FF",
     "41 42 43 43 42 41"},
    {"bit-reversed copy overlapping", hal, "00 01 A2 00 00 FF", "01 80 01 80"},
    // The long header at its limits: 33 in two bytes, 1024 the most,
    // and lz5's 7 with its most, 768.
    {"32 in one byte", lz2, "3F 55 FF", ""},
    {"33 in two bytes", lz2, "E4 20 55 FF", ""},
    {"1024 in two bytes", lz2, "E7 FF 55 FF", ""},
    {"hal word fill of 1024 words", hal, "EB FF 12 34 FF", ""},
    {"lz5 long 7 of 768", lz5, "00 5A FE FF 01 FF", ""},
};

// The bytes a case unpacks to, the long ones made here.
std::vector<uint8_t> expected(const vector_case &c) {
  // Made a std::string so that == compares the text; on the bare pointers it would compare
  // addresses.
  const std::string name = c.name;
  if (name == "32 in one byte")
    return std::vector<uint8_t>(32, 0x55);
  if (name == "33 in two bytes")
    return std::vector<uint8_t>(33, 0x55);
  if (name == "1024 in two bytes")
    return std::vector<uint8_t>(1024, 0x55);
  // This fill counts words, so 1024 of them come to 2048 bytes.
  if (name == "hal word fill of 1024 words") {
    std::vector<uint8_t> out;
    for (int k = 0; k < 1024; ++k)
      out.insert(out.end(), {0x12, 0x34});
    return out;
  }
  if (name == "lz5 long 7 of 768") {
    // One literal byte and 768 copied ones. Each copied byte inverts the one just before it, so 5A
    // stands at the even places and A5 at the odd.
    std::vector<uint8_t> out(769);
    for (std::size_t k = 0; k < out.size(); ++k)
      out[k] = k % 2 ? 0xA5 : 0x5A;
    return out;
  }
  return hex_bytes(c.unpacked);
}

} // namespace

TEST(unpack, every_command_as_written_out) {
  for (const vector_case &c : vectors) {
    // The format goes into the trace because several formats share a case name.
    SCOPED_TRACE(std::string(compression_name(c.format)) + ": " + c.name);
    std::vector<uint8_t> packed = hex_bytes(c.packed);
    packed.push_back(0x99); // after the end marker: never read
    unpacked_block block;
    unpack_error error;
    // An assertion that ends the test, since the block's bytes and length are only worth comparing
    // after a successful unpack.
    ASSERT_TRUE(
        unpack_block(c.format, packed.data(), packed.size(), block, error))
        << error.reason << " at " << error.offset;
    EXPECT_EQ(block.bytes, expected(c));
    // The packed length counts the end marker but not the 0x99 after it: 23 7A FF gives 3 from an
    // input of 4.
    EXPECT_EQ(block.packed_length, packed.size() - 1);
  }
}

// 266 bytes of literal (0x00, 0x01, ... wrapping), then a copy of 4 from
// 0x0102: the address's byte order decides what comes out.
TEST(unpack, copy_address_byte_order) {
  struct order {
    compression format;
    uint8_t first, second; // the address bytes, as written
  };
  // The low byte comes first in lz1 and lz5, the high byte first in lz2 and hal. Read the wrong
  // way round, 0x0102 becomes 0x0201, or 513, which lies beyond the 266 bytes written, so the
  // unpack would be refused.
  for (const order o : {order{lz1, 0x02, 0x01}, order{lz2, 0x01, 0x02},
                        order{lz5, 0x02, 0x01}, order{hal, 0x01, 0x02}}) {
    SCOPED_TRACE(compression_name(o.format));
    // 0x109 + 1 = 266, long enough that an address with two different nonzero bytes falls inside
    // the output.
    std::vector<uint8_t> packed = {0xE1, 0x09}; // literal of 266
    // The cast wraps at 256, so offset 0x0102 (258) holds 0x02, and the copy of 4 yields 02 03 04
    // 05.
    for (int k = 0; k < 266; ++k)
      packed.push_back(static_cast<uint8_t>(k));
    packed.insert(packed.end(), {0x83, o.first, o.second, 0xFF});
    unpacked_block block;
    unpack_error error;
    ASSERT_TRUE(
        unpack_block(o.format, packed.data(), packed.size(), block, error))
        << error.reason;
    // Checked before the comparison below, whose iterator at 266 needs at least that many bytes to
    // be there.
    ASSERT_EQ(block.bytes.size(), 270u);
    EXPECT_EQ(
        std::vector<uint8_t>(block.bytes.begin() + 266, block.bytes.end()),
        hex_bytes("02 03 04 05"));
  }
}

// A lone end marker is a valid block of no bytes, unlike an input of no bytes, which the malformed
// cases expect to fail.
TEST(unpack, empty_block_is_the_end_marker) {
  for (const compression format : every_compression) {
    unpacked_block block;
    unpack_error error;
    const uint8_t end = 0xFF;
    ASSERT_TRUE(unpack_block(format, &end, 1, block, error));
    EXPECT_TRUE(block.bytes.empty());
    EXPECT_EQ(block.packed_length, 1u);
  }
}

namespace {

// The offset counts packed bytes up to the header of the command that fails, not to the byte where
// reading stopped: 03 41 42 fails at 0. Where the end marker is missing it is the input's length,
// so 00 41 gives 2.
struct malformed_case {
  compression format;
  std::string packed;
  std::size_t offset;
  const char *reason; // a part of it
};

// `times` long fills make the most a block may hold: 64 byte fills of
// 1024, or 32 hal word fills of 1024 words.
std::string filled_to_the_limit(const char *fill, int times = 64) {
  // The fill's text ends in a space, which keeps its last byte apart from the next repeat and from
  // whatever the caller appends.
  std::string out;
  for (int k = 0; k < times; ++k)
    out += fill;
  return out;
}

} // namespace

TEST(unpack, malformed_blocks_name_the_command_and_why) {
  // In the cases that pass the limit, the offset is the length of the fills before the failing
  // command: 64 of 3 bytes make 192, and 32 of 4 bytes make 128. The hal copy of 3 backward from 1
  // would read 1, 0 and then -1.
  const malformed_case cases[] = {
      {lz2, "", 0, "input ends before the end marker"},
      {lz2, "00 41", 2, "input ends before the end marker"},
      {lz2, "03 41 42", 0, "input ends inside a command"},
      {lz2, "00 41 E0", 2, "input ends inside a command"},
      {lz2, "00 41 20", 2, "input ends inside a command"},
      {lz2, "00 41 40 01", 2, "input ends inside a command"},
      {lz2, "00 41 80 00", 2, "input ends inside a command"},
      {lz5, "00 41 C0", 2, "input ends inside a command"},
      {lz2, "80 00 00 FF", 0,
       "copy from 0x0000, beyond the 0x0000 bytes written"},
      {lz2, "00 41 80 00 01 FF", 2,
       "copy from 0x0001, beyond the 0x0001 bytes written"},
      {lz1, "00 41 80 00 01 FF", 2, "copy from 0x0100, beyond"},
      {lz1, "00 41 A0 01 00 FF", 2, "beyond"},
      {lz1, "00 41 FC 00 01 00 FF", 2, "beyond"},
      {lz5, "00 41 A0 01 00 FF", 2, "beyond"},
      {hal, "00 41 A0 00 01 FF", 2, "beyond"},
      {hal, "00 41 C0 00 01 FF", 2, "beyond"},
      {lz5, "00 41 C0 00 FF", 2, "distance 0"},
      {lz5, "00 41 C0 02 FF", 2, "before the start"},
      {lz5, "00 41 FC 00 02 FF", 2, "before the start"},
      {hal, "01 41 42 C2 00 01 FF", 3, "runs before the start"},
      {lz2, filled_to_the_limit("E7 FF 00 ") + "00 41 FF", 192,
       "output passes 65536"},
      {lz5, filled_to_the_limit("E7 FF 00 ") + "C0 01 FF", 192,
       "output passes 65536"},
      {hal, filled_to_the_limit("EB FF 00 00 ", 32) + "40 00 00 FF", 128,
       "output passes 65536"},
  };
  for (const malformed_case &c : cases) {
    // Cut to 40 characters because the filled cases run to hundreds.
    SCOPED_TRACE(std::string(compression_name(c.format)) + ": " +
                 c.packed.substr(0, 40));
    const std::vector<uint8_t> packed = hex_bytes(c.packed);
    unpacked_block block;
    unpack_error error;
    EXPECT_FALSE(
        unpack_block(c.format, packed.data(), packed.size(), block, error));
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    // Output from commands before the bad one must not be left behind: 00 41 has already produced
    // a byte when the missing end marker is found.
    EXPECT_TRUE(block.bytes.empty());
  }
}

// The limit itself is allowed: 64 fills of 1024 make 65536 bytes, and one literal more is what the
// malformed cases see refused.
TEST(unpack, exactly_the_limit_unpacks) {
  const std::vector<uint8_t> packed =
      hex_bytes(filled_to_the_limit("E7 FF 07 ") + "FF");
  unpacked_block block;
  unpack_error error;
  ASSERT_TRUE(unpack_block(lz2, packed.data(), packed.size(), block, error));
  EXPECT_EQ(block.bytes, std::vector<uint8_t>(unpacked_limit, 0x07));
}

TEST(unpack, names) {
  for (const compression format : every_compression)
    EXPECT_EQ(compression_named(compression_name(format)), format);
  // A second name accepted for hal; the list of names below leaves it out.
  EXPECT_EQ(compression_named("lz19"), hal);
  // An unknown name gives a result that tests false, not some default format.
  EXPECT_FALSE(compression_named("lz3"));
  EXPECT_EQ(compression_names(), "lz1, lz2, lz5, hal");
}
