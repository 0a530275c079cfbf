// The ROM image as the decoders read it: a binary stdio stream, a seek from
// the start of the file, then single-byte reads.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens `path` read-only as the ROM image stream. Refuses anything but a
// regular file (a directory, FIFO or device would read nothing or cannot
// seek); a FIFO is refused without waiting for a writer. Returns nullptr on
// failure, with errno set (EINVAL for a file that is not regular).
FILE *open_rom_image(const char *path);

// Positions `rom_file` at `offset` bytes from the start of the file. A
// failed seek is not reported: the reads that follow then give 0xFF or
// bytes from wherever the stream stood, as the decoders allow.
inline void seek_rom(FILE *rom_file, long offset) {
  std::fseek(rom_file, offset, SEEK_SET);
}

// Reads the next byte; a read at or past the end of the file gives 0xFF,
// the end-of-file value stored into a byte.
inline uint8_t read_rom_byte(FILE *rom_file) {
  const int c = std::fgetc(rom_file);
  return c == EOF ? uint8_t{0xFF} : static_cast<uint8_t>(c);
}
