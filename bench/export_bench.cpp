// Exports: every sprite as an indexed PNG file, in this process and as the
// whole `tilepeek-export sprites` run on 1 to 8 threads, and one contact
// sheet of the whole catalogue on 1 to 8 threads, each against zlib alone
// on one thread over the same stored rows, driven as libpng drives it (with
// plain writes for the sprites). Every iteration writes into a directory of
// its own, and the files must come out as the same encoding does in memory.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "bench/bench_support.h"
#include "draw/export_files.h"
#include "draw/sprite_pictures.h"
#include "files/ordered_jobs.h"
#include "files/png_output.h"
#include "files/staged_file.h"
#include "rom/catalogue.h"
#include "rom/rom_file.h"
#include "tests/support/process.h"

using namespace tilepeek;

namespace {

// A PNG's zlib stream: its IDAT chunks' data, one after the other.
std::vector<uint8_t> image_data(const std::vector<uint8_t> &png) {
  std::vector<uint8_t> stream;
  for (std::size_t at = 8; at + 12 <= png.size();) { // after the signature
    const std::size_t length = std::size_t{png[at]} << 24 |
                               std::size_t{png[at + 1]} << 16 | // big-endian
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      stream.insert(stream.end(), png.begin() + static_cast<long>(at + 8),
                    png.begin() + static_cast<long>(at + 8 + length));
    at += 12 + length; // length, type, data, CRC
  }
  return stream;
}

// Writes `encode`'s PNG through a staged file to the new file `path`, as
// the tool does. Returns an empty string, or "path: reason".
template <typename Encode>
std::string write_png_file(const std::string &path, Encode encode) {
  staged_file file;
  std::string error;
  if (!file.open_beside(path, error) || !encode(file, error))
    return path + ": " + (error.empty() ? "no reason given" : error);
  switch (file.publish_new(path, error)) {
  case publish_result::published:
    return {};
  case publish_result::exists:
    return path + ": exists";
  case publish_result::failed:
    break;
  }
  return path + ": " + (error.empty() ? "no reason given" : error);
}

// `size` bytes inflated from the zlib stream of `length` bytes at `stream`;
// empty when it holds anything else.
std::vector<uint8_t> inflated(const uint8_t *stream, std::size_t length,
                              std::size_t size) {
  std::vector<uint8_t> bytes(size + 1);
  uLongf got = static_cast<uLongf>(bytes.size());
  if (uncompress(bytes.data(), &got, stream, static_cast<uLong>(length)) !=
          Z_OK ||
      got != size)
    return {};
  bytes.resize(size);
  return bytes;
}

// Encodes into memory, as the files should hold it.
template <typename Encode>
std::vector<uint8_t> encode_in_memory(Encode encode) {
  std::vector<uint8_t> bytes;
  std::string error;
  const bool ok = encode(append_to(bytes), error);
  return ok ? bytes : std::vector<uint8_t>{};
}

std::string sprite_file_name(const std::string &dir, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.png", number);
  return dir + name;
}

void export_all_sprites(benchmark::State &state) {
  FILE *rom = open_rom_image(shared_image().path.c_str());
  // What each file must hold, the rows the floor compresses, and the
  // length of libpng's zlib streams, which the floor's must match.
  std::vector<std::vector<uint8_t>> expected, rows;
  std::size_t expected_image_data = 0;
  double encode_only = 0; // s, all 1144 encoded into memory
  for (int n = 0; n < catalogue_size; ++n) {
    const sprite_image s = crop_sprite(rom, n, 1, builtin_catalogue());
    rgb_palette colours;
    load_full_palette(rom, s.palette, colours);
    const auto t0 = std::chrono::steady_clock::now();
    expected.push_back(
        encode_in_memory([&](const png_sink &sink, std::string &e) {
          return encode_indexed_png(sink, s.width, s.height, s.indices, colours,
                                    true, e);
        }));
    encode_only +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count();
    expected_image_data += image_data(expected.back()).size();
    rows.push_back(
        unfiltered_rows(pack_indexed_rows(s.width, s.height, s.indices),
                        (static_cast<std::size_t>(s.width) + 1) / 2));
  }
  const file_tally want = tally_buffers(expected);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> named_expected;
  for (int n = 0; n < catalogue_size; ++n)
    named_expected.emplace_back(sprite_file_name("", n).substr(1),
                                expected[static_cast<std::size_t>(n)]);
  std::unique_ptr<fresh_directory> dir, plain_dir;
  double zlib_total = 0; // s, the floor's zlib part, all iterations
  std::size_t plain_bytes = 0;
  std::string first_failure;
  int failures = 0;
  std::vector<uint8_t> out;
  std::size_t floor_bytes = 0;
  time_against_floor(
      state,
      [&] {
        for (int n = 0; n < catalogue_size; ++n) {
          const sprite_image s = crop_sprite(rom, n, 1, builtin_catalogue());
          rgb_palette colours;
          load_full_palette(rom, s.palette, colours);
          const std::string failure = write_png_file(
              sprite_file_name(dir->path(), n),
              [&](staged_file &file, std::string &e) {
                return write_indexed_png(file, s.width, s.height, s.indices,
                                         colours, true, e);
              });
          if (!failure.empty() && failures++ == 0)
            first_failure = failure;
        }
      },
      [&] {
        // The essential work: zlib as libpng drives it, then creating the
        // 1144 files with nothing but open, write and close.
        const auto t0 = std::chrono::steady_clock::now();
        floor_bytes = 0;
        for (const std::vector<uint8_t> &r : rows)
          floor_bytes += deflate_as_libpng(r, out);
        zlib_total +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                .count();
        plain_bytes = write_plain_files(plain_dir->path(), named_expected);
      },
      [&] {
        dir = std::make_unique<fresh_directory>("sprites");
        plain_dir = std::make_unique<fresh_directory>("plain");
      },
      [&]() -> std::string {
        if (failures > 0)
          return std::to_string(failures) + " of " +
                 std::to_string(catalogue_size) + " files failed, the first " +
                 first_failure;
        const std::string wrong =
            compare_tallies(tally_directory(dir->path()), want);
        dir.reset();
        if (!wrong.empty())
          return "sprite files: " + wrong;
        if (floor_bytes != expected_image_data)
          return "the floor's zlib streams hold " +
                 std::to_string(floor_bytes) + " bytes, libpng's " +
                 std::to_string(expected_image_data) +
                 ": not libpng's parameters";
        if (plain_bytes != want.bytes)
          return "the floor wrote " + std::to_string(plain_bytes) +
                 " bytes of files, not " + std::to_string(want.bytes);
        plain_dir.reset();
        return {};
      });
  if (state.iterations() > 0 && zlib_total > 0) {
    // The ratio against zlib alone, without creating any file.
    const double zlib_ms =
        zlib_total / static_cast<double>(state.iterations()) * 1e3;
    state.counters["zlib_only_ms"] = zlib_ms;
    state.counters["zlib_only_ratio"] =
        state.counters["ratio"] * state.counters["floor_ms"] / zlib_ms;
  }
  state.counters["encode_only_ms"] = encode_only * 1e3;
  state.counters["png_KiB"] = static_cast<double>(want.bytes) / 1024;
  std::fclose(rom);
}
BENCHMARK(export_all_sprites)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole of `tilepeek-export sprites --jobs N` as a user runs it, a
// process started and ended, into a directory of its own each time,
// against the same floor on one thread: zlib as libpng drives it over
// every sprite's stored rows, then the files written with plain open,
// write and close. The files must be the ones encoded here in memory,
// and catalogue.json beside them, for every N.
void export_sprites_command(benchmark::State &state) {
  const int jobs = static_cast<int>(state.range(0));
  image_layout layout;
  FILE *rom = open_rom_image(shared_image().path.c_str(), copier_header::detect,
                             &layout);
  std::vector<std::vector<uint8_t>> expected, rows;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> named;
  for (int n = 0; n < catalogue_size; ++n) {
    const sprite_image s = crop_sprite(rom, n, 1, builtin_catalogue());
    rgb_palette colours;
    load_full_palette(rom, s.palette, colours);
    expected.push_back(
        encode_in_memory([&](const png_sink &sink, std::string &e) {
          return encode_indexed_png(sink, s.width, s.height, s.indices, colours,
                                    true, e);
        }));
    rows.push_back(
        unfiltered_rows(pack_indexed_rows(s.width, s.height, s.indices),
                        (static_cast<std::size_t>(s.width) + 1) / 2));
    named.emplace_back(sprite_file_name("", n).substr(1), expected.back());
  }
  std::fclose(rom);
  const std::string json = make_catalogue_json(layout, 0, catalogue_size - 1, 1,
                                               builtin_catalogue());
  expected.emplace_back(json.begin(), json.end());
  const file_tally want = tally_buffers(expected);

  std::unique_ptr<fresh_directory> dir, plain_dir;
  process_result run;
  std::vector<uint8_t> out;
  std::size_t plain_bytes = 0, floor_bytes = 0;
  time_against_floor(
      state,
      [&] {
        run = run_process({TILEPEEK_EXPORT, "sprites", shared_image().path,
                           dir->path() + "/out", "--jobs", std::to_string(jobs),
                           "-q"},
                          {}, 60);
      },
      [&] {
        floor_bytes = 0;
        for (const std::vector<uint8_t> &r : rows)
          floor_bytes += deflate_as_libpng(r, out);
        plain_bytes = write_plain_files(plain_dir->path(), named);
      },
      [&] {
        dir = std::make_unique<fresh_directory>("command");
        plain_dir = std::make_unique<fresh_directory>("plain");
      },
      [&]() -> std::string {
        if (run.exit_status != 0)
          return "tilepeek-export sprites --jobs " + std::to_string(jobs) +
                 " ended with status " + std::to_string(run.exit_status) +
                 ": " + run.err;
        const std::string wrong =
            compare_tallies(tally_directory(dir->path() + "/out"), want);
        dir.reset();
        if (!wrong.empty())
          return "sprite files at " + std::to_string(jobs) + " jobs: " + wrong;
        if (floor_bytes == 0 || plain_bytes == 0)
          return "the floor failed";
        plain_dir.reset();
        return {};
      });
  state.counters["jobs"] = jobs;
  state.counters["default_jobs"] = default_jobs();
}
BENCHMARK(export_sprites_command)->Apply(at_job_counts);

// The bytes a PNG's zlib stream holds: its stored rows, filter bytes and
// all; empty when they do not inflate to `size` bytes.
std::vector<uint8_t> stored_rows(const std::vector<uint8_t> &png,
                                 std::size_t size) {
  const std::vector<uint8_t> stream = image_data(png);
  return inflated(stream.data(), stream.size(), size);
}

// The whole catalogue's contact sheet, composed, encoded on `jobs` threads
// and written through a staged file, against zlib on one thread, as libpng
// drives it, over the same stored rows. The file must be the bytes encoded
// in memory on one thread, so every jobs makes the same file.
void export_contact_sheet(benchmark::State &state) {
  const int jobs = static_cast<int>(state.range(0));
  FILE *rom = open_rom_image(shared_image().path.c_str());
  const sheet_request whole{0,
                            catalogue_size - 1,
                            16,
                            1,
                            sheet_background::transparent,
                            builtin_catalogue()};
  const rgba_image reference = compose_sheet(rom, whole);
  const std::vector<uint8_t> expected =
      encode_in_memory([&](const png_sink &sink, std::string &e) {
        return encode_truecolour_png(sink, reference.width, reference.height, 4,
                                     reference.pixels, 1, e);
      });
  const file_tally want = tally_buffers({expected});
  const std::size_t stride = static_cast<std::size_t>(reference.width) * 4;
  const std::vector<uint8_t> rows = stored_rows(
      expected, (stride + 1) * static_cast<std::size_t>(reference.height));
  if (rows.empty()) {
    fail_benchmark(state, "the sheet's IDAT data does not inflate to its rows");
    std::fclose(rom);
    return;
  }

  std::unique_ptr<fresh_directory> dir;
  std::string failure;
  std::vector<uint8_t> out;
  std::size_t floor_bytes = 0;
  time_against_floor(
      state,
      [&] {
        const rgba_image sheet = compose_sheet(rom, whole, jobs);
        failure = write_png_file(
            dir->path() + "/sheet.png", [&](staged_file &file, std::string &e) {
              return write_truecolour_png(file, sheet.width, sheet.height, 4,
                                          sheet.pixels, jobs, e);
            });
      },
      [&] { floor_bytes = deflate_as_libpng(rows, out); },
      [&] { dir = std::make_unique<fresh_directory>("sheet"); },
      [&]() -> std::string {
        if (!failure.empty())
          return failure;
        const std::string wrong =
            compare_tallies(tally_directory(dir->path()), want);
        dir.reset();
        if (!wrong.empty())
          return "sheet file at " + std::to_string(jobs) +
                 " jobs, against one: " + wrong;
        if (floor_bytes == 0 ||
            inflated(out.data(), floor_bytes, rows.size()) != rows)
          return "the floor's zlib stream does not hold the sheet's rows";
        return {};
      });
  state.counters["jobs"] = jobs;
  state.counters["default_jobs"] = tilepeek::default_jobs();
  state.counters["pixels_M"] =
      static_cast<double>(reference.width) * reference.height / 1e6;
  state.counters["png_MB"] = static_cast<double>(want.bytes) / 1e6;
  state.counters["floor_MB"] = static_cast<double>(floor_bytes) / 1e6;
  std::fclose(rom);
}
BENCHMARK(export_contact_sheet)->Apply(at_job_counts);

} // namespace
