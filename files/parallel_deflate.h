// One zlib stream compressed in blocks on several threads, as pigz does,
// and the same bytes whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tilepeek {

// Where the stream goes, one piece at a time, in order. Returning false
// stops the compression ("write failed").
using deflate_sink = std::function<bool(const uint8_t *data, std::size_t size)>;

// The uncompressed bytes of each block but the last (which holds the
// rest) for `size` bytes of data: 256 KiB, or a 64th of the data where
// that is more. It depends on the size alone, so the stream depends on the
// data alone. Each block costs a fresh stream, hashing its 32 KiB
// dictionary, a flush and a Huffman table of its own: on a sheet's rows
// about 7 % more time than one stream at 256 KiB (25 % at pigz's 128 KiB),
// and some 40 bytes on flat pixel art. 64 blocks keep 8 threads busy and
// cost the largest pictures under 3 KiB; a 640x480 picture still gets 4.
std::size_t deflate_block_bytes(std::size_t size);

// Compresses the `size` bytes at `data` (any size, 0 included) into one
// zlib stream (RFC 1950) at zlib's `level` (-1 to 9) and `strategy`
// (Z_DEFAULT_STRATEGY, Z_FILTERED, ...), memLevel 8, on up to `jobs`
// threads (1 or less: the calling thread alone).
//
// The data is cut into blocks of deflate_block_bytes(size). Each is
// compressed on its own, with the 32 KiB before it as its dictionary, and
// ends on a byte boundary (a sync flush; the last block is the final one),
// so that the blocks join into one deflate stream; their Adler-32s are
// combined into the stream's. Data shorter than 16 KiB gets the smaller window
// libpng would choose for it (at least 512 bytes).
//
// `sink` gets one piece a block, in order: the first begins with the zlib
// header, the last ends with the Adler-32. Pieces and bytes are the same
// for every `jobs`. Returns false with `error` set: "write failed" when the
// sink refused, or zlib's reason. Running out of memory throws
// std::bad_alloc (the sink's too), and so do other exceptions thrown by the
// sink: they reach the caller once every thread has ended.
bool deflate_in_blocks(const uint8_t *data, std::size_t size, int level,
                       int strategy, int jobs, const deflate_sink &sink,
                       std::string &error);

// Where data made on demand comes from: bytes [first, last) of it, made
// into `scratch` (a buffer of the caller's, to resize and fill; it may hold
// an earlier call's bytes) or found elsewhere, and a pointer to the first
// of them, valid until `scratch` changes. Called on any of the threads, at
// once, for ranges that overlap by the dictionaries.
using deflate_source = std::function<const uint8_t *(
    std::size_t first, std::size_t last, std::vector<uint8_t> &scratch)>;

// As above, for `size` bytes that `source` makes block by block, so that
// they are never all in memory at once: a PNG's filtered rows, say.
bool deflate_in_blocks(std::size_t size, const deflate_source &source,
                       int level, int strategy, int jobs,
                       const deflate_sink &sink, std::string &error);

} // namespace tilepeek
