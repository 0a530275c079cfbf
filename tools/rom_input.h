// The ROM image as a tool opens it: read-only, as the viewer reads it, with
// what the tools need to know around it (its size on disk, its identity,
// whether it lacks the copier header).
#pragma once

#include "files/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "patch/patch_format.h"
#include "rom/rom_file.h"
#include "tools/cli.h"

namespace tilepeek {

class rom_input {
public:
  // Opens `path` with open_rom_image and `header`'s choice. Fails (status
  // 1) with "cannot open PATH: reason" ("not a regular file" for a
  // directory, FIFO or device).
  rom_input(const std::string &path, copier_header header);
  ~rom_input();
  rom_input(const rom_input &) = delete;
  rom_input &operator=(const rom_input &) = delete;

  rom_view view() const { return {file, layout}; }

  FILE *file = nullptr;   // the stream the decoders read
  image_layout layout;    // where the catalogue's offsets lie in the file
  file_identity identity; // so that no output lands on it
};

// --header's value: auto, yes or no; anything else is a usage error.
copier_header parse_header_choice(const std::string &value);

// The "copier header:" line of `info`, for the choice `asked`. A file too
// small to hold a cartridge header is said to be too small to tell; one
// of whole 32 KiB banks without a valid cartridge header is said to fit
// the headerless size but fail its header check; and one whose size is no
// whole number of banks, with or without the 512 bytes, is said to be
// read as headered for want of a sign.
const char *describe_copier_header(const image_layout &layout,
                                   copier_header asked);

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

// The image at `rom_path` with the IPS or BPS patch at `patch_path`
// applied in memory, to the file as it is on disk, then laid out by
// `header`'s choice: what the tools read when an image is given as an
// image and a patch to it. Adds both files' identities to `inputs`.
// Fails (status 1) with "PATCH: not an IPS patch (it does not start with
// "PATCH")" for a patch that is not in the format `format` names, or with
// the applier's reason.
std::unique_ptr<memory_rom>
read_patched_image(const std::string &rom_path, const std::string &patch_path,
                   patch_format format, copier_header header,
                   std::vector<file_identity> &inputs);

// The image a command reads, one thing whatever it comes from: the file
// at `path` opened as a stream (rom_input), or, given a patch, the file
// read whole with the patch applied in memory (read_patched_image). The
// engines see only view().
class image_source {
public:
  image_source(const std::string &path, copier_header header);
  image_source(const std::string &path, copier_header header,
               const std::string &patch_path, patch_format format);

  rom_view view() const { return {file, layout}; }

  FILE *file = nullptr;              // the stream the decoders read
  image_layout layout;               // where the catalogue's offsets lie
  std::vector<file_identity> inputs; // every file read, for check_output

private:
  std::unique_ptr<rom_input> opened_;
  std::unique_ptr<memory_rom> patched_;
};

} // namespace tilepeek
