// PNG files written through libpng, into a staged file or any byte sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rom/palette.h"

#include "files/staged_file.h"

namespace tilepeek {

// Where encoded bytes go. Returns false when a write failed; the encoder
// then stops with "write failed". A sink that throws stops it too (with
// "write failed", or for std::bad_alloc as running out of memory does);
// nothing is thrown through libpng.
using png_sink = std::function<bool(const uint8_t *data, std::size_t size)>;

// A sink that appends every byte to `bytes`, which must outlive it: a PNG
// made in memory. Never refuses (a failed allocation throws, and so does
// the encoder).
png_sink append_to(std::vector<uint8_t> &bytes);

// Every encoder here throws std::bad_alloc when memory runs out (libpng's
// and zlib's allocations included), once libpng has freed what it held, so
// that the tools report it in one wording whatever ran out where; every
// other failure is `false` and a reason.

// Packs `indices` (row-major, width x height, one index a byte, exactly
// width * height of them; higher bits ignored) two pixels a byte, the left one
// in the high nibble, each row padded to (width + 1) / 2 bytes: a 4-bit PNG's
// rows as stored.
std::vector<uint8_t> pack_indexed_rows(int width, int height,
                                       const std::vector<uint8_t> &indices);

// Encodes a 4-bit indexed PNG of `width` x `height` pixels (at least 1
// each; libpng takes up to 2^31 - 1) from `indices` (row-major, one index
// 0..15 a byte, width * height of them; higher bits ignored) with the 16
// colours of `palette`; index 0 is made fully transparent (tRNS) when
// `transparent_zero` is set. Returns false with `error` set when the size
// does not match the pixels, or libpng or the sink failed.
bool encode_indexed_png(const png_sink &sink, int width, int height,
                        const std::vector<uint8_t> &indices,
                        const rgb_palette &palette, bool transparent_zero,
                        std::string &error);

// Encodes an 8-bit truecolour PNG from `pixels` (row-major; `channels` 3
// for RGB or 4 for RGBA bytes a pixel, width * height * channels bytes), on
// up to `jobs` threads (1 or less: the calling thread alone). Rows are
// stored unfiltered or each with the filter libpng's heuristic picks,
// whichever a sample of them says is smaller; the zlib stream is
// compressed in blocks (deflate_in_blocks, one IDAT chunk a block), so the
// file is the same for every `jobs`. Returns false with `error` set for
// another `channels`, a size that does not match the pixels, or a failure
// of zlib or the sink.
bool encode_truecolour_png(const png_sink &sink, int width, int height,
                           int channels, const std::vector<uint8_t> &pixels,
                           int jobs, std::string &error);

// As above, on the calling thread alone.
bool encode_truecolour_png(const png_sink &sink, int width, int height,
                           int channels, const std::vector<uint8_t> &pixels,
                           std::string &error);

// As above for a palette of `colours` entries of `palette` (4, 8, 16 or
// 256: a tile format's), at the bit depth that holds them: 2 for 4, 4 for
// 8 and 16, 8 for 256. Indices keep the bits that depth holds. With 16
// colours, the same file as the 16-colour form.
bool encode_indexed_png(const png_sink &sink, int width, int height,
                        const std::vector<uint8_t> &indices,
                        const rgb_colour *palette, int colours,
                        bool transparent_zero, std::string &error);

// The bit depth of an indexed PNG of `colours` (2..256) entries: the
// least of 1, 2, 4 and 8 that holds them, at least 2 (the depth of a
// 2bpp tile), as tile_format_facts::png_bit_depth says.
int indexed_png_bit_depth(int colours);

// Packs `indices` at `bit_depth` (1, 2, 4 or 8) bits a pixel, the leftmost
// pixel in a byte's high bits, each row padded to whole bytes.
std::vector<uint8_t> pack_indexed_rows(int width, int height,
                                       const std::vector<uint8_t> &indices,
                                       int bit_depth);

// As encode_indexed_png, into `file`, which is then closed; a failed
// write or close is reported in `error`.
bool write_indexed_png(staged_file &file, int width, int height,
                       const std::vector<uint8_t> &indices,
                       const rgb_palette &palette, bool transparent_zero,
                       std::string &error);

// As encode_truecolour_png, into `file`, which is then closed.
bool write_truecolour_png(staged_file &file, int width, int height,
                          int channels, const std::vector<uint8_t> &pixels,
                          int jobs, std::string &error);

// As above, on the calling thread alone.
bool write_truecolour_png(staged_file &file, int width, int height,
                          int channels, const std::vector<uint8_t> &pixels,
                          std::string &error);

} // namespace tilepeek
