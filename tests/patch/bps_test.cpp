/*
 * Tests the BPS number coding, the patch writer and the patch applier against byte sequences put
 * together by hand. bps_header, append_action and append_offset build a body in file order, and
 * with_footer must come last, because the patch's own CRC covers everything before it. Good
 * patches are checked against known bytes and, in one test, by a second applier; bad_patches
 * spoils a valid patch in many ways, and both appliers must refuse the results.
 */
#include "patch/bps.h"

#include <gtest/gtest.h>
#include <limits>
#include <zlib.h>

#include "rom/random_image.h"
#include "tests/support/reference_patch.h"

using namespace tilepeek;

namespace {

using bytes = std::vector<uint8_t>;

// An empty vector gives 0, the CRC-32 of no bytes, which the test of two empty images relies on.
uint32_t crc_of(const bytes &b) {
  return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

void append_crc(bytes &out, uint32_t crc) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(crc >> shift)); // little-endian
}

// "BPS1", the three sizes, no metadata unless `metadata` says.
bytes bps_header(uint64_t source_size, uint64_t target_size,
                 uint64_t metadata = 0) {
  bytes patch = {'B', 'P', 'S', '1'};
  append_bps_number(patch, source_size);
  append_bps_number(patch, target_size);
  append_bps_number(patch, metadata);
  return patch;
}

// One action number: the command in the low 2 bits, length - 1 above.
void append_action(bytes &patch, int command, uint64_t length) {
  // length must be at least 1, as 0 would wrap. A source_copy of 3 is (2 << 2) | 2 = 10, written
  // as the byte 0x8A.
  append_bps_number(patch, (length - 1) << 2 | uint64_t(command));
}
void append_offset(bytes &patch, int64_t offset) {
  // The sign goes in the low bit and the distance above it: +5 becomes 10, -8 becomes 17.
  append_bps_number(patch, offset < 0 ? uint64_t(-offset) << 1 | 1
                                      : uint64_t(offset) << 1);
}
constexpr int source_read = 0, target_read = 1, source_copy = 2,
              target_copy = 3;

// `body` with the footer: the two CRCs given, the patch's own computed.
bytes with_footer(bytes body, uint32_t source_crc, uint32_t target_crc) {
  append_crc(body, source_crc);
  append_crc(body, target_crc);
  append_crc(body, crc_of(body));
  return body;
}

// The final byte has its high bit set, and groups after the first are stored less 1, which leaves
// one encoding for a value. 200 is 72 + 1 * 128: 72 is 0x48, then 1 - 1 = 0 with the high bit is
// 0x80.
TEST(bps_numbers, have_one_encoding_each_and_come_back) {
  // clang-format off
  const struct { uint64_t value; bytes encoding; } written[] = {
      {0,     {0x80}},
      {127,   {0xFF}},
      {128,   {0x00, 0x80}},       // the second byte counts from 128
      {200,   {0x48, 0x80}},
      {16511, {0x7F, 0xFF}},       // the largest in two bytes
      {16512, {0x00, 0x00, 0x80}},
  };
  // clang-format on
  for (const auto &c : written) {
    bytes out;
    write_bps_number(c.value, out);
    EXPECT_EQ(out, c.encoding) << c.value;
  }
  // Values up to the end of the 64-bit range, where a shift or the added 1 could overflow.
  // read_bps_number moves `at` past what it read, so it must stop exactly at the end.
  for (const uint64_t value :
       {uint64_t{0}, uint64_t{1} << 32, uint64_t{1} << 63,
        std::numeric_limits<uint64_t>::max() - 1,
        std::numeric_limits<uint64_t>::max()}) {
    bytes ours, reference;
    write_bps_number(value, ours);
    append_bps_number(reference, value);
    EXPECT_EQ(ours, reference) << value;
    const uint8_t *at = ours.data();
    uint64_t read = 0;
    ASSERT_EQ(read_bps_number(at, ours.data() + ours.size(), read),
              bps_number_read::ok)
        << value;
    EXPECT_EQ(read, value);
    EXPECT_EQ(at, ours.data() + ours.size()) << value;
  }
}

TEST(bps_numbers, refuse_one_cut_short_or_too_large) {
  const bytes cut = {0x00, 0x7F};
  const uint8_t *at = cut.data();
  uint64_t value;
  EXPECT_EQ(read_bps_number(at, cut.data() + cut.size(), value),
            bps_number_read::cut_short);
  // The largest value takes ten bytes, the tenth with a weight of 2^63. Raising that group from 0
  // to 1 passes 64 bits, though the bytes would go on to end properly.
  bytes huge;
  append_bps_number(huge, std::numeric_limits<uint64_t>::max());
  huge.back() = 0x01; // the last group one larger, and the number goes on
  huge.push_back(0x80);
  at = huge.data();
  EXPECT_EQ(read_bps_number(at, huge.data() + huge.size(), value),
            bps_number_read::too_large);
  // No byte ends this number, but its value passes 64 bits at the tenth byte, so the answer is
  // too_large rather than cut_short.
  const bytes eleven(11, 0x7F);
  at = eleven.data();
  EXPECT_EQ(read_bps_number(at, eleven.data() + eleven.size(), value),
            bps_number_read::too_large);
}

