// The editing loop's two heavy steps: importing all 1144 unchanged sprite
// PNGs on 1 to 8 threads, against libpng decoding the same files alone on
// one; and the diff of two whole images with three changed sprites, report
// and picture, against decoding both catalogues from memory and
// compressing the picture's rows; and the most patches one run takes, tiny
// ones, applied to an image of the largest size the tools read.
#include <algorithm>
#include <cstdio>
#include <png.h>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "draw/diff_picture.h"
#include "draw/sprite_pictures.h"
#include "edit/import_plan.h"
#include "files/ordered_jobs.h"
#include "files/png_output.h"
#include "files/whole_file.h"
#include "patch/ips.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/tiles.h"
#include "tools/cli.h"
#include "tools/rom_input.h"

using namespace tilepeek;

namespace {

// Pads to four digits, so 18 gives "0018.png" and 1143 gives "1143.png". The export and the
// floor's decode both build their paths here, so a change of name reaches both.
std::string sprite_name(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", n);
  return name;
}

// Reads in 16 KiB pieces until fread returns 0. A file that cannot be opened gives an empty
// vector, the same as an empty file; decode_with_libpng then fails on its first read and returns 0
// pixels.
std::vector<uint8_t> read_whole(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return bytes;
  unsigned char buffer[1 << 14];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

// Every sprite of the shared image as `export sprites` writes it.
bool export_every_sprite(const std::string &dir, std::string &error) {
  // The stream is opened for reading, so nothing is written through the pointer that const_cast
  // frees of its const.
  FILE *rom = fmemopen(const_cast<uint8_t *>(shared_image().bytes.data()),
                       shared_image().bytes.size(), "rb");
  if (rom == nullptr) {
    error = "cannot open the image in memory";
    return false;
  }
  bool ok = true;
  for (int n = 0; n < catalogue_size && ok; ++n) {
    const sprite_image sprite = crop_sprite(rom, n, 1, builtin_catalogue());
    rgb_palette colours;
    load_full_palette(rom, sprite.palette, colours);
    FILE *out = std::fopen((dir + "/" + sprite_name(n)).c_str(), "wb");
    // A failed fopen leaves ok false without calling the encoder, and the loop condition then
    // stops at this sprite.
    ok = out != nullptr &&
         encode_indexed_png(
             [out](const uint8_t *data, std::size_t size) {
               // A short write is reported to the encoder as false.
               return std::fwrite(data, 1, size, out) == size;
             },
             sprite.width, sprite.height, sprite.indices, colours, true, error);
    // The file is closed even when encoding failed. The result counts, because buffered bytes may
    // reach the disk only at fclose and a full disk would show up here.
    if (out != nullptr && std::fclose(out) != 0)
      ok = false;
  }
  std::fclose(rom);
  // A failed fopen or fclose sets no message, and the caller needs one to report.
  if (!ok && error.empty())
    error = "cannot write the sprites";
  return ok;
}

// The unread part of a PNG held in memory: `at` is the next byte and `end` is one past the last,
// so `at` never passes `end`.
struct memory_reader {
  const uint8_t *at, *end;
};

// The read callback libpng calls for its input. It must deliver exactly `size` bytes or not
// return: png_error jumps back to the setjmp in decode_with_libpng.
void read_from_memory(png_structp png, png_bytep out, png_size_t size) {
  auto *r = static_cast<memory_reader *>(png_get_io_ptr(png));
  // Compares with what is left instead of forming r->at + size, which could point beyond the
  // buffer.
  if (static_cast<png_size_t>(r->end - r->at) < size)
    png_error(png, "short file");
  std::copy(r->at, r->at + size, out);
  r->at += size;
}

// The floor's work for one file: read it, and libpng's decode of its
// pixels to one index a byte, nothing else. Returns the pixels decoded.
long decode_with_libpng(const std::string &path, std::vector<uint8_t> &rows) {
  const std::vector<uint8_t> bytes = read_whole(path);
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Assigned after setjmp and read after a possible longjmp, so it is volatile to keep its value
  // defined. It stays 0 unless the whole image was decoded.
  volatile long pixels = 0;
  // setjmp returns 0 at first. An error inside libpng returns here with another value, which skips
  // the block and goes on to the cleanup below.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    memory_reader reader{bytes.data(), bytes.data() + bytes.size()};
    png_set_read_fn(png, &reader, read_from_memory);
    png_read_info(png, info);
    // Unpacks indices of fewer than 8 bits to a byte each. It has to come before
    // png_read_update_info, which recomputes the row size: a 16-pixel row of 4-bit indices then
    // takes 16 bytes instead of 8, and the stride below relies on that.
    png_set_packing(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    // The caller's buffer is reused from file to file, so it need not be allocated afresh for each
    // sprite.
    rows.resize(stride * height);
    std::vector<png_bytep> row_pointers;
    for (png_uint_32 y = 0; y < height; ++y)
      row_pointers.push_back(rows.data() + stride * y);
    png_read_image(png, row_pointers.data());
    pixels = static_cast<long>(width) * static_cast<long>(height);
  }
  // Reached on success and on error alike; info is passed only if it was created.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  benchmark::DoNotOptimize(rows.data());
  return pixels;
}

// The sprites are exported once, outside the timing, and both sides read that directory in each
// iteration. The job count goes to plan_import alone while the floor stays on one thread, so the
// ratio can fall as jobs rise.
void import_unchanged_sprites(benchmark::State &state) {
  const int jobs = static_cast<int>(state.range(0));
  const fresh_directory dir("import");
  std::string error;
  if (!export_every_sprite(dir.path(), error)) {
    fail_benchmark(state, error);
    return;
  }
  // What the floor must decode in total. A file libpng could not read adds 0 pixels, so the check
  // notices the shortfall.
  long catalogue_pixels = 0;
  for (int n = 0; n < catalogue_size; ++n) {
    const sprite_entry &e = *find_sprite_entry(n);
    // A tile is 8 by 8 pixels, so a sprite of 2 by 3 tiles counts 64 * 2 * 3 = 384.
    catalogue_pixels += 64L * e.width_tiles * e.height_tiles;
  }
  const std::vector<uint8_t> &view = shared_image().bytes;
  import_plan plan;
  bool planned = false;
  long decoded = 0;
  std::vector<uint8_t> rows;
  time_against_floor(
      state,
      [&] {
        planned = plan_import(
            view, image_layout{false, static_cast<long>(view.size())},
            {dir.path(), "", builtin_catalogue()}, jobs, plan, error);
      },
      [&] {
        // The loop adds to this total, so without the reset a second iteration would report twice
        // the pixels.
        decoded = 0;
        for (int n = 0; n < catalogue_size; ++n)
          decoded +=
              decode_with_libpng(dir.path() + "/" + sprite_name(n), rows);
      },
      [] {},
      [&]() -> std::string {
        if (!planned)
          return "the import failed: " + error;
        // The plan must list no changes, and the edited image must also equal the original byte
        // for byte.
        if (!plan.sprites.empty() || !plan.palettes.empty() ||
            plan.edited != view)
          return "an unchanged export imported as a change";
        if (decoded != catalogue_pixels)
          return "libpng decoded " + std::to_string(decoded) + " pixels, not " +
                 std::to_string(catalogue_pixels);
        return "";
      });
  state.counters["jobs"] = jobs;
  state.counters["default_jobs"] = default_jobs();
}
BENCHMARK(import_unchanged_sprites)->Apply(at_job_counts);

// The shared image with three sprites changed, two of them sharing a
// palette.
std::vector<uint8_t> edited_image(std::vector<int> &changed) {
  std::vector<uint8_t> bytes = shared_image().bytes;
  // 0 marks a place not yet filled. It cannot be mistaken for a search result, as both searches
  // start at sprite 19.
  changed = {18, 0, 0};
  for (int n = 19; n < catalogue_size && changed[1] == 0; ++n)
    if (find_sprite_entry(n)->palette == find_sprite_entry(18)->palette)
      changed[1] = n;
  for (int n = 19; n < catalogue_size && changed[2] == 0; ++n)
    if (find_sprite_entry(n)->palette != find_sprite_entry(18)->palette)
      changed[2] = n;
  // XOR with 0xFF flips all eight bits, so the byte differs whatever it held: 0x00 becomes 0xFF
  // and 0x5A becomes 0xA5.
  for (int n : changed)
    bytes[find_sprite_entry(n)->rom_offset + 3] ^= 0xFF;
  return bytes;
}

// Both catalogues decoded from memory, as the diff decodes them, with
// nothing compared: the floor's first part. Returns the pixels decoded.
long decode_both(FILE *a, FILE *b) {
  long pixels = 0;
  sprite_canvas canvas;
  sprite_palette colours;
  for (FILE *file : {a, b}) {
    for (int n = 0; n < catalogue_size; ++n) {
      int w = 0, h = 0, palette = 0;
      load_sprite(file, n, canvas, w, h, palette, builtin_catalogue());
      pixels += 64L * w * h;
      benchmark::DoNotOptimize(canvas.pixels);
    }
    for (int p = 0; p < 6; ++p)
      load_palette(file, p, colours.red, colours.green, colours.blue);
  }
  return pixels;
}

// Both streams read straight from the vectors `before` and `after` and are shared by subject and
// floor, so the vectors must stay in place and the streams open until the timing ends.
void diff_two_images(benchmark::State &state) {
  std::vector<int> changed;
  std::vector<uint8_t> before = shared_image().bytes;
  std::vector<uint8_t> after = edited_image(changed);
  FILE *a = fmemopen(before.data(), before.size(), "rb");
  FILE *b = fmemopen(after.data(), after.size(), "rb");
  if (a == nullptr || b == nullptr) {
    fail_benchmark(state, "cannot open the images in memory");
    return;
  }
  // The floor's second part: the picture's rows through zlib as libpng
  // drives it, for the same picture the subject makes.
  const rgba_image reference = draw_difference(
      compare_images({a, {false, static_cast<long>(before.size())}},
                     {b, {false, static_cast<long>(after.size())}},
                     builtin_catalogue()),
      1);
  // Four bytes a pixel, so a picture 100 wide has rows of 400 bytes, each 401 with its filter
  // byte. This is prepared once, outside the floor's time.
  const std::vector<uint8_t> picture_rows = unfiltered_rows(
      reference.pixels, static_cast<std::size_t>(reference.width) * 4);
  std::vector<uint8_t> compressed;
  std::size_t floor_stream = 0;
  image_difference difference;
  std::vector<uint8_t> png;
  long decoded = 0;
  time_against_floor(
      state,
      [&] {
        difference = compare_images(
            {a, {false, static_cast<long>(before.size())}},
            {b, {false, static_cast<long>(after.size())}}, builtin_catalogue());
        const rgba_image picture = draw_difference(difference, 1);
        // The encoder's sink appends. Without the clear, pictures would pile up over the
        // iterations and the check for an empty `png` could not see a later failure.
        png.clear();
        std::string error;
        encode_truecolour_png(append_to(png), picture.width, picture.height, 4,
                              picture.pixels, error);
      },
      [&] {
        decoded = decode_both(a, b);
        floor_stream = deflate_as_libpng(picture_rows, compressed);
      },
      [] {},
      [&]() -> std::string {
        std::vector<int> found;
        for (const sprite_difference &d : difference.sprites)
          found.push_back(d.number);
        // edited_image lists sprites in the order it picked them, such as 18, 40, 19. `found`
        // keeps the diff's own order, so the comparison also requires that to be ascending.
        // Sorting again in later iterations changes nothing.
        std::sort(changed.begin(), changed.end());
        if (found != changed || !difference.palettes.empty())
          return "the diff found " + std::to_string(found.size()) +
                 " changed sprites, not the 3 made";
        if (png.empty())
          return "no picture was made";
        if (decoded <= 0 || floor_stream == 0)
          return "the floor decoded or compressed nothing";
        return "";
      });
  std::fclose(a);
  std::fclose(b);
}
BENCHMARK(diff_two_images)->UseManualTime()->Unit(benchmark::kMillisecond);

// The most patches one run takes, each one 4-byte IPS record, applied
// with --patch's code to an image of the largest size a tool reads whole.
// The floor reads the same files and writes their records' bytes into
// the image itself: the essential work, which does not grow with the
// image. The subject must change exactly those bytes.
void many_tiny_patches(benchmark::State &state) {
  // Neither image is restored between iterations. The records put fixed bytes at fixed offsets, so
  // applying them all again in the same order gives the same result and `expected` stays right.
  const fresh_directory dir("patches");
  const std::size_t patches = largest_patch_count;
  std::vector<uint8_t> image(whole_file_limit, 0x11), expected = image;
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < patches; ++k) {
    // Scatters the records over the range an IPS offset can reach; the remainder keeps each below
    // ips_offset_limit. Patch 0 lands at 0x1000, and patch 1 at 0x3F1F3 + 0x1000 = 0x401F3, stored
    // as the bytes 04 01 F3.
    const std::size_t at = (k * 0x3F1F3 + 0x1000) % ips_offset_limit;
    // Bytes 5 to 7 hold the offset, high byte first, 8 and 9 the length 4, and 10 to 13 the data.
    // The loop below and the floor index by these positions, so they must change together. The
    // first data byte is the low eight bits of k, so it repeats after 256 patches.
    const std::vector<uint8_t> patch = {'P',
                                        'A',
                                        'T',
                                        'C',
                                        'H',
                                        static_cast<uint8_t>(at >> 16),
                                        static_cast<uint8_t>(at >> 8),
                                        static_cast<uint8_t>(at),
                                        0,
                                        4,
                                        static_cast<uint8_t>(k),
                                        0xA0,
                                        0xB0,
                                        0xC0,
                                        'E',
                                        'O',
                                        'F'};
    // Filled in patch order, the order of `paths` too, so if two records overlapped the later one
    // would win here as well.
    for (std::size_t i = 0; i < 4; ++i)
      expected[at + i] = patch[10 + i];
    paths.push_back(dir.path() + "/" + std::to_string(k) + ".ips");
    FILE *file = std::fopen(paths.back().c_str(), "wb");
    if (file == nullptr ||
        std::fwrite(patch.data(), 1, patch.size(), file) != patch.size() ||
        std::fclose(file) != 0) {
      fail_benchmark(state, "cannot write " + paths.back());
      return;
    }
  }
  std::vector<uint8_t> floor_image = image;
  std::vector<applied_patch> applied;
  std::string failure;
  time_against_floor(
      state,
      [&] {
        // The check counts these entries, so those of the previous iteration must go.
        applied.clear();
        std::vector<file_identity> inputs;
        // A refusal arrives as an exception. It is kept as text so that the check can fail the
        // benchmark with the reason.
        try {
          apply_patch_files(image, paths, applied, inputs);
        } catch (const tool_failure &f) {
          failure = f.message;
        }
      },
      [&] {
        for (const std::string &path : paths) {
          const std::vector<uint8_t> patch = read_whole(path);
          // Puts the offset together again from its three bytes: 04 01 F3 gives 0x40000 | 0x100 |
          // 0xF3 = 0x401F3.
          const std::size_t at = std::size_t{patch[5]} << 16 |
                                 std::size_t{patch[6]} << 8 | patch[7];
          std::copy_n(patch.begin() + 10, 4, floor_image.begin() + long(at));
        }
      },
      [] {},
      [&]() -> std::string {
        // Tested first, because a refusal would also upset the count and the bytes compared below,
        // and its message says why.
        if (!failure.empty())
          return "the patches were refused: " + failure;
        if (applied.size() != patches)
          return std::to_string(applied.size()) + " patches applied, not " +
                 std::to_string(patches);
        // Compares whole images, so a byte changed outside the records is caught as well as a
        // record that was not applied.
        if (image != expected || floor_image != expected)
          return "the patched image is not the one the records make";
        return "";
      });
  state.counters["patches"] = static_cast<double>(patches);
}
BENCHMARK(many_tiny_patches)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
