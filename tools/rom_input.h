// The ROM image as a tool opens it: read-only, as the viewer reads it, with
// what the tools need to know around it (its size on disk, its identity,
// whether it lacks the copier header).
#pragma once

#include "files/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rom/rom_file.h"
#include "tools/cli.h"

// How much of a byte range the file holds.
enum class coverage { whole, part, none };

class rom_input {
public:
  // Opens `path` with open_rom_image and `header`'s choice. Fails (status
  // 1) with "cannot open PATH: reason" ("not a regular file" for a
  // directory, FIFO or device).
  rom_input(const std::string &path, copier_header header);
  ~rom_input();
  rom_input(const rom_input &) = delete;
  rom_input &operator=(const rom_input &) = delete;

  // Where catalogue offset `offset` lies in the file on disk: 512 bytes
  // earlier for a headerless image.
  long file_offset(long offset) const {
    return headerless ? offset - copier_header_bytes : offset;
  }
  // How much of the `length` bytes from catalogue offset `offset` the file
  // holds.
  coverage covers(long offset, long length) const;

  FILE *file = nullptr;    // the stream the decoders read
  bool headerless = false; // offsets are read 512 bytes earlier
  long size = 0;           // bytes of the file on disk
  file_identity identity;  // so that no output lands on it
};

// --header's value: auto, yes or no; anything else is a usage error.
copier_header parse_header_choice(const std::string &value);

// The "copier header:" line of `info`, for the choice `asked`. A file too
// small to hold a cartridge header is said to be too small to tell, and
// one whose size is no whole number of 32 KiB banks, with or without the
// 512 bytes, is said to be read as headered for want of a sign.
const char *describe_copier_header(const rom_input &rom, copier_header asked);

// A file read whole into memory: an image the outputs are built from, or
// a patch.
struct image_file {
  std::vector<uint8_t> bytes;
  file_identity identity;
};

// The largest file read whole: the tools' one limit (64 MiB).
constexpr std::size_t largest_image_file = whole_file_limit;

// Reads the regular file `path` whole, never waiting on a FIFO. Fails
// (status 1) with "cannot open PATH: reason", "not a regular file", or a
// size over largest_image_file.
image_file read_image_file(const std::string &path);

// The first `count` bytes of the regular file `path` (fewer if it is
// shorter), under read_image_file's rules.
image_file read_image_head(const std::string &path, std::size_t count);

// Whether `bytes`, a whole image, lack the copier header under `header`'s
// choice: with detect, the rule of looks_headerless.
bool bytes_lack_header(const std::vector<uint8_t> &bytes, copier_header header);

// `bytes` as the catalogue's offsets see them: 512 zero bytes put before a
// headerless image, so that every offset lands where it should.
std::vector<uint8_t> catalogue_view(const std::vector<uint8_t> &bytes,
                                    bool headerless);
