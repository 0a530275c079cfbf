// The image as a tool opens it, by the loader the viewer uses too, and
// what the tools say about it: its layout, its patches, its catalogue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "edit/image_source.h"
#include "rom/catalogue.h"
#include "rom/rom_file.h"
#include "tools/cli.h"

namespace tilepeek {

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

// Fails (status 1) for the file `path` of `size` bytes, over
// whole_file_limit: "cannot read P: N bytes is over the 64 MiB the tools
// read whole; ...", the one message of every whole read.
[[noreturn]] void refuse_file_size(const std::string &path,
                                   unsigned long long size);

// Adds --patch's value to `patches`: it must be named .ips or .bps (in
// any case), and `patches` may hold at most largest_patch_count; anything
// else is a usage error.
void add_patch_option(std::vector<std::string> &patches,
                      const std::string &value);

// Applies the patch files `paths` to `image` in memory, in order
// (apply_patch_files of edit/image_source.h); appends to `applied` what
// each did and to `inputs` each file's identity. Fails (status 1) with its
// reason.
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
std::string describe_unchecked_reach(const applied_patch &patch,
                                     const image_layout &layout,
                                     const catalogue &entries);

// Each of `image`'s patches' unchecked reach (describe_unchecked_reach)
// against its own layout and catalogue, as "P grows the image from N to M
// bytes" (none without patches).
std::vector<std::string> unchecked_reach_of(const image_in_use &image);

// A warning, to be held to the end (warn_at_end), for each of
// unchecked_reach_of's notes: "P grows the image ...; an IPS patch carries
// no checksum to show which image it is for". The one warning of every
// command that takes --patch.
std::vector<std::string> unchecked_patch_warnings(const image_in_use &image);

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
std::string describe_applied_patch(const applied_patch &patch,
                                   const image_layout &layout,
                                   const catalogue &entries);

// --catalogue's FILE read as a catalogue (read_catalogue_in_use), its
// identity added to `inputs` so that no output lands on it; "" gives the
// built-in catalogue. Fails (status 1) with the reader's one line.
catalogue read_catalogue_option(const std::string &path,
                                std::vector<file_identity> &inputs);

// The image a command reads, `entries` the catalogue that describes it,
// made by the one loader (load_image of edit/image_source.h), with a
// warning where nothing told the layout (warn_about_layout). Fails
// (status 1) with the loader's one line.
image_in_use open_image(const image_request &request, const catalogue &entries);

} // namespace tilepeek
