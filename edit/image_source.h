// The image in use, one value however it was named: its bytes as a stream
// reads them, its layout, the patches applied to it and the catalogue
// that describes it. The viewer (at start-up and on every reload) and the
// tools make it by the one loader here, from ROM, --patch, --header,
// --mapping and --catalogue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/output_files.h"
#include "patch/patch_format.h"
#include "rom/catalogue.h"
#include "rom/layout.h"
#include "rom/rom_file.h"

namespace tilepeek {

// The most --patch options one run takes: each costs its own size (an
// IPS) or the image's (a BPS), so their number is bounded too.
constexpr std::size_t largest_patch_count = 64;

// The format a patch's name gives it: .ips or .bps, in any case; none for
// any other name.
patch_format patch_format_named(const std::string &path);

// --header's word: "auto" (detect), "yes" or "no" into `header`; false,
// `header` unchanged, for any other.
bool copier_header_named(const std::string &word, copier_header &header);

// The refusal of another word: "--header must be auto, yes or no, not 'x'".
std::string header_word_refusal(const std::string &word);

// Where the refusal of a patch given as an image points the user.
enum class patch_given_as {
  rom,      // an image operand: to --patch
  diff_old, // diff's OLD: to NEW, or --patch
  diff_new, // diff's NEW under an image's name: to naming it .ips or .bps
};

// What names an image: its file, the patch files applied to it in order
// (each named .ips or .bps), --header's choice and --mapping's.
struct image_request {
  std::string path;
  std::vector<std::string> patches;
  copier_header header = copier_header::detect;
  std::optional<mapping_kind> mapping =
      std::nullopt;   // --mapping: over the
                      // catalogue's and header's
  bool whole = false; // read into memory even without patches
  patch_given_as given = patch_given_as::rom;
};

// A patch applied to an image in memory, and what it did there.
struct applied_patch {
  std::string path;
  patch_format format = patch_format::none;
  std::size_t size_before = 0, size_after = 0; // the image's bytes
  std::optional<std::size_t> changed_end;      // an IPS's: one past the last
                                               // byte it changed (0: none)
  uint32_t source_crc32 = 0; // a BPS's: the source CRC-32 it named, matched
};

// The image in use. Moves, never copies; closes its stream when it goes.
class image_in_use {
public:
  image_in_use() = default;
  image_in_use(image_in_use &&other) noexcept { *this = std::move(other); }
  image_in_use &operator=(image_in_use &&other) noexcept;
  ~image_in_use();

  rom_view view() const { return {file, layout}; }

  FILE *file = nullptr; // the stream the decoders read
  image_layout layout;  // where the catalogue's offsets lie in it
  // The image as patched, when read into memory (with patches, or asked
  // whole); empty when `file` reads it on disk. The stream reads these
  // bytes, and they move along with it.
  std::vector<uint8_t> bytes;
  std::vector<applied_patch> applied; // in the order applied
  std::vector<file_identity> inputs;  // the image's, each patch's, and the
                                      // catalogue's file when it was read
  catalogue entries;                  // the catalogue in use for it
};

// Why a load failed, as one line naming the file; `image_errno` is not 0
// when the image itself could not be opened or read (ENOENT: gone), for
// the viewer, which tells a reload that found no file from one refused.
struct load_failure {
  int image_errno = 0;
  std::string line;
};

// "cannot read P: N bytes is over the 64 MiB the tools read whole; no
// cartridge is that large": the one refusal of a file `size` bytes long,
// over whole_file_limit, wherever one is read whole.
std::string file_size_refusal(const std::string &path, unsigned long long size);

// Applies the patch files `paths` (each named .ips or .bps) to `bytes` in
// memory, in order, each to the result of the one before; appends what
// each did to `applied` and each file's identity to `inputs`. Fails, with
// `bytes` as the patches before left it, as load_image says of a patch.
bool apply_patches(std::vector<uint8_t> &bytes,
                   const std::vector<std::string> &paths,
                   std::vector<applied_patch> &applied,
                   std::vector<file_identity> &inputs, std::string &error);

// Reads --catalogue's FILE (read_catalogue_file) into `entries`, its
// identity added to `inputs`; "" gives the built-in catalogue. Returns
// false with `error` set to the reader's one line.
bool read_catalogue_in_use(const std::string &path, catalogue &entries,
                           std::vector<file_identity> &inputs,
                           std::string &error);

// The image `request` names, described by `entries`, into `image`: the
// file opened as a stream, or, given patches or asked whole, read whole
// (at most whole_file_limit) and each patch applied to it in memory in
// order, then laid out by `request.header`; its mapping --mapping's, else
// the catalogue's "mapping", else the cartridge header's (chosen_mapping),
// and the offsets the catalogue gives as SNES addresses read by it
// (resolve_catalogue_addresses); then the catalogue's packed blocks found
// in it and unpacked (find_blocks: a block that does not unpack is no
// failure of the load, its sprites read as missing). A file that is
// itself a patch is refused.
// Fails, `image` untouched, with: "cannot open P: reason"
// ("not a regular file"), "cannot read P: N bytes is over the 64 MiB the
// tools read whole; ...", "P: it is an IPS patch, not an image; ..." (as
// `request.given` points), "--patch may be given at most 64 times", and
// for a patch "P: the file is empty, not an IPS patch", "P: not an IPS
// patch (it does not start with "PATCH")" or "P: " and the applier's
// reason, from the second patch on followed by "(applied after Q)"; for
// an address of the catalogue's file C that reads to no byte, "C: sprite
// N: key "rom_offset": $00:1234 lies in no ROM under lorom".
// Running out of memory throws std::bad_alloc.
bool load_image(const image_request &request, catalogue entries,
                image_in_use &image, load_failure &failure);

// The catalogue at `catalogue_path` (read_catalogue_in_use), then the
// image with it (load_image): the viewer's load, at start-up and on a
// reload. Touches nothing but its arguments, so it runs on any thread.
bool load_image(const image_request &request, const std::string &catalogue_path,
                image_in_use &image, load_failure &failure);

} // namespace tilepeek
