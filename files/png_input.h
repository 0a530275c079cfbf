// PNG files read as untrusted input, through libpng: any colour type and
// bit depth, interlaced or not, comes out as 8-bit RGBA, and an indexed
// picture also as its palette indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/png_output.h"

struct png_input {
  int width = 0, height = 0;    // pixels
  std::vector<uint8_t> rgba;    // width * height * 4 bytes, row-major
  bool indexed = false;         // the file is a palette (colour type 3) image
  std::vector<uint8_t> indices; // when indexed: one a pixel, 0..255
  std::vector<png_colour> palette;    // when indexed: PLTE, 1..256 entries
  std::vector<uint8_t> palette_alpha; // tRNS, one a palette entry; may be
                                      // shorter (the rest is opaque)
};

// Says whether a picture of `width` x `height` pixels (each 1..2^31-1, as
// the file's header gives them) may be decoded; on false, `error` says why.
using png_size_check =
    std::function<bool(int width, int height, std::string &error)>;

// Room for the chunks an editor may add besides the pixels (an ICC
// profile, EXIF, text): 1 MiB.
constexpr std::size_t png_metadata_allowance = std::size_t{1} << 20;

// The largest PNG file read for a picture of `width` x `height` pixels:
// twice what the widest samples (16-bit RGBA, interlaced) take even
// stored uncompressed, 1 KiB for the chunks every PNG has, and
// png_metadata_allowance (for 64 x 80, 1,132,184 bytes). A larger file can only
// be carrying something other than the picture, and is refused before it
// is decoded, so that reading a PNG costs about as much as its pixels.
std::size_t png_file_size_limit(int width, int height);

// Reads the PNG file at `path` into `out`. Only a regular file is opened
// (a FIFO or device is refused without blocking). The header's size goes
// through `accept_size` before libpng reads anything after it, and libpng
// is then held to that size, so a huge header costs nothing. Samples come
// out as 8 bits: grey is widened to RGB, low bit depths are expanded, tRNS
// becomes alpha, 16-bit samples are rounded to the nearest 8-bit value
// (png_set_scale_16: v * 255 / 65535 rounded; v * 257 gives v back
// exactly). No gamma or colour correction is applied; ancillary chunks
// other than tRNS are skipped unread. In an indexed picture an index past
// the palette is opaque black in `rgba`, as libpng's own expansion gives,
// and stays as it is in `indices`. A file over 64 MiB is refused unread,
// and one over png_file_size_limit() of its header's size undecoded.
// Decoding stops once the last row is out: whatever the stream holds
// after it is never inflated (the CRCs of whole IDAT chunks are still
// checked).
// Returns false with `error` set to the
// reason (accept_size's, libpng's, or the system's) on any failure; `out`
// is then empty. The caller adds the file name.
bool read_png_file(const std::string &path, const png_size_check &accept_size,
                   png_input &out, std::string &error);

// As read_png_file, over the `size` bytes at `data`.
bool read_png_memory(const uint8_t *data, std::size_t size,
                     const png_size_check &accept_size, png_input &out,
                     std::string &error);
