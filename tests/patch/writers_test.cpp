// Both writers over pairs of images: every patch, applied by the plain
// appliers in tests/support and by the production ones, gives the target.
#include <gtest/gtest.h>

#include <random>

#include "patch/bps.h"
#include "patch/ips.h"
#include "rom/random_image.h"
#include "tests/support/reference_patch.h"

using namespace tilepeek;

namespace {

struct image_pair {
  std::vector<uint8_t> source, target;
};

constexpr std::size_t eof = 0x454F46; // a record here would read as "EOF"

// `count` bytes from `at` changed: each one differs from the source's.
void change(image_pair &p, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i)
    p.target[i] = static_cast<uint8_t>(p.source[i] ^ (0x5A + i % 3));
}

// `count` bytes from `at` set to `value` (those where the source holds
// `value` already stay unchanged).
void fill(image_pair &p, std::size_t at, std::size_t count, uint8_t value) {
  std::fill_n(p.target.begin() + long(at), count, value);
}

image_pair same_size(uint64_t seed, std::size_t size) {
  image_pair p{make_random_image(seed, size), {}};
  p.target = p.source;
  return p;
}

struct writer_case {
  const char *name;
  image_pair (*make)();
};

const writer_case writer_cases[] = {
    {"scattered changes",
     [] {
       image_pair p = same_size(1, 256 * 1024);
       std::mt19937 random(1);
       for (int n = 0; n < 300; ++n) // single bytes, short and long runs
         change(p, random() % (p.source.size() - 40), 1 + random() % 40);
       return p;
     }},
    {"a change at offset 0",
     [] {
       image_pair p = same_size(2, 1024);
       change(p, 0, 1);
       return p;
     }},
    {"a change at the EOF offset",
     [] {
       image_pair p = same_size(3, 5 << 20);
       change(p, eof, 1);
       return p;
     }},
    {"a record after a gap would start at the EOF offset",
     [] {
       image_pair p = same_size(4, 5 << 20);
       change(p, eof - 8, 3);
       change(p, eof, 6);
       return p;
     }},
    {"a run of one byte from the EOF offset",
     [] {
       image_pair p = same_size(5, 5 << 20);
       fill(p, eof, 100, 0xC3);
       change(p, eof - 1, 1);
       return p;
     }},
    {"a long change split at the EOF offset",
     [] {
       image_pair p = same_size(6, 5 << 20);
       change(p, eof - 0xFFFF, 70000);
       return p;
     }},
    {"a long run split at the EOF offset",
     [] {
       image_pair p = same_size(7, 5 << 20);
       fill(p, eof - 0xFFFF, 70000, 0x3C);
       return p;
     }},
    {"changes and runs longer than a record",
     [] {
       image_pair p = same_size(8, 512 * 1024);
       change(p, 1000, 150000);
       fill(p, 200000, 140000, 0x00);
       return p;
     }},
    {"growth, ending in zeros",
     [] {
       image_pair p = same_size(9, 64 * 1024);
       change(p, 100, 10);
       const std::vector<uint8_t> more = make_random_image(90, 10000);
       p.target.insert(p.target.end(), more.begin(), more.end());
       p.target.resize(p.target.size() + 300, 0x00);
       return p;
     }},
    {"growth from nothing",
     [] {
       return image_pair{{}, make_random_image(10, 1000)};
     }},
    {"truncation",
     [] {
       image_pair p = same_size(11, 64 * 1024);
       change(p, 30000, 20);
       p.target.resize(40000);
       return p;
     }},
    {"truncation to nothing",
     [] {
       return image_pair{make_random_image(12, 1000), {}};
     }},
    {"identical", [] { return same_size(13, 64 * 1024); }},
    {"both empty", [] { return image_pair{}; }},
};

TEST(make_ips_patch, gives_patches_that_make_the_target) {
  for (const writer_case &c : writer_cases) {
    const image_pair p = c.make();
    std::vector<uint8_t> patch, reference, applied;
    std::string error;
    ASSERT_TRUE(make_ips_patch(p.source, p.target, patch, error))
        << c.name << ": " << error;
    ASSERT_TRUE(reference_apply_ips(p.source, patch, reference)) << c.name;
    EXPECT_TRUE(reference == p.target) << c.name;
    ASSERT_TRUE(
        apply_ips_patch(p.source, patch.data(), patch.size(), applied, error))
        << c.name << ": " << error;
    EXPECT_TRUE(applied == p.target) << c.name;
  }
}

