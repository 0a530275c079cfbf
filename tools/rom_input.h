// The ROM image as a tool opens it: read-only, as the viewer reads it, with
// what the tools need to know around it (its size on disk, its identity,
// whether it lacks the copier header).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patch/patch_format.h"
#include "rom/catalogue.h"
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

// --mapping's value: lorom, hirom, exlorom, exhirom or none; anything else
// is a usage error.
mapping_kind parse_mapping_choice(const std::string &value);

// The "mapping:" line of `info`: the mapping and FastROM, and why: "lorom,
// FastROM (the map mode 0x30 of the valid cartridge header at 0x7FC0)",
// "none (no valid cartridge header; --mapping gives one)", "hirom (as
// --mapping says)", "hirom (as the catalogue's \"mapping\" says)".
std::string describe_mapping(const snes_mapping &mapping);

// The "copier header:" line of `info`, for the choice `asked`: yes or no
// and what told it (the size, a valid cartridge header in one layout, or
// the checksum where both have one), or "taken to be there" and why
// nothing told (describe_layout_doubt).
std::string describe_copier_header(const image_layout &layout,
                                   copier_header asked);

// A file read whole into memory: an image the outputs are built from, or
// a patch.
struct image_file {
  std::vector<uint8_t> bytes;
  file_identity identity;
};

// Fails (status 1) for the file `path` of `size` bytes, over
// whole_file_limit: "cannot read P: N bytes is over the 64 MiB the tools
// read whole; ...", the one message of every whole read.
[[noreturn]] void refuse_file_size(const std::string &path,
                                   unsigned long long size);

// Reads the regular file `path` whole, never waiting on a FIFO. Fails
// (status 1) with "cannot open PATH: reason", "not a regular file", or a
// size over whole_file_limit.
image_file read_image_file(const std::string &path);

// The format a patch's name gives it: .ips or .bps, in any case; none for
// any other name.
patch_format patch_format_named(const std::string &path);

// Adds --patch's value to `patches`: it must be named .ips or .bps (in
// any case), and `patches` may hold at most largest_patch_count; anything
// else is a usage error.
void add_patch_option(std::vector<std::string> &patches,
                      const std::string &value);

// A patch applied to an image in memory, and what it did there.
struct applied_patch {
  std::string path;
  patch_format format = patch_format::none;
  std::size_t size_before = 0, size_after = 0; // the image's bytes
  std::optional<std::size_t> changed_end;      // an IPS's: one past the last
                                               // byte it changed (0: none)
  uint32_t source_crc32 = 0; // a BPS's: the source CRC-32 it named, matched
};

// Applies the patch files `paths` to `image` in memory, in order, each to
// the result of the one before, with apply_patch; appends to `applied`
// what each did and to `inputs` each file's identity. Fails (status 1)
// with "cannot open P: reason" (read_image_file's), "P: the file is empty,
// not a patch", "P: not an IPS patch (it does not start with "PATCH")"
// for a patch whose bytes are not in the format its name gives, or with
// the applier's reason ("P: patch is not for this image: ..."); from the
// second patch on, the reason ends "(applied after Q)", naming the one
// before.
void apply_patch_files(std::vector<uint8_t> &image,
                       const std::vector<std::string> &paths,
                       std::vector<applied_patch> &applied,
                       std::vector<file_identity> &inputs);

// What nothing could check about `patch`: an IPS carries no checksum, so
// one that changes the image's size, or changes bytes past the end of the
// catalogue in the image laid out as `layout`, may have been made for
// another image. "grows the image from N to M bytes", "shrinks ...", or
// "changes bytes up to N, past the end of the catalogue at M bytes";
// "" for anything else, and for every BPS (its CRC-32s were checked).
std::string
describe_unchecked_reach(const applied_patch &patch, const image_layout &layout,
                         const catalogue &entries = builtin_catalogue());

// Each of `applied`'s unchecked reach (describe_unchecked_reach) as "P
// grows the image from N to M bytes", for the image they made, laid out
// as `layout`.
std::vector<std::string>
unchecked_reach_of(const std::vector<applied_patch> &applied,
                   const image_layout &layout,
                   const catalogue &entries = builtin_catalogue());

