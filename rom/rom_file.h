// The ROM image as the decoders read it: a binary stdio stream, a seek from
// the start of the file, then single-byte reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace tilepeek {

// The catalogue's offsets count the 512-byte header that copier devices
// put before the cartridge data. Images kept without it are read as if it
// were there.
constexpr long copier_header_bytes = 512;

enum class copier_header {
  detect,  // absent only for a headerless-looking image, see below
  present, // read the file as it is
  absent,  // read every offset 512 bytes earlier
};

// True when `size` bytes with these bytes at 0x7FDC..0x7FDF (`low`) and
// 0xFFDC..0xFFDF (`high`, may be null when the file is shorter) look like
// a cartridge without a copier header: the size is a multiple of 32 KiB
// and one of the two places holds a cartridge header's checksum
// complement and checksum (little-endian words) adding up to 0xFFFF.
bool looks_headerless(long size, const uint8_t *low, const uint8_t *high);

// Reads the image at `rom_file` (positioned anywhere) and tells whether it
// looks headerless; the stream is left at its start.
bool detect_headerless(FILE *rom_file);

// Opens `path` read-only as the ROM image stream. Refuses anything but a
// regular file (a directory, FIFO or device would read nothing or cannot
// seek); a FIFO is refused without waiting for a writer. The stream
// refills its 2 KiB buffer with pread(2) and seeks without a system call.
// With `header` detect or absent, an image without a copier header comes
// back as a stream that reads 512 zero bytes and then the file (through
// that stream), so that every catalogue offset lands where it should;
// `*headerless` (if not null) tells which was done, and `*facts` (if not
// null) gets the opened file's own fstat: its size, device and inode.
// Returns nullptr on failure, with errno set (EINVAL for a file that is
// not regular).
FILE *open_rom_image(const char *path,
                     copier_header header = copier_header::detect,
                     bool *headerless = nullptr, struct stat *facts = nullptr);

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

} // namespace tilepeek
