#include "rom/rom_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#include "rom/random_image.h"
#include "rom/tiles.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

std::vector<uint8_t> sprite_bytes(FILE *rom, int number) {
  sprite_canvas canvas;
  int w, h, palette;
  load_sprite(rom, number, canvas, w, h, palette, builtin_catalogue());
  return {canvas.pixels, canvas.pixels + sizeof canvas.pixels};
}

// A random image without copier header, with a checksum pair at 0xFFDC
// (complement 0x00FF, checksum 0xFF00) so that it is detected so.
std::vector<uint8_t> headerless_image(uint64_t seed) {
  std::vector<uint8_t> bare = make_random_image(seed, 0x180000);
  bare[0xFFDC] = 0xFF;
  bare[0xFFDD] = 0x00;
  bare[0xFFDE] = 0x00;
  bare[0xFFDF] = 0xFF;
  return bare;
}

TEST(open_rom_image, reads_a_headerless_image_as_if_the_header_were_there) {
  const temp_dir dir;
  std::vector<uint8_t> headered = make_random_image(4, 0x180000 + 512);
  std::vector<uint8_t> bare(headered.begin() + 512, headered.end());
  bare[0xFFDC] = 0xFF; // complement 0x00FF, checksum 0xFF00 in the high place
  bare[0xFFDD] = 0x00;
  bare[0xFFDE] = 0x00;
  bare[0xFFDF] = 0xFF;
  std::copy(bare.begin() + 0xFFDC, bare.begin() + 0xFFE0,
            headered.begin() + 0xFFDC + 512);
  write_file(dir.file("headered"), headered);
  write_file(dir.file("bare"), bare);

  image_layout layout{true, 0};
  FILE *with = open_rom_image(dir.file("headered").c_str(),
                              copier_header::detect, &layout);
  EXPECT_FALSE(layout.headerless);
  FILE *without =
      open_rom_image(dir.file("bare").c_str(), copier_header::detect, &layout);
  EXPECT_TRUE(layout.headerless);
  EXPECT_EQ(layout.file_size, 0x180000);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  for (int n : {0, 500, 1143})
    EXPECT_EQ(sprite_bytes(with, n), sprite_bytes(without, n)) << n;
  // Past the end of the shifted stream reads 0xFF, as past a file's end.
  std::fseek(without, 0x180000 + 512, SEEK_SET);
  {
    const rom_stream_lock lock(without);
    EXPECT_EQ(read_rom_byte(without), 0xFF);
  }
  // The same bytes held in memory read the same through their own stream.
  const memory_rom in_memory(bare, copier_header::detect);
  EXPECT_TRUE(in_memory.layout().headerless);
  for (int n : {0, 500, 1143})
    EXPECT_EQ(sprite_bytes(in_memory.file(), n), sprite_bytes(with, n)) << n;
  std::fclose(with);
  std::fclose(without);
}

// A twin reads what its original reads, headerless layout and all, from
// a position of its own, and outlives nothing: its original's file stays
// readable once the twin is closed, and the other way round.
TEST(open_rom_twin, reads_the_same_image_from_a_position_of_its_own) {
  const temp_dir dir;
  const std::vector<uint8_t> bare = headerless_image(9);
  write_file(dir.file("bare"), bare);
  const memory_rom in_memory(bare, copier_header::detect);
  FILE *from_file = open_rom_image(dir.file("bare").c_str());
  ASSERT_NE(from_file, nullptr);
  for (FILE *original : {from_file, in_memory.file()}) {
    std::fseek(original, 0x120000, SEEK_SET);
    FILE *twin = open_rom_twin(original);
    ASSERT_NE(twin, nullptr);
    for (int n : {1143, 0, 500}) // twin first: its own position
      EXPECT_EQ(sprite_bytes(twin, n), sprite_bytes(original, n)) << n;
    std::fclose(twin);
    EXPECT_EQ(sprite_bytes(original, 7), sprite_bytes(in_memory.file(), 7));
  }
  // A pool lends the original first, then twins, and takes them back.
  {
    rom_stream_pool pool(from_file);
    FILE *a = pool.borrow();
    FILE *b = pool.borrow();
    EXPECT_EQ(a, from_file);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    pool.give_back(b);
    EXPECT_EQ(pool.borrow(), b);
    EXPECT_EQ(sprite_bytes(b, 3), sprite_bytes(a, 3));
  }
  EXPECT_EQ(sprite_bytes(from_file, 9), sprite_bytes(in_memory.file(), 9));
  std::fclose(from_file);
  // A stream that is not an image's has no twin.
  FILE *other = std::tmpfile();
  ASSERT_NE(other, nullptr);
  errno = 0;
  EXPECT_EQ(open_rom_twin(other), nullptr);
  EXPECT_EQ(errno, EINVAL);
  std::fclose(other);
}

