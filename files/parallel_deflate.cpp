#include "files/parallel_deflate.h"

#include <new>
#include <vector>
#include <zlib.h>

#include "files/ordered_jobs.h"

namespace tilepeek {

namespace {

constexpr std::size_t dictionary_bytes = 32 * 1024; // deflate's widest window
constexpr int mem_level = 8;                        // zlib's and libpng's

// libpng's window for `size` bytes: 32 KiB, halved while the data and
// deflate's 262-byte lookahead fit in half; raw deflate takes no less than
// 2^9.
int window_bits_for(std::size_t size) {
  int bits = 15;
  while (bits > 9 && size + 262 <= std::size_t{1} << (bits - 1))
    --bits;
  return bits;
}

// The two-byte zlib header (RFC 1950) zlib itself would write.
void append_header(int window_bits, int level, int strategy,
                   std::vector<uint8_t> &out) {
  if (level == Z_DEFAULT_COMPRESSION)
    level = 6;
  const unsigned cmf = static_cast<unsigned>(window_bits - 8) << 4 | 8;
  const unsigned level_flags = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0
                               : level < 6                             ? 1
                               : level == 6                            ? 2
                                                                       : 3;
  unsigned flg = level_flags << 6;
  flg += 31 - (cmf << 8 | flg) % 31; // the check bits
  out.push_back(static_cast<uint8_t>(cmf));
  out.push_back(static_cast<uint8_t>(flg));
}

void append_big_endian(uint32_t value, std::vector<uint8_t> &out) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

struct compressed_block {
  std::vector<uint8_t> bytes;
  uLong adler = 0;                  // of the block's uncompressed bytes
  const char *zlib_error = nullptr; // set when zlib failed
};

// One block, as a raw deflate fragment that the next one continues.
struct block_job {
  const deflate_source *source;
  std::size_t size;
  int level, strategy, window_bits;

  compressed_block operator()(std::size_t index) const {
    const std::size_t start = index * deflate_block_bytes;
    const std::size_t length =
        size - start < deflate_block_bytes ? size - start : deflate_block_bytes;
    const bool last = start + length == size;
    const std::size_t dictionary =
        start < dictionary_bytes ? start : dictionary_bytes;
    std::vector<uint8_t> scratch;
    const uint8_t *bytes =
        (*source)(start - dictionary, start + length, scratch) + dictionary;
    compressed_block block;
    block.adler = adler32(1, bytes, static_cast<uInt>(length));
    if (index == 0)
      append_header(window_bits, level, strategy, block.bytes);
    const std::size_t header = block.bytes.size();

    z_stream z{};
    const int started =
        deflateInit2(&z, level, Z_DEFLATED, -window_bits, mem_level, strategy);
    if (started == Z_MEM_ERROR)
      throw std::bad_alloc();
    if (started != Z_OK) {
      block.zlib_error = "zlib refused the compression settings";
      return block;
    }
    int status = Z_OK;
    if (dictionary > 0)
      status = deflateSetDictionary(&z, bytes - dictionary,
                                    static_cast<uInt>(dictionary));
    try {
      // A flush adds at most an empty stored block (5 bytes) and the bits
      // that pad to a byte; the loop grows the buffer should that be short.
      block.bytes.resize(header + deflateBound(&z, static_cast<uLong>(length)) +
                         16);
    } catch (...) {
      deflateEnd(&z);
      throw;
    }
    z.next_in = const_cast<Bytef *>(bytes);
    z.avail_in = static_cast<uInt>(length);
    std::size_t written = header;
    // A sync flush ends the block on a byte boundary with the final bit
    // clear: the next block's bits follow as if one deflate had run. (A
    // full flush writes the same bytes here, as nothing follows in this
    // stream.)
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (status == Z_OK) {
      if (written == block.bytes.size())
        block.bytes.resize(block.bytes.size() * 2);
      z.next_out = block.bytes.data() + written;
      z.avail_out = static_cast<uInt>(block.bytes.size() - written);
      status = deflate(&z, flush);
      written = block.bytes.size() - z.avail_out;
      if (!last && status == Z_OK && z.avail_out > 0)
        break; // flushed whole
    }
    if (status != Z_OK && status != Z_STREAM_END)
      block.zlib_error = z.msg != nullptr ? z.msg : "zlib failed";
    deflateEnd(&z);
    block.bytes.resize(written);
    return block;
  }
};

} // namespace

bool deflate_in_blocks(const uint8_t *data, std::size_t size, int level,
                       int strategy, int jobs, const deflate_sink &sink,
                       std::string &error) {
  const deflate_source in_memory = [data](std::size_t first, std::size_t,
                                          std::vector<uint8_t> &) {
    return data + first;
  };
  return deflate_in_blocks(size, in_memory, level, strategy, jobs, sink, error);
}

bool deflate_in_blocks(std::size_t size, const deflate_source &source,
                       int level, int strategy, int jobs,
                       const deflate_sink &sink, std::string &error) {
  const std::size_t blocks =
      size == 0 ? 1 : (size + deflate_block_bytes - 1) / deflate_block_bytes;
  const block_job job{&source, size, level, strategy, window_bits_for(size)};
  uLong adler = adler32(0, nullptr, 0);
  const char *failure = nullptr;
  try {
    run_in_order(
        jobs, blocks, 1, job, [&](std::size_t index, compressed_block &block) {
          if (block.zlib_error != nullptr) {
            failure = block.zlib_error;
            return false;
          }
          const std::size_t start = index * deflate_block_bytes;
          adler = adler32_combine(
              adler, block.adler,
              static_cast<z_off_t>(size - start < deflate_block_bytes
                                       ? size - start
                                       : deflate_block_bytes));
          if (index + 1 == blocks)
            append_big_endian(static_cast<uint32_t>(adler), block.bytes);
          if (!sink(block.bytes.data(), block.bytes.size())) {
            failure = "write failed";
            return false;
          }
          return true;
        });
  } catch (const std::bad_alloc &) {
    failure = "out of memory";
  }
  if (failure == nullptr)
    return true;
  error = failure;
  return false;
}

} // namespace tilepeek
