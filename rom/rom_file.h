// The ROM image as the decoders read it: a binary stdio stream, a seek from
// the start of the file, then single-byte reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "rom/layout.h"

namespace tilepeek {

// Opens `path` read-only as the ROM image stream. Refuses anything but a
// regular file (a directory, FIFO or device would read nothing or cannot
// seek); a FIFO is refused without waiting for a writer. The stream
// refills its 2 KiB buffer with pread(2) and seeks without a system call.
// It applies the file's layout (`header`'s choice; detect: layout_of_stream)
// itself: every seek is to a catalogue offset, and a headerless image
// reads 512 zero bytes before its first byte. `*layout` (if not null)
// gets the layout, and `*facts` (if not null) the opened file's own
// fstat: its size, device and inode. Returns nullptr on failure, with
// errno set (EINVAL for a file that is not regular).
FILE *open_rom_image(const char *path,
                     copier_header header = copier_header::detect,
                     image_layout *layout = nullptr,
                     struct stat *facts = nullptr);

// The `layout.file_size` bytes at `bytes` as the same kind of stream, with
// `layout` applied as open_rom_image applies it. The bytes are not copied
// and must outlive the stream. Returns nullptr when out of memory.
FILE *open_rom_memory(const uint8_t *bytes, const image_layout &layout);

// A second stream over what `rom_file` reads (a stream open_rom_image or
// open_rom_memory made, still open): the same file through a duplicate of
// its descriptor, read with pread(2), or the same bytes, with the same
// layout and a position and buffer of its own, so that another thread can
// read the image at the same time. Close it with fclose. Returns nullptr
// with errno set on failure (ENOMEM when out of memory, EINVAL for another
// kind of stream).
FILE *open_rom_twin(FILE *rom_file);

// Reads up to `size` bytes of the image `rom_file` reads (a stream
// open_rom_image or open_rom_memory made) from catalogue offset `offset`
// into `buffer`, as the stream would read them (a missing copier header's
// zero bytes first) but in one pread(2) or copy, past the stream's 2 KiB
// buffer and without moving its position: for reading a whole file in
// large blocks. Returns the bytes read, 0 at the end, or -1 with errno set
// (EINVAL for another kind of stream).
long read_rom_block(FILE *rom_file, long offset, uint8_t *buffer,
                    std::size_t size);

// `size` bytes from catalogue offset `offset` (0 or more) of the image
// `rom_file` reads, by read_rom_block: 0xFF past the end, as the stream
// reads them there. Cannot fail but for memory (std::bad_alloc).
std::vector<uint8_t> read_rom_bytes(FILE *rom_file, long offset,
                                    std::size_t size);

// Streams over one image for work on several threads: each task borrows
// one (the image's own stream first, then twins made as needed), reads
// it and gives it back. The twins are closed with the pool; the image's
// stream is left open.
class rom_stream_pool {
public:
  explicit rom_stream_pool(FILE *rom_file) : original_(rom_file) {}
  ~rom_stream_pool();
  rom_stream_pool(const rom_stream_pool &) = delete;
  rom_stream_pool &operator=(const rom_stream_pool &) = delete;

  // A stream no other task holds. Throws std::bad_alloc when a twin
  // cannot be made for lack of memory, and std::system_error with the
  // system's errno (EMFILE: no descriptor left) when it fails otherwise.
  FILE *borrow();
  void give_back(FILE *rom_file);

private:
  FILE *original_;
  bool original_lent_ = false;
  std::vector<FILE *> idle_, twins_;
  std::mutex lock_;
};

// An open image as the decoders and the engines read it: the stream that
// applies its layout, and the layout (for its size and coverage).
struct rom_view {
  FILE *file = nullptr;
  image_layout layout;
};

// A stream over image bytes held elsewhere (open_rom_memory), with
// `layout` applied, closed with the object: memory_rom without owning the
// bytes, which must outlive it. Throws std::bad_alloc when the stream
// cannot be made.
class memory_rom_view {
public:
  memory_rom_view(const uint8_t *bytes, const image_layout &layout);
  ~memory_rom_view() { std::fclose(file_); }
  memory_rom_view(const memory_rom_view &) = delete;
  memory_rom_view &operator=(const memory_rom_view &) = delete;

  FILE *file() const { return file_; }
  const image_layout &layout() const { return layout_; }
  rom_view view() const { return {file_, layout_}; }

private:
  image_layout layout_;
  FILE *file_ = nullptr;
};

// An image held in memory with its layout (`header`'s choice, detect:
// layout_of_bytes), read through its own stream as a file is: a patched
// image, or one edited before it is written. Throws std::bad_alloc when
// the stream cannot be made.
class memory_rom {
public:
  memory_rom(std::vector<uint8_t> bytes, copier_header header);
  memory_rom(const memory_rom &) = delete;
  memory_rom &operator=(const memory_rom &) = delete;

  FILE *file() const { return stream_.file(); }
  const image_layout &layout() const { return stream_.layout(); }
  rom_view view() const { return stream_.view(); }
  const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
  memory_rom_view stream_;
};

// Positions `rom_file` at `offset` bytes from the start of the file. Where
// the stream cannot seek there (a memory stream refuses to pass its end),
// it is left at its end instead, so the reads that follow give 0xFF as
// they would past the end of a file, not bytes from the previous place.
// A stream that already stands at `offset`, short of the end, is left as
// it is: a sprite's tiles lie end to end, and glibc's fseek drops the
// stream's buffer (and on a plain file stream makes a system call) even
// for a move within it.
inline void seek_rom(FILE *rom_file, long offset) {
  if (!std::feof(rom_file) && std::ftell(rom_file) == offset)
    return;
  if (std::fseek(rom_file, offset, SEEK_SET) != 0)
    std::fseek(rom_file, 0, SEEK_END);
}

// Positions `rom.file` at the file's first byte, past the zero bytes a
// headerless layout reads before it, to read the file as it is on disk.
inline void seek_file_start(const rom_view &rom) {
  seek_rom(rom.file, rom.layout.catalogue_offset(0));
}

// Holds the stream's lock for a run of reads, so that each byte read is
// the inlined getc_unlocked instead of a locked call: one tile or palette
// is one seek and 32 byte reads under one lock.
class rom_stream_lock {
public:
  explicit rom_stream_lock(FILE *rom_file) : file_(rom_file) {
    flockfile(file_);
  }
  ~rom_stream_lock() { funlockfile(file_); }
  rom_stream_lock(const rom_stream_lock &) = delete;
  rom_stream_lock &operator=(const rom_stream_lock &) = delete;

private:
  FILE *file_;
};

// Reads the next byte; a read at or past the end of the file gives 0xFF,
// the end-of-file value stored into a byte. Call it with a rom_stream_lock
// held on the stream.
inline uint8_t read_rom_byte(FILE *rom_file) {
  const int c = getc_unlocked(rom_file);
  return c == EOF ? uint8_t{0xFF} : static_cast<uint8_t>(c);
}

// The byte at catalogue offset `offset` as `rom_file` reads it: 0 in a
// missing copier header, 0xFF past the end. Takes the stream's lock.
inline uint8_t read_rom_byte_at(FILE *rom_file, long offset) {
  const rom_stream_lock lock(rom_file);
  seek_rom(rom_file, offset);
  return read_rom_byte(rom_file);
}

} // namespace tilepeek
