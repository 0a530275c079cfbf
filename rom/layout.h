// Where the catalogue's offsets lie in an image file. The catalogue counts
// the 512-byte header that copier devices put before the cartridge data;
// an image kept without it holds every byte 512 bytes earlier. This is
// the one place that knows the shift and how to tell which kind a file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "rom/snes_address.h"

namespace tilepeek {

constexpr long copier_header_bytes = 512;
constexpr long cartridge_bank = 0x8000; // 32 KiB; cartridges are whole banks

enum class copier_header {
  detect,  // told by the size and the checksum pairs (layout_of_bytes)
  present, // read the file as it is
  absent,  // read every offset 512 bytes earlier
};

// Why a layout is as it is: the choice given, or what detection saw. A
// size of whole 32 KiB banks and 512 bytes has the header; for any other
// size, the layout with a valid checksum pair wins (in the cartridge
// header at any of cartridge_header_places, so at file offsets 0x7FDC,
// 0xFFDC, 0x407FDC or 0x40FFDC without the header, 512 later with it), and
// where both have one, the one whose checksum is the true sum. Where
// nothing tells (the last four), the file is read with the header.
enum class header_evidence {
  chosen,         // present or absent was asked for; nothing was looked at
  header_size,    // whole banks and 512 bytes
  checksum_found, // a valid checksum pair in this layout only
  checksum_sum,   // valid pairs in both; this layout's checksum is the sum
  too_small,      // shorter than a bank, and no valid pair
  banks_only,     // whole banks, but no valid checksum pair in either layout
  neither_size,   // a size of neither layout, and no valid checksum pair
  both_pairs,     // valid pairs in both layouts, and the sums do not tell
};

// How much of a byte range the file holds.
enum class coverage { whole, part, none };

// The size of a file holding `cartridge` bytes of cartridge data behind a
// copier header.
constexpr long with_copier_header(long cartridge) {
  return cartridge + copier_header_bytes;
}

struct image_layout {
  bool headerless = false; // catalogue offsets lie 512 bytes earlier
  long file_size = 0;      // bytes of the file on disk
  header_evidence evidence = header_evidence::chosen; // why `headerless` is
  snes_mapping mapping = {}; // the cartridge's, read from its header

  // Bytes the catalogue's offsets are shifted by in the file: 512 or 0.
  long shift() const { return headerless ? copier_header_bytes : 0; }
  // Where catalogue offset `offset` lies in the file (negative: before it).
  long file_offset(long offset) const { return offset - shift(); }
  // The catalogue offset of file offset `at`: file_offset's inverse.
  long catalogue_offset(long at) const { return at + shift(); }
  // The image's size as the catalogue's offsets count it.
  long catalogue_size() const { return file_size + shift(); }
  // Where the cartridge data (the file without a copier header) begins in
  // the file; past the end for a headered file shorter than the header.
  long cartridge_start() const { return headerless ? 0 : copier_header_bytes; }
  // Whether the file is a copier header with cartridge data after it, so
  // that the cartridge's bytes are not all of the file's.
  bool has_header_and_data() const {
    return !headerless && file_size > copier_header_bytes;
  }
  // How much of the `length` bytes from catalogue offset `offset` the file
  // holds.
  coverage covers(long offset, long length) const;
  // Whether catalogue offset `offset` lies before the file's first byte:
  // below 512 in a file without the copier header. What the file lacks of
  // a range from there lies before its start, not past its end.
  bool before_start(long offset) const { return file_offset(offset) < 0; }
  // The SNES address of catalogue offset `offset`: the mapping's for the
  // cartridge offset, 512 lower whether or not the file has the header.
  std::optional<uint32_t> snes_address(long offset) const {
    return snes_address_of(mapping, offset - copier_header_bytes);
  }
  // The catalogue offset that `address` reads, into `offset`, or the fault.
  address_fault offset_of_address(uint32_t address, long &offset) const;
};

// " ($A2:8200)" for catalogue offset `offset` where `layout` gives it an
// SNES address, "" where it gives none: what a report's line puts after
// an offset.
std::string address_note(const image_layout &layout, long offset);

// The mapping of the cartridge data from file offset `start` of the `size`
// bytes at `bytes`: the map mode of its header whose checksum pair is
// valid, among cartridge_header_places; of several, the first whose
// checksum is the data's sum, or else the first.
snes_mapping mapping_of_bytes(const uint8_t *bytes, std::size_t size,
                              long start);

// The layout of the `size` bytes at `bytes` under `header`'s choice, and
// its evidence; its mapping read from the cartridge data so laid out.
image_layout layout_of_bytes(const uint8_t *bytes, std::size_t size,
                             copier_header header);

// The layout of the file read through `file` (`size` bytes long) under
// `header`'s choice, and its evidence: four bytes at each place a pair
// may stand, and the whole file (up to whole_file_limit) only where both
// layouts keep a valid pair. The stream's position is left anywhere.
image_layout layout_of_stream(FILE *file, long size, copier_header header);

// A catalogue offset as every view and report shows it: "0x" and at
// least 6 upper-case hex digits ("0x110200"). `offset` is 0 or more.
std::string format_offset(long offset);

} // namespace tilepeek