TEST(make_bps_patch, gives_patches_that_make_the_target) {
  for (const writer_case &c : writer_cases) {
    const image_pair p = c.make();
    std::vector<uint8_t> patch, reference, applied;
    std::string error;
    ASSERT_TRUE(make_bps_patch(p.source, p.target, patch, error))
        << c.name << ": " << error;
    ASSERT_TRUE(reference_apply_bps(p.source, patch, reference)) << c.name;
    EXPECT_TRUE(reference == p.target) << c.name;
    ASSERT_TRUE(
        apply_bps_patch(p.source, patch.data(), patch.size(), applied, error))
        << c.name << ": " << error;
    EXPECT_TRUE(applied == p.target) << c.name;
  }
}

TEST(make_ips_patch, gives_patcheof_for_identical_images) {
  const std::vector<uint8_t> image = make_random_image(20, 4096);
  std::vector<uint8_t> patch;
  std::string error;
  ASSERT_TRUE(make_ips_patch(image, image, patch, error));
  EXPECT_EQ(std::string(patch.begin(), patch.end()), "PATCHEOF");
}

TEST(make_ips_patch, refuses_what_ips_cannot_reach) {
  constexpr std::size_t reach = 1 << 24; // 3-byte offsets
  image_pair p = same_size(21, reach + 64);
  change(p, reach - 1, 1); // the last offset a record can start at
  std::vector<uint8_t> patch, applied;
  std::string error;
  ASSERT_TRUE(make_ips_patch(p.source, p.target, patch, error)) << error;
  ASSERT_TRUE(
      apply_ips_patch(p.source, patch.data(), patch.size(), applied, error));
  EXPECT_TRUE(applied == p.target);

  change(p, reach + 5, 1);
  EXPECT_FALSE(make_ips_patch(p.source, p.target, patch, error));
  EXPECT_NE(error.find("16 MiB"), std::string::npos) << error;
  EXPECT_TRUE(patch.empty());

  // Truncated to a size the 3-byte field cannot hold.
  const std::vector<uint8_t> cut(p.source.begin(), p.source.begin() + reach);
  EXPECT_FALSE(make_ips_patch(p.source, cut, patch, error));
  EXPECT_NE(error.find("16 MiB"), std::string::npos) << error;
  EXPECT_TRUE(patch.empty());
}

TEST(make_bps_patch, refuses_a_target_over_the_output_limit) {
  const std::vector<uint8_t> target(whole_file_limit + 1, 0x11);
  std::vector<uint8_t> patch;
  std::string error;
  EXPECT_FALSE(make_bps_patch({}, target, patch, error));
  EXPECT_NE(error.find("64 MiB"), std::string::npos) << error;
  EXPECT_TRUE(patch.empty());
  EXPECT_FALSE(make_ips_patch({}, target, patch, error));
  EXPECT_NE(error.find("64 MiB"), std::string::npos) << error;
}

// Every other byte of a 64 MiB image changed: a BPS of a SourceRead and a
// TargetRead a pair, 1.5 bytes a byte, past what the tools read whole. It
// is refused with its size rather than written unreadable.
TEST(make_bps_patch, refuses_a_patch_larger_than_the_tools_read) {
  const std::vector<uint8_t> source(whole_file_limit, 0);
  std::vector<uint8_t> target = source;
  for (std::size_t i = 1; i < target.size(); i += 2)
    target[i] = 1;
  std::vector<uint8_t> patch;
  std::string error;
  EXPECT_FALSE(make_bps_patch(source, target, patch, error));
  // "BPS1", two 4-byte sizes, no metadata, 3 bytes a pair, the footer.
  const std::size_t size = 4 + 4 + 4 + 1 + 3 * (source.size() / 2) + 12;
  EXPECT_EQ(error, "the patch would be " + std::to_string(size) +
                       " bytes, over the 64 MiB the tools read whole");
  EXPECT_TRUE(patch.empty());
}

} // namespace