// A warning, to be held to the end (warn_at_end), for each of
// unchecked_reach_of's notes: "P grows the image ...; an IPS patch carries
// no checksum to show which image it is for". The one warning of every
// command that takes --patch.
std::vector<std::string>
unchecked_patch_warnings(const std::vector<applied_patch> &applied,
                         const image_layout &layout, const catalogue &entries);

// Warns (warn_at_end) once a run of the file `path`, with `patches` applied,
// laid out as `layout` where nothing told whether it has a copier header
// (layout_warning; "PATH as patched: ..." with patches); every image a
// tool reads is told here as it is laid out.
void warn_about_layout(const std::string &path,
                       const std::vector<std::string> &patches,
                       const image_layout &layout);

// Warns (warn_at_end) once when two images a command sets side by side are read
// with different layouts, so that the same bytes lie 512 bytes apart in
// the two files: "A is read without a copier header and B with one; ...".
void warn_about_differing_layouts(const std::string &first,
                                  const image_layout &first_layout,
                                  const std::string &second,
                                  const image_layout &second_layout);

// The patch as info and the importer list it: "P (IPS)", "P (BPS; its
// source CRC-32 0123abcd matched)", and an IPS's unchecked reach after a
// "; ".
std::string
describe_applied_patch(const applied_patch &patch, const image_layout &layout,
                       const catalogue &entries = builtin_catalogue());

// Where the refusal of a patch given as an image points the user.
enum class patch_given_as {
  rom,      // an image operand: to --patch
  diff_old, // diff's OLD: to NEW, or --patch
  diff_new, // diff's NEW under an image's name: to naming it .ips or .bps
};

// Refuses (status 1) the image operand `path` when its first `size` bytes
// at `head` begin as an IPS or BPS patch: "P: it is an IPS patch, not an
// image; " and where `given` points. Returns for anything else.
void refuse_patch_as_image(const std::string &path, const uint8_t *head,
                           std::size_t size, patch_given_as given);

// --catalogue's FILE read as a catalogue (read_catalogue_file), its
// identity added to `inputs` so that no output lands on it; "" gives the
// built-in catalogue. Fails (status 1) with the reader's one line.
catalogue read_catalogue_option(const std::string &path,
                                std::vector<file_identity> &inputs);

// An image read whole into memory, its patches applied, laid out by
// --header's choice: for the commands that look at every byte.
struct whole_image {
  std::vector<uint8_t> bytes;
  image_layout layout;
  std::vector<file_identity> inputs;  // the image's and every patch's
  std::vector<applied_patch> applied; // the patches, in the order applied
};

// Reads `path` whole (read_image_file), refuses a patch given as it
// (refuse_patch_as_image, as for an image operand), applies `patches`
// (apply_patch_files) and lays it out, its mapping as `mapping` tells,
// warning where nothing told the layout (warn_about_layout). Fails (status 1)
// as those do.
whole_image read_whole_image(const std::string &path, copier_header header,
                             const std::vector<std::string> &patches,
                             const mapping_choice &mapping = {});

// The image a command reads, one thing whatever it comes from: the file
// at `path` opened as a stream (rom_input), or, given patches, the file
// read whole and the patches applied to it in memory, in order
// (apply_patch_files), then laid out by `header`'s choice and its mapping
// as `mapping` tells (chosen_mapping), with a
// warning where nothing told the layout (warn_about_layout). A file at
// `path` that is a patch is refused (refuse_patch_as_image, as `given`
// says). The engines see only view().
class image_source {
public:
  image_source(const std::string &path, copier_header header,
               const std::vector<std::string> &patches = {},
               patch_given_as given = patch_given_as::rom,
               const mapping_choice &mapping = {});

  rom_view view() const { return {file, layout}; }

  // Each applied patch's unchecked reach, as "P grows the image from N to
  // M bytes", for the reports to say (none without patches).
  std::vector<std::string>
  unchecked_reach(const catalogue &entries = builtin_catalogue()) const;

  FILE *file = nullptr;               // the stream the decoders read
  image_layout layout;                // where the catalogue's offsets lie
  std::vector<file_identity> inputs;  // every file read, for check_output
  std::vector<applied_patch> applied; // the patches, in the order applied

private:
  std::unique_ptr<rom_input> opened_;
  std::unique_ptr<memory_rom> patched_;
};

} // namespace tilepeek
