/*
 * Keeps what the benchmarks share: a scratch directory, the image written into it, tallies that
 * compare files on disk with buffers in memory, and the bare zlib and file work that serves as a
 * floor. The scratch directory and the image are function statics, so the first call makes them
 * and later calls return the same object. Directories made for single runs lie inside the scratch
 * directory, whose removal at exit takes whatever is left. A setup step that fails ends the
 * process, while a failed benchmark sets a flag that is read after the run.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <zlib.h>

#include "edit/demo_image.h"

using namespace tilepeek;

namespace {

std::string temp_root() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Removes what it names when the process ends.
struct removed_at_exit {
  std::string path;
  ~removed_at_exit() {
    std::error_code ignored;
    if (!path.empty())
      std::filesystem::remove_all(path, ignored);
  }
};

std::string make_temp_dir(const std::string &pattern_start) {
  std::string pattern = pattern_start + "XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
  // `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("tilepeek_bench: mkdtemp");
    std::exit(1);
  }
  return pattern;
}

std::atomic<bool> failed{false};

// Continues a running CRC, so the result depends on the order in which the buffers are added.
uint32_t add_to_crc(uint32_t crc, const std::vector<uint8_t> &bytes) {
  return static_cast<uint32_t>(
      crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

} // namespace

const std::string &scratch_dir() {
  static removed_at_exit dir{make_temp_dir(temp_root() + "/tilepeek-bench-")};
  return dir.path;
}

fresh_directory::fresh_directory(const std::string &label)
    : path_(make_temp_dir(scratch_dir() + "/" + label + "-")) {}

fresh_directory::~fresh_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

file_tally tally_directory(const std::string &dir) {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path());
  // Directory iteration has no fixed order. Sorting makes zero-padded names such as 0002.png and
  // 0010.png follow their numbers, which lets the CRC match tally_buffers over the same sequence.
  std::sort(names.begin(), names.end());
  file_tally tally;
  tally.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  for (const std::filesystem::path &name : names) {
    ++tally.files;
    std::ifstream in(name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    tally.bytes += bytes.size();
    tally.crc = add_to_crc(tally.crc, bytes);
  }
  return tally;
}

file_tally tally_buffers(const std::vector<std::vector<uint8_t>> &buffers) {
  file_tally tally;
  tally.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  for (const std::vector<uint8_t> &bytes : buffers) {
    ++tally.files;
    tally.bytes += bytes.size();
    tally.crc = add_to_crc(tally.crc, bytes);
  }
  return tally;
}

std::string compare_tallies(const file_tally &got, const file_tally &want) {
  if (got.files != want.files)
    return std::to_string(got.files) + " files, not " +
           std::to_string(want.files);
  if (got.bytes != want.bytes)
    return std::to_string(got.bytes) + " bytes written, not " +
           std::to_string(want.bytes);
  if (got.crc != want.crc)
    return "the files' bytes differ from the encoding in memory";
  return {};
}

void fail_benchmark(benchmark::State &state, const std::string &message) {
  std::fprintf(stderr, "tilepeek_bench: error: %s\n", message.c_str());
  failed = true;
  // SkipWithError does not leave the calling function, so callers return on their own after this.
  state.SkipWithError(message.c_str());
}

bool any_benchmark_failed() { return failed; }

const bench_image &shared_image() {
  static const bench_image image = [] {
    bench_image made;
    made.bytes = make_random_image(20261222, demo_image_size);
    made.path = scratch_dir() + "/random.smc";
    FILE *out = std::fopen(made.path.c_str(), "wb");
    // fclose is part of the test because buffered bytes may reach the file only then.
    if (out == nullptr ||
        std::fwrite(made.bytes.data(), 1, made.bytes.size(), out) !=
            made.bytes.size() ||
        std::fclose(out) != 0) {
      std::perror("tilepeek_bench: writing the image");
      std::exit(1);
    }
    return made;
  }();
  return image;
}

namespace {

// libpng's defaults for image data: zlib's own default level, memLevel 8,
// and with rows left unfiltered the default strategy.
constexpr int png_level = Z_DEFAULT_COMPRESSION;
constexpr int png_mem_level = 8;
constexpr int png_strategy = Z_DEFAULT_STRATEGY;

// The window libpng asks zlib for when a stream holds `size` bytes:
// 32 KiB, halved while the data and zlib's 262 bytes of lookahead still
// fit in half of it.
int libpng_window_bits(std::size_t size) {
  int bits = 15;
  if (size <= 16384) {
    std::size_t half = std::size_t{1} << (bits - 1);
    // For 1000 bytes, 1262 fits in 16384, 8192, 4096 and 2048 but not in 1024, so bits falls from
    // 15 to 11. Even size 0 stops at 9, since 262 exceeds 256.
    while (size + 262 <= half) {
      half >>= 1;
      --bits;
    }
  }
  return bits;
}

} // namespace

std::vector<uint8_t> unfiltered_rows(const std::vector<uint8_t> &stored,
                                     std::size_t stride) {
  std::vector<uint8_t> rows;
  // `stored` must be a whole number of strides. Eight bytes with stride 4 become ten: 0, four
  // bytes, 0, four bytes.
  for (std::size_t at = 0; at < stored.size(); at += stride) {
    rows.push_back(0);
    rows.insert(rows.end(), stored.begin() + static_cast<long>(at),
                stored.begin() + static_cast<long>(at + stride));
  }
  return rows;
}

std::size_t deflate_as_libpng(const std::vector<uint8_t> &rows,
                              std::vector<uint8_t> &out) {
  z_stream z{};
  if (deflateInit2(&z, png_level, Z_DEFLATED, libpng_window_bits(rows.size()),
                   png_mem_level, png_strategy) != Z_OK)
    return 0;
  // With room for the bound, a single deflate call with Z_FINISH can complete the stream. `out`
  // never shrinks, so a buffer used again soon stops costing allocations.
  const uLong bound = deflateBound(&z, static_cast<uLong>(rows.size()));
  if (out.size() < bound)
    out.resize(bound);
  z.next_in = const_cast<Bytef *>(rows.data());
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  const std::size_t size = done ? z.total_out : 0;
  deflateEnd(&z);
  benchmark::DoNotOptimize(out.data());
  return size;
}

std::size_t write_plain_files(
    const std::string &dir,
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> &files) {
  std::size_t total = 0;
  for (const auto &[name, bytes] : files) {
    // O_EXCL makes an existing name a failure, so each call needs a directory without these files.
    const int fd = open((dir + "/" + name).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
      return 0;
    const bool written = ::write(fd, bytes.data(), bytes.size()) ==
                         static_cast<ssize_t>(bytes.size());
    // The close comes first in the test so that the descriptor is released after a short write
    // too.
    if (::close(fd) != 0 || !written)
      return 0;
    total += bytes.size();
  }
  return total;
}