TEST(make_bps_patch, gives_one_source_read_for_an_image_to_itself) {
  const bytes image = make_random_image(1, 200);
  bytes patch;
  std::string error;
  ASSERT_TRUE(make_bps_patch(image, image, patch, error));
  bytes expected = {'B',  'P', 'S', '1', 0x48, 0x80, 0x48, 0x80, 0x80, // sizes
                    0x1C, 0x85}; // SourceRead of 200: (199 << 2) | 0
  EXPECT_EQ(patch, with_footer(expected, crc_of(image), crc_of(image)));

  // No actions at all, and both image CRCs 0. patch still holds the first result, which must be
  // replaced, not added to.
  ASSERT_TRUE(make_bps_patch({}, {}, patch, error));
  EXPECT_EQ(patch, with_footer({'B', 'P', 'S', '1', 0x80, 0x80, 0x80}, 0, 0));
}

TEST(apply_bps_patch, runs_all_four_actions) {
  const bytes source = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  const std::string text = "ABxyzFGHABxyzFGHHHHHH";
  const bytes expected(text.begin(), text.end());
  // The copies keep two cursors, one in the source and one in the target, each moved by its own
  // offsets and by what it copies. SourceRead has none: it reads the source at the place being
  // written.
  bytes body = bps_header(source.size(), expected.size());
  append_action(body, source_read, 2); // AB
  append_action(body, target_read, 3); // xyz
  body.insert(body.end(), {'x', 'y', 'z'});
  append_action(body, source_copy, 3); // FGH: the cursor 0 -> 5
  append_offset(body, +5);
  append_action(body, source_copy, 2); // AB: the cursor 8 -> 0
  append_offset(body, -8);
  append_action(body, target_copy, 6); // xyzFGH: the cursor 0 -> 2
  append_offset(body, +2);
  // Byte 15 is the last one written, so the copy reads bytes it has itself just put down; done as
  // one block move it would read ones not yet there.
  append_action(body, target_copy, 5); // HHHHH, overlapping: 8 -> 15
  append_offset(body, +7);
  const bytes patch = with_footer(body, crc_of(source), crc_of(expected));

  bytes target, reference;
  std::string error;
  ASSERT_TRUE(
      apply_bps_patch(source, patch.data(), patch.size(), target, error))
      << error;
  EXPECT_EQ(target, expected);
  ASSERT_TRUE(reference_apply_bps(source, patch, reference));
  EXPECT_EQ(reference, expected);
}

TEST(apply_bps_patch, makes_a_shorter_target_and_skips_metadata) {
  const bytes source = make_random_image(2, 64);
  const bytes expected(source.begin(), source.begin() + 10);
  bytes body = bps_header(source.size(), expected.size(), 5);
  body.insert(body.end(), {'<', 'x', '/', '>', '\n'}); // metadata
  append_action(body, source_read, 10);
  const bytes patch = with_footer(body, crc_of(source), crc_of(expected));
  bytes target;
  std::string error;
  ASSERT_TRUE(
      apply_bps_patch(source, patch.data(), patch.size(), target, error))
      << error;
  EXPECT_EQ(target, expected);
}

struct bad_patch {
  const char *name;
  bytes patch;
  const char *reason;
};

