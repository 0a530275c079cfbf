// Exports: every sprite as an indexed PNG, and one contact sheet of the
// whole catalogue, each against zlib alone on the same pixel bytes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "bench/bench_support.h"
#include "files/png_output.h"
#include "files/staged_file.h"
#include "rom/catalogue.h"
#include "rom/rom_file.h"
#include "tools/export_images.h"

namespace {

// libpng's default: zlib's own default level.
constexpr int png_level = Z_DEFAULT_COMPRESSION;

// The bytes a PNG's image data compresses: each stored row of `stride`
// bytes behind its filter type byte (0, none).
std::vector<uint8_t> filtered_rows(const std::vector<uint8_t> &stored,
                                   std::size_t stride) {
  std::vector<uint8_t> rows;
  for (std::size_t at = 0; at < stored.size(); at += stride) {
    rows.push_back(0);
    rows.insert(rows.end(), stored.begin() + static_cast<long>(at),
                stored.begin() + static_cast<long>(at + stride));
  }
  return rows;
}

void compress_at_png_level(const std::vector<uint8_t> &raw,
                           std::vector<uint8_t> &out) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  out.resize(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
            png_level);
  benchmark::DoNotOptimize(out.data());
}

// Writes `encode`'s PNG through a staged file to the new file `path`, as
// the tool does.
template <typename Encode>
void write_png_file(const std::string &path, Encode encode) {
  staged_file file;
  std::string error;
  if (!file.open_beside(path, error) || !encode(file, error) ||
      file.publish_new(path, error) != publish_result::published)
    std::fprintf(stderr, "tilepeek_bench: %s: %s\n", path.c_str(),
                 error.c_str());
}

void export_all_sprites(benchmark::State &state) {
  FILE *rom = open_rom_image(shared_image().path.c_str());
  // Each export goes into a directory of its own, as a first export does:
  // replacing 1144 files costs this file system far more than making them.
  std::string dir;
  int round = 0;
  auto fresh_directory = [&] {
    std::error_code ignored;
    if (!dir.empty())
      std::filesystem::remove_all(dir, ignored);
    dir = scratch_dir() + "/sprites" + std::to_string(++round);
    std::filesystem::create_directory(dir);
  };
  std::vector<std::vector<uint8_t>> raw;
  for (int n = 0; n < catalogue_size; ++n) {
    const sprite_image s = crop_sprite(rom, n, 1);
    raw.push_back(filtered_rows(pack_indexed_rows(s.width, s.height, s.indices),
                                (static_cast<std::size_t>(s.width) + 1) / 2));
  }
  std::vector<uint8_t> out;
  std::size_t png_bytes = 0;
  time_against_floor(
      state,
      [&] {
        png_bytes = 0;
        for (int n = 0; n < catalogue_size; ++n) {
          const sprite_image s = crop_sprite(rom, n, 1);
          png_colour colours[16];
          load_full_palette(rom, s.palette, colours);
          char name[32];
          std::snprintf(name, sizeof name, "/%04d.png", n);
          write_png_file(dir + name, [&](staged_file &file, std::string &e) {
            return write_indexed_png(file, s.width, s.height, s.indices,
                                     colours, true, e);
          });
        }
      },
      [&] {
        for (const std::vector<uint8_t> &rows : raw)
          compress_at_png_level(rows, out);
      },
      fresh_directory);
  // The same encoding into memory: what the files themselves add.
  double in_memory = 0;
  for (int n = 0; n < catalogue_size; ++n) {
    const sprite_image s = crop_sprite(rom, n, 1);
    png_colour colours[16];
    load_full_palette(rom, s.palette, colours);
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    encode_indexed_png(
        [&](const uint8_t *, std::size_t size) {
          png_bytes += size;
          return true;
        },
        s.width, s.height, s.indices, colours, true, error);
    in_memory +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count();
  }
  state.counters["encode_only_ms"] = in_memory * 1e3;
  state.counters["png_KiB"] = static_cast<double>(png_bytes) / 1024;
  std::fclose(rom);
}
BENCHMARK(export_all_sprites)->UseManualTime()->Unit(benchmark::kMillisecond);

void export_contact_sheet(benchmark::State &state) {
  FILE *rom = open_rom_image(shared_image().path.c_str());
  const std::string path = scratch_dir() + "/sheet.png";
  const sheet_request whole{0, catalogue_size - 1, 16, 1,
                            sheet_background::transparent};
  const rgba_image reference = compose_sheet(rom, whole);
  const std::vector<uint8_t> raw = filtered_rows(
      reference.pixels, static_cast<std::size_t>(reference.width) * 4);
  std::vector<uint8_t> out;
  time_against_floor(
      state,
      [&] {
        const rgba_image sheet = compose_sheet(rom, whole);
        write_png_file(path, [&](staged_file &file, std::string &e) {
          return write_truecolour_png(file, sheet.width, sheet.height, 4,
                                      sheet.pixels, e);
        });
      },
      [&] { compress_at_png_level(raw, out); },
      [&] { std::remove(path.c_str()); });
  state.counters["pixels_M"] =
      static_cast<double>(reference.width) * reference.height / 1e6;
  std::fclose(rom);
}
BENCHMARK(export_contact_sheet)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
