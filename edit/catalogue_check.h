// What in a catalogue does not fit an image: entries past its end, before
// its start or across the copier header, entries that overlap, a named
// image that is another, packed blocks that do not unpack, sprites past
// their block's end, and blank sprites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom/catalogue.h"
#include "rom/layout.h"

namespace tilepeek {

struct catalogue_check {
  // One line each, no '\n'. Past the first 100 overlaps of a section
  // (sprites, palettes), one line "and K more ..." stands for the rest.
  std::vector<std::string> problems;
  long problem_count = 0; // every problem, listed or counted
  int sprites_checked = 0, palettes_checked = 0;
};

// Reads every entry of `entries` against `image` (the bytes of a file
// laid out as `layout`), whose bytes without a copier header have CRC-32
// `cartridge_crc32`. Problems in this order: the catalogue's image size
// and CRC-32 where they differ; each packed block that does not unpack
// there (find_block), with its reason and packed offset; then sprite by
// sprite, a sprite in a block lying partly or wholly past the block's
// unpacked bytes or blank there, and any other lying partly
// or wholly past the end, across the copier header (offsets below 512),
// or, in a file without one, before its start (the same offsets), blank
// (every byte one value, inside the image), or overlapping a sprite that
// starts before it (or with it, of a lower number) without sharing its
// bytes exactly, a line for each such pair; then palette by palette, those
// past the end, across the header or before the start, overlapping a
// sprite, or overlapping a palette before it (as sprites are ordered)
// without sharing its bytes exactly. Each offset in a line has its SNES
// address after it where the layout's mapping gives one ("0x110200
// ($A2:8000)"). Throws std::bad_alloc when out of memory.
catalogue_check check_catalogue(const std::vector<uint8_t> &image,
                                const image_layout &layout,
                                uint32_t cartridge_crc32,
                                const catalogue &entries);

// The summary line: "no problems: N sprites and P palettes fit the image"
// or "N problems in S sprites and P palettes", N problem_count. No '\n'.
std::string summarise_check(const catalogue_check &check);

} // namespace tilepeek
