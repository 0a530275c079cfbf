#include "files/parallel_deflate.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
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

// The memory one block's compression uses, kept for the next block: freed
// after every block, its half a MiB went back to the system and was faulted
// in again, which cost more than the dictionaries. Used by one thread at a
// time. zlib's own buffers come from here too: a fresh stream on reused
// memory writes the same bytes as on new memory, since zlib never lets
// what a buffer held before decide anything.
class workspace {
public:
  workspace() = default;
  workspace(const workspace &) = delete;
  workspace &operator=(const workspace &) = delete;
  ~workspace() {
    for (void *block : spare_)
      std::free(block);
  }

  std::vector<uint8_t> scratch; // the source's bytes
  std::vector<uint8_t> out;     // the block compressed, before its copy

  // zlib's allocator and its release: the same few sizes on every block.
  static voidpf allocate(voidpf opaque, uInt items, uInt size) {
    auto *self = static_cast<workspace *>(opaque);
    const std::size_t bytes = std::size_t{items} * size;
    for (std::size_t k = 0; k < self->spare_.size(); ++k)
      if (*static_cast<std::size_t *>(self->spare_[k]) == bytes) {
        void *block = self->spare_[k];
        self->spare_.erase(self->spare_.begin() + static_cast<long>(k));
        return static_cast<char *>(block) + lead;
      }
    if (self->spare_.capacity() < self->spare_.size() + 8)
      return Z_NULL; // no room to take it back: let zlib say so
    void *block = std::malloc(lead + bytes);
    if (block == nullptr)
      return Z_NULL;
    *static_cast<std::size_t *>(block) = bytes;
    return static_cast<char *>(block) + lead;
  }
  static void release(voidpf opaque, voidpf address) {
    auto *self = static_cast<workspace *>(opaque);
    self->spare_.push_back(static_cast<char *>(address) - lead); // reserved
  }
  void reserve_for_zlib() { spare_.reserve(spare_.size() + 16); }

private:
  static constexpr std::size_t lead = alignof(std::max_align_t); // the size
  std::vector<void *> spare_;
};

// Workspaces for the threads of one run, each lent to one block at a time.
class workspace_pool {
public:
  explicit workspace_pool(int jobs) {
    idle_.reserve(static_cast<std::size_t>(jobs < 1 ? 1 : jobs) + 1);
  }
  std::unique_ptr<workspace> take() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!idle_.empty()) {
        std::unique_ptr<workspace> lent = std::move(idle_.back());
        idle_.pop_back();
        return lent;
      }
    }
    return std::make_unique<workspace>();
  }
  // Never throws: there is room for every workspace the run can lend.
  void give(std::unique_ptr<workspace> back) {
    std::lock_guard<std::mutex> hold(lock_);
    if (idle_.size() < idle_.capacity())
      idle_.push_back(std::move(back));
  }

private:
  std::mutex lock_;
  std::vector<std::unique_ptr<workspace>> idle_;
};

// A workspace on loan for one block.
class lent_workspace {
public:
  explicit lent_workspace(workspace_pool &pool)
      : pool_(pool), ws_(pool.take()) {}
  ~lent_workspace() { pool_.give(std::move(ws_)); }
  lent_workspace(const lent_workspace &) = delete;
  lent_workspace &operator=(const lent_workspace &) = delete;
  workspace &operator*() const { return *ws_; }

private:
  workspace_pool &pool_;
  std::unique_ptr<workspace> ws_;
};

// One block, as a raw deflate fragment that the next one continues.
struct block_job {
  const deflate_source *source;
  workspace_pool *pool;
  std::size_t size, block_bytes;
  int level, strategy, window_bits;

  compressed_block operator()(std::size_t index) const {
    const std::size_t start = index * block_bytes;
    const std::size_t length =
        size - start < block_bytes ? size - start : block_bytes;
    const bool last = start + length == size;
    const std::size_t dictionary =
        start < dictionary_bytes ? start : dictionary_bytes;
    const lent_workspace lent(*pool);
    workspace &ws = *lent;
    const uint8_t *bytes =
        (*source)(start - dictionary, start + length, ws.scratch) + dictionary;
    compressed_block block;
    block.adler = adler32(1, bytes, static_cast<uInt>(length));
    if (index == 0)
      append_header(window_bits, level, strategy, block.bytes);

    ws.reserve_for_zlib();
    z_stream z{};
    z.zalloc = workspace::allocate;
    z.zfree = workspace::release;
    z.opaque = &ws;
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
    z.next_in = const_cast<Bytef *>(bytes);
    z.avail_in = static_cast<uInt>(length);
    std::size_t written = 0;
    // A sync flush ends the block on a byte boundary with the final bit
    // clear: the next block's bits follow as if one deflate had run. (A
    // full flush writes the same bytes here, as nothing follows in this
    // stream.)
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    try {
      // A flush adds at most an empty stored block (5 bytes) and the bits
      // that pad to a byte; the loop grows the buffer should that be short.
      const std::size_t bound =
          deflateBound(&z, static_cast<uLong>(length)) + 16;
      if (ws.out.size() < bound)
        ws.out.resize(bound);
      while (status == Z_OK) {
        if (written == ws.out.size())
          ws.out.resize(ws.out.size() * 2);
        z.next_out = ws.out.data() + written;
        z.avail_out = static_cast<uInt>(ws.out.size() - written);
        status = deflate(&z, flush);
        written = ws.out.size() - z.avail_out;
        if (!last && status == Z_OK && z.avail_out > 0)
          break; // flushed whole
      }
      block.bytes.insert(block.bytes.end(), ws.out.data(),
                         ws.out.data() + written);
    } catch (...) {
      deflateEnd(&z);
      throw;
    }
    if (status != Z_OK && status != Z_STREAM_END)
      block.zlib_error = z.msg != nullptr ? z.msg : "zlib failed";
    deflateEnd(&z);
    return block;
  }
};

} // namespace

std::size_t deflate_block_bytes(std::size_t size) {
  constexpr std::size_t least = 256 * 1024, most_blocks = 64;
  const std::size_t share = (size + most_blocks - 1) / most_blocks;
  return share > least ? share : least;
}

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
  const std::size_t block_bytes = deflate_block_bytes(size);
  const std::size_t blocks =
      size == 0 ? 1 : (size + block_bytes - 1) / block_bytes;
  workspace_pool pool(jobs);
  const block_job job{&source,
                      &pool,
                      size,
                      block_bytes,
                      level,
                      strategy,
                      window_bits_for(size)};
  uLong adler = adler32(0, nullptr, 0);
  const char *failure = nullptr;
  run_in_order(
      jobs, blocks, 1, job, [&](std::size_t index, compressed_block &block) {
        if (block.zlib_error != nullptr) {
          failure = block.zlib_error;
          return false;
        }
        const std::size_t start = index * block_bytes;
        adler = adler32_combine(adler, block.adler,
                                static_cast<z_off_t>(size - start < block_bytes
                                                         ? size - start
                                                         : block_bytes));
        if (index + 1 == blocks)
          append_big_endian(static_cast<uint32_t>(adler), block.bytes);
        if (!sink(block.bytes.data(), block.bytes.size())) {
          failure = "write failed";
          return false;
        }
        return true;
      });
  if (failure == nullptr)
    return true;
  error = failure;
  return false;
}

} // namespace tilepeek