// The footer is computed after the spoiling, except where the magic, the length or the patch's CRC
// is what is tested, so the check meant is reached rather than the CRC one.
std::vector<bad_patch> bad_patches(const bytes &source) {
  const uint32_t s = crc_of(source);
  const bytes four = {1, 2, 3, 4};
  const uint32_t t = crc_of(four);
  // A valid patch writing `four`: the rows below spoil one thing each.
  bytes good = bps_header(source.size(), 4);
  append_action(good, target_read, 4);
  good.insert(good.end(), four.begin(), four.end());

  std::vector<bad_patch> rows;
  auto row = [&](const char *name, bytes patch, const char *reason) {
    rows.push_back({name, std::move(patch), reason});
  };
  bytes b = with_footer(good, s, t);
  b[3] = '2';
  row("bad magic", b, "not a BPS patch");
  row("too short for its footer", {'B', 'P', 'S', '1', 0, 0, 0, 0},
      "cut short");
  row("header cut short", with_footer({'B', 'P', 'S', '1', 0x00, 0x00}, s, 0),
      "header is cut short");
  b = {'B', 'P', 'S', '1'};
  b.insert(b.end(), 10, 0x7F);
  b.push_back(0x80);
  row("a size too large", with_footer(b, s, 0), "too large");
  b = bps_header(source.size() - 1, 4);
  append_action(b, target_read, 4);
  b.insert(b.end(), four.begin(), four.end());
  row("wrong source size", with_footer(b, s, t),
      source.size() == 256 ? "not for this image: it is for one of 255 bytes"
                           : "not for this image");
  // The search text would be found in "1 bytes" too; the test's own check for " 1 bytes" tells
  // them apart.
  b = bps_header(1, 4);
  append_action(b, target_read, 4);
  b.insert(b.end(), four.begin(), four.end());
  row("made for a one-byte image", with_footer(b, s, t),
      "not for this image: it is for one of 1 byte");
  row("wrong source CRC", with_footer(good, s ^ 1, t), "not for this image");
  b = with_footer(good, s, t);
  b.back() ^= 0x01;
  row("wrong patch CRC", b, "damaged");
  row("wrong target CRC", with_footer(good, s, t ^ 1),
      "result's CRC-32 does not match");
  row("target over 64 MiB",
      with_footer(bps_header(source.size(), (64u << 20) + 1), s, 0),
      "larger than 64 MiB");
  row("metadata cut short", with_footer(bps_header(source.size(), 0, 50), s, 0),
      "metadata is cut short");
  b = bps_header(source.size(), 4);
  b.push_back(0x00); // an action number with no last byte
  row("action number cut short", with_footer(b, s, t), "action is cut short");
  // The 12 footer bytes follow the two given; they must not be taken for the missing data.
  b = bps_header(source.size(), 4);
  append_action(b, target_read, 4);
  b.insert(b.end(), {1, 2});
  row("TargetRead cut short", with_footer(b, s, t), "action is cut short");
  b = bps_header(source.size(), 4);
  append_action(b, source_copy, 4);
  row("SourceCopy offset missing", with_footer(b, s, t), "action is cut short");
  b = bps_header(source.size(), 4);
  append_action(b, target_read, 5);
  b.insert(b.end(), {1, 2, 3, 4, 5});
  row("action past the target's end", with_footer(b, s, t),
      "past the target's end");
  // The target is 4 bytes longer than the source, so the action fits the target and only the
  // source runs out.
  b = bps_header(source.size(), source.size() + 4);
  append_action(b, source_read, source.size() + 4);
  row("SourceRead past the source", with_footer(b, s, t),
      "SourceRead reads past");
  b = bps_header(source.size(), 4);
  append_action(b, source_copy, 4);
  append_offset(b, -1);
  row("SourceCopy before the source", with_footer(b, s, t),
      "SourceCopy reads outside");
  // With 256 bytes the copy starts at 253 and wants 253 to 256, one past the last.
  b = bps_header(source.size(), 4);
  append_action(b, source_copy, 4);
  append_offset(b, int64_t(source.size()) - 3);
  row("SourceCopy past the source", with_footer(b, s, t),
      "SourceCopy reads outside");
  b = bps_header(source.size(), 4);
  append_action(b, target_copy, 4);
  append_offset(b, 0);
  row("TargetCopy before anything is written", with_footer(b, s, t),
      "TargetCopy reads outside");
  // Two bytes are written and the cursor goes to 2, the place being written: the nearest byte that
  // can be copied is at 1.
  b = bps_header(source.size(), 4);
  append_action(b, target_read, 2);
  b.insert(b.end(), {1, 2});
  append_action(b, target_copy, 2);
  append_offset(b, +2);
  row("TargetCopy from where it writes", with_footer(b, s, t),
      "TargetCopy reads outside");
  b = bps_header(source.size(), 8);
  append_action(b, target_read, 4);
  b.insert(b.end(), four.begin(), four.end());
  row("target left short", with_footer(b, s, t), "leave the target short");
  return rows;
}

TEST(apply_bps_patch, refuses_a_bad_patch_with_its_reason) {
  const bytes source = make_random_image(3, 256);
  for (const bad_patch &c : bad_patches(source)) {
    // Filled beforehand, so that the empty check below shows a failure clears it.
    bytes target = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(
        apply_bps_patch(source, c.patch.data(), c.patch.size(), target, error))
        << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos)
        << c.name << ": " << error;
    EXPECT_EQ(error.find(" 1 bytes"), std::string::npos) << error;
    EXPECT_TRUE(target.empty()) << c.name;
    EXPECT_FALSE(reference_apply_bps(source, c.patch, target)) << c.name;
  }
}

} // namespace
