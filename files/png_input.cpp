#include "files/png_input.h"
#include "files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <zlib.h>

namespace tilepeek {

namespace {

constexpr std::size_t head_bytes = 33; // signature 8, IHDR chunk 4+4+13+4
constexpr png_uint_32 largest_side = 0x7FFFFFFF; // the format's own limit
constexpr png_alloc_size_t chunk_memory_limit = 1 << 20; // bytes a chunk
constexpr png_uint_32 chunk_cache_limit = 64; // ancillary chunks kept

// Where libpng's bytes come from, and what lives across its longjmp: it
// lies in the caller's frame, never in the one that calls setjmp.
struct png_source {
  const uint8_t *data = nullptr;
  std::size_t size = 0, at = 0;
  char error[256] = {}; // set by callbacks, which must not allocate
  bool sized = false;   // the head held an IHDR, of this size:
  png_uint_32 width = 0, height = 0;
  bool interlaced = false;
  bool reading_rows = false; // inside png_read_image
  bool rows_out = false;     // it stopped once the last row was out
  std::vector<png_bytep> rows;
};

// The value png_longjmp gives when the last row is out: success.
constexpr int rows_out_jump = 2;

// True once libpng has finished the last row of the last pass: it then
// reads only what follows the rows in the stream, which it would inflate
// to its end however long that is.
bool last_row_is_out(png_structp png, const png_source &source) {
  return source.interlaced ? png_get_current_pass_number(png) >= 7
                           : png_get_current_row_number(png) >= source.height;
}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto *source = static_cast<png_source *>(png_get_io_ptr(png));
  if (source->reading_rows && last_row_is_out(png, *source)) {
    source->rows_out = true;
    png_longjmp(png, rows_out_jump);
  }
  if (source->size - source->at < length)
    png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

void on_error(png_structp png, png_const_charp message) {
  auto *source = static_cast<png_source *>(png_get_error_ptr(png));
  std::snprintf(source->error, sizeof source->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

uint32_t big_endian(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

// The size in the IHDR chunk, which the format puts right after the
// signature. False when the head is not a signature and a 13-byte IHDR
// with both sides 1..2^31-1; libpng then says what is wrong.
bool peek_size(const uint8_t *head, std::size_t size, png_uint_32 &width,
               png_uint_32 &height) {
  static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (size < head_bytes || std::memcmp(head, signature, 8) != 0 ||
      big_endian(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return false;
  width = big_endian(head + 16);
  height = big_endian(head + 20);
  return width >= 1 && width <= largest_side && height >= 1 &&
         height <= largest_side;
}

// Checks the CRC of every whole IDAT chunk, as libpng would for those it
// reads: decoding stops once the last row is out, before libpng reaches
// the CRC of the last IDAT, or any IDAT after it. The walk stops at a
// chunk that runs past the end; libpng reports that where it matters.
bool idat_crcs_hold(const uint8_t *data, std::size_t size) {
  std::size_t at = 8;
  while (at <= size && size - at >= 12) {
    const std::size_t length = big_endian(data + at);
    if (length > size - at - 12)
      break;
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
      const uLong crc = crc32(0, data + at + 4, static_cast<uInt>(length + 4));
      if (crc != big_endian(data + at + 8 + length))
        return false;
    }
    if (std::memcmp(data + at + 4, "IEND", 4) == 0)
      break;
    at += 12 + length;
  }
  return true;
}

struct png_reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  explicit png_reader(png_source &source) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error,
                                 on_warning);
    if (png != nullptr)
      info = png_create_info_struct(png);
  }
  ~png_reader() { png_destroy_read_struct(&png, &info, nullptr); }
  png_reader(const png_reader &) = delete;
  png_reader &operator=(const png_reader &) = delete;
};

// The palette and tRNS of an indexed picture whose rows are in `out`, and
// its RGBA from them; clears them for any other.
void collect_palette(png_structp png, png_infop info, png_input &out) {
  const std::size_t w = static_cast<std::size_t>(out.width),
                    h = static_cast<std::size_t>(out.height);

  if (out.indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    out.palette.clear();
    for (int i = 0; i < count; ++i)
      out.palette.push_back(
          {colours[i].red, colours[i].green, colours[i].blue});
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    out.palette_alpha.clear();
    if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) != 0)
      out.palette_alpha.assign(alpha, alpha + std::min(alpha_count, count));
    // Each index's RGBA once, then four bytes a pixel copied: indexed
    // pictures are most of what the importer reads.
    uint8_t expanded[256][4] = {};
    for (std::size_t i = 0; i < 256; ++i) {
      if (i < out.palette.size()) {
        expanded[i][0] = out.palette[i].r;
        expanded[i][1] = out.palette[i].g;
        expanded[i][2] = out.palette[i].b;
      }
      expanded[i][3] =
          i < out.palette_alpha.size() ? out.palette_alpha[i] : 0xFF;
    }
    out.rgba.resize(w * h * 4);
    uint8_t *px = out.rgba.data();
    for (std::size_t p = 0; p < w * h; ++p, px += 4)
      std::memcpy(px, expanded[out.indices[p]], 4);
  } else {
    out.indices.clear();
    out.palette.clear();
    out.palette_alpha.clear();
  }
}

// Runs libpng over `source`, whose first bytes are `head`. Nothing with a
// destructor is made between setjmp and the end, and nothing local that
// changes after setjmp is read after a longjmp.
bool decode_png(png_source &source, const uint8_t *head, std::size_t head_size,
                const png_size_check &accept_size, png_input &out,
                std::string &error) {
  source.sized = peek_size(head, head_size, source.width, source.height);
  if (source.sized && !accept_size(static_cast<int>(source.width),
                                   static_cast<int>(source.height), error))
    return false;
  if (source.sized) {
    const std::size_t limit = png_file_size_limit(
        static_cast<int>(source.width), static_cast<int>(source.height));
    if (source.size > limit) {
      error = "the file is " + std::to_string(source.size) +
              " bytes, far more than a " + std::to_string(source.width) + "x" +
              std::to_string(source.height) + " picture needs (at most " +
              std::to_string(limit) + ")";
      return false;
    }
    if (!idat_crcs_hold(source.data, source.size)) {
      error = "IDAT: CRC error";
      return false;
    }
  }
  png_reader reader(source);
  if (reader.png == nullptr || reader.info == nullptr) {
    error = "out of memory";
    return false;
  }
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png)) != 0) {
    if (source.rows_out) { // every row is in `out`; the rest is not read
      collect_palette(png, info, out);
      return true;
    }
    error = source.error[0] != '\0' ? source.error : "libpng failed";
    return false;
  }
  png_set_read_fn(png, &source, read_bytes);
  // libpng refuses any size but the one accepted, keeps few ancillary
  // chunks and none large, and skips all but tRNS unread.
  png_set_user_limits(png, source.sized ? source.width : 1,
                      source.sized ? source.height : 1);
  png_set_chunk_cache_max(png, chunk_cache_limit);
  png_set_chunk_malloc_max(png, chunk_memory_limit);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  if (!source.sized) // libpng would have refused it already
    png_error(png, "no IHDR chunk at the start of the file");

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour_type = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour_type, &interlace,
               nullptr, nullptr);
  source.interlaced = interlace != PNG_INTERLACE_NONE;
  out.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
  if (out.indexed) {
    png_set_packing(png); // 1, 2 or 4 bits become one index a byte
  } else {
    png_set_expand(png);   // grey below 8 bits widened; tRNS to alpha
    png_set_scale_16(png); // nearest 8-bit value
    png_set_gray_to_rgb(png);
    if ((colour_type & PNG_COLOR_MASK_ALPHA) == 0 &&
        !png_get_valid(png, info, PNG_INFO_tRNS))
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t w = width, h = height;
  const std::size_t stride = out.indexed ? w : w * 4;
  if (png_get_rowbytes(png, info) != stride)
    png_error(png, "unexpected row layout after the transforms");

  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  std::vector<uint8_t> &pixels = out.indexed ? out.indices : out.rgba;
  pixels.assign(stride * h, 0);
  source.rows.resize(h);
  for (std::size_t y = 0; y < h; ++y)
    source.rows[y] = pixels.data() + y * stride;
  source.reading_rows = true;
  png_read_image(png, source.rows.data());
  collect_palette(png, info, out);
  return true;
}

