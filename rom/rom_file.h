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

// Positions `rom_file` at `offset` bytes from the start of the file. Where
// the stream cannot seek there (a memory stream refuses to pass its end),
// it is left at its end instead, so the reads that follow give 0xFF as
// they would past the end of a file, not bytes from the previous place.
inline void seek_rom(FILE *rom_file, long offset) {
  if (std::fseek(rom_file, offset, SEEK_SET) != 0)
    std::fseek(rom_file, 0, SEEK_END);
}

// Reads the next byte; a read at or past the end of the file gives 0xFF,
// the end-of-file value stored into a byte.
inline uint8_t read_rom_byte(FILE *rom_file) {
  const int c = std::fgetc(rom_file);
  return c == EOF ? uint8_t{0xFF} : static_cast<uint8_t>(c);
}