// A twin that cannot be made is told by its reason: with no descriptor
// left (EMFILE, in a child process whose limit is lowered) borrowing a
// file's second stream throws that errno, not a lack of memory.
TEST(rom_stream_pool, tells_a_twin_that_cannot_be_made_by_its_errno) {
  const temp_dir dir;
  write_file(dir.file("image"), make_random_image(3, 0x80000));
  const std::string path = dir.file("image");
  const auto borrow_without_descriptors = [&path] {
    FILE *rom_file = open_rom_image(path.c_str());
    if (rom_file == nullptr)
      std::_Exit(2);
    // UBSan checks a virtual call's object the first time it meets its
    // type, through a pipe, so each such call is made once while
    // descriptors are left: the category's message (the throw asks for it)
    // here, the exception's after the limit is put back.
    (void)std::error_code(EMFILE, std::generic_category()).message();
    // The lowest descriptor free now becomes the soft limit: none is left.
    rlimit old{};
    if (getrlimit(RLIMIT_NOFILE, &old) != 0)
      std::_Exit(3);
    const int next = open("/dev/null", O_RDONLY);
    close(next);
    const rlimit few{static_cast<rlim_t>(next), old.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0)
      std::_Exit(3);
    rom_stream_pool pool(rom_file);
    pool.borrow(); // the file's own stream
    try {
      pool.borrow();
    } catch (const std::system_error &e) {
      if (setrlimit(RLIMIT_NOFILE, &old) != 0)
        std::_Exit(3);
      std::fputs(e.what(), stderr);
      std::_Exit(e.code().value() == EMFILE ? 0 : 4);
    } catch (const std::bad_alloc &) {
      std::_Exit(5);
    }
    std::_Exit(6);
  };
  EXPECT_EXIT(borrow_without_descriptors(), testing::ExitedWithCode(0),
              "cannot read the image: Too many open files");
}

// A block read gives what the stream reads byte by byte (a headerless
// image's 512 zero bytes first), from a file or from memory, in one call
// of any size, and leaves the stream where it stood.
TEST(read_rom_block, reads_what_the_stream_reads_in_one_call) {
  const temp_dir dir;
  const std::vector<uint8_t> bare = headerless_image(12);
  write_file(dir.file("bare"), bare);
  const memory_rom in_memory(bare, copier_header::detect);
  FILE *from_file = open_rom_image(dir.file("bare").c_str());
  ASSERT_NE(from_file, nullptr);
  std::vector<uint8_t> laid_out(512, 0); // catalogue offsets
  laid_out.insert(laid_out.end(), bare.begin(), bare.end());
  for (FILE *rom : {from_file, in_memory.file()}) {
    std::fseek(rom, 0x1234, SEEK_SET);
    for (const long at : {0L, 500L, 512L, 0x100000L, 0x180000L + 500}) {
      std::vector<uint8_t> block(1 << 20);
      const long n = read_rom_block(rom, at, block.data(), block.size());
      const long left = static_cast<long>(laid_out.size()) - at;
      ASSERT_EQ(n, std::min<long>(left, 1 << 20)) << at;
      EXPECT_TRUE(
          std::equal(block.begin(), block.begin() + n, laid_out.begin() + at))
          << at;
    }
    std::vector<uint8_t> end(16);
    EXPECT_EQ(read_rom_block(rom, static_cast<long>(laid_out.size()),
                             end.data(), end.size()),
              0);
    EXPECT_EQ(std::ftell(rom), 0x1234);
  }
  std::fclose(from_file);
  FILE *other = std::tmpfile();
  ASSERT_NE(other, nullptr);
  uint8_t byte = 0;
  errno = 0;
  EXPECT_EQ(read_rom_block(other, 0, &byte, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  std::fclose(other);
}

TEST(open_rom_image, refuses_what_is_not_a_regular_file) {
  const temp_dir dir;
  EXPECT_EQ(open_rom_image(dir.path().c_str()), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(open_rom_image("/dev/null"), nullptr);
  EXPECT_EQ(open_rom_image(dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

} // namespace