// decode_png with an allocation failure turned into its reason.
bool decode_guarded(png_source &source, const uint8_t *head,
                    std::size_t head_size, const png_size_check &accept_size,
                    png_input &out, std::string &error) {
  bool read = false;
  try {
    read = decode_png(source, head, head_size, accept_size, out, error);
  } catch (const std::bad_alloc &) {
    error = "out of memory";
  }
  if (!read)
    out = png_input{}; // nothing half-decoded
  return read;
}

} // namespace

std::size_t png_file_size_limit(int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width > 0 ? width : 0);
  const std::size_t h = static_cast<std::size_t>(height > 0 ? height : 0);
  // 8 bytes a pixel at most (16-bit RGBA); a filter byte and a partial
  // byte for each row of each of Adam7's passes, at most 15/8 h + 6 rows.
  if (h != 0 && w > (SIZE_MAX / 32 - png_metadata_allowance) / h)
    return SIZE_MAX; // past any file
  const std::size_t raw = 8 * w * h + 4 * h + 12;
  // 1 KiB for the signature, IHDR, PLTE, IEND and the stream's framing.
  return 2 * raw + 1024 + png_metadata_allowance;
}

bool read_png_memory(const uint8_t *data, std::size_t size,
                     const png_size_check &accept_size, png_input &out,
                     std::string &error) {
  png_source source;
  source.data = data;
  source.size = size;
  return decode_guarded(source, data, size, accept_size, out, error);
}

bool read_png_file(const std::string &path, const png_size_check &accept_size,
                   png_input &out, std::string &error) {
  out = png_input{};
  // The whole file in one read: open, fstat, read and close are all the
  // system calls a picture costs, and the importer reads 1144 of them.
  std::vector<uint8_t> bytes;
  switch (read_regular_file(path, whole_file_limit, true, bytes, error)) {
  case file_read::read:
    return read_png_memory(bytes.data(), bytes.size(), accept_size, out, error);
  case file_read::too_large:
    error = "the file is over " + describe_whole_file_limit() +
            ", larger than any sprite picture";
    return false;
  case file_read::failed:
    break;
  }
  return false;
}

} // namespace tilepeek
