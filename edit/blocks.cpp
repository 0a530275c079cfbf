/*
 * Turns a catalogue's packed blocks into readable bytes and helps give a block a new place. On the
 * reading side a block's first pointer, or its rom_offset when it has none, gives a catalogue
 * offset; the packed bytes from there are unpacked into an in-memory image, and failures are kept
 * as text in the result. On the writing side a place is taken from the free ranges and an address
 * is split into the bytes a pointer holds. Both sides share the same three pointer forms, so a
 * change to one form's byte order must be made in both.
 */
#include "edit/blocks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "rom/layout.h"
#include "rom/snes_address.h"

namespace tilepeek {

namespace {

std::string hex4(std::size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04zX", value);
  return text;
}

} // namespace

namespace {

// The bytes of `places` in `image`, the first the lowest; false where one
// lies outside it.
bool read_pointer_bytes(const rom_view &image,
                        std::initializer_list<long> places, uint32_t &value) {
  // Each place adds the next higher byte: 00, 80, A2 give 0xA28000. On failure `value` may hold
  // only the first bytes, so callers must test the result before using it.
  value = 0;
  int shift = 0;
  for (const long at : places) {
    if (image.layout.covers(at, 1) != coverage::whole)
      return false;
    value |= static_cast<uint32_t>(read_rom_byte_at(image.file, at)) << shift;
    shift += 8;
  }
  return true;
}

} // namespace

bool pointer_target(const block_pointer &p, const packed_block &block,
                    const rom_view &image, long &offset, std::string &why) {
  uint32_t address = 0;
  bool inside = false;
  switch (p.form) {
  case pointer_form::long_address:
    inside = read_pointer_bytes(image, {p.at, p.at + 1, p.at + 2}, address);
    break;
  case pointer_form::split:
    inside = read_pointer_bytes(image, {p.low, p.high, p.bank}, address);
    break;
  case pointer_form::short_address: {
    inside = read_pointer_bytes(image, {p.at, p.at + 1}, address);
    const std::optional<uint32_t> home =
        block.rom_offset ? image.layout.snes_address(*block.rom_offset)
                         : std::nullopt;
    // Tested only when the bytes were read, so that a pointer outside the image gets the message
    // below instead.
    if (inside && !home) {
      why = "a short pointer, and the block's rom_offset has no SNES address "
            "to take its bank from";
      return false;
    }
    // The pointer holds the low 16 bits and the block's own address the bank: 0x9000 with a home
    // of 0xA28000 gives 0xA29000. The fallback 0 is reached only when `inside` is false, which
    // returns below.
    address |= home.value_or(0) & 0xFF0000;
    break;
  }
  }
  if (!inside) {
    why = "its bytes lie outside the image";
    return false;
  }
  const address_fault fault = image.layout.offset_of_address(address, offset);
  if (fault == address_fault::none)
    return true;
  why = describe_address_fault(fault, address, image.layout.mapping.kind);
  return false;
}

bool locate_block(const packed_block &block, const rom_view &image,
                  long &offset, std::string &why) {
  if (block.pointers.empty()) {
    offset = block.rom_offset.value_or(0);
    return true;
  }
  if (pointer_target(block.pointers[0], block, image, offset, why))
    return true;
  why = "pointer 0: " + why;
  return false;
}

block_found find_block(const packed_block &block, const rom_view &image) {
  block_found found;
  std::string why;
  if (!locate_block(block, image, found.packed_offset, why)) {
    // The declared offset is kept so that messages can still name a place; -1 makes block_name
    // leave it out.
    found.packed_offset = block.rom_offset.value_or(-1);
    found.failure = why;
    return found;
  }
  const long held = image.layout.catalogue_size() - found.packed_offset;
  // `held` must be positive before the cast to size_t below, where a negative count would become a
  // huge one.
  if (held <= 0 || image.layout.before_start(found.packed_offset)) {
    found.failure = "it lies outside the image";
    return found;
  }
  const std::vector<uint8_t> packed = read_rom_bytes(
      image.file, found.packed_offset,
      std::min(largest_packed_block, static_cast<std::size_t>(held)));
  unpacked_block unpacked;
  unpack_error error;
  if (!unpack_block(block.format, packed.data(), packed.size(), unpacked,
                    error)) {
    found.failure =
        "at packed byte " + hex4(error.offset) + ": " + error.reason;
    return found;
  }
  found.packed_length = unpacked.packed_length;
  found.unpacked = std::make_shared<const memory_rom>(std::move(unpacked.bytes),
                                                      copier_header::present);
  return found;
}

void find_blocks(const rom_view &image, catalogue &entries) {
  // Results are pushed in block order onto an emptied list, failures included, so index n in
  // `found` stays block n.
  entries.found.clear();
  for (const packed_block &block : entries.blocks)
    entries.found.push_back(find_block(block, image));
}

long bank_bytes(mapping_kind kind) {
  switch (kind) {
  case mapping_kind::lorom:
  case mapping_kind::exlorom:
    return 0x8000;
  case mapping_kind::hirom:
  case mapping_kind::exhirom:
    return 0x10000;
  case mapping_kind::none:
    break;
  }
  return 0;
}

long take_free_place(std::vector<free_range> &free, long length,
                     const image_layout &layout) {
  const long bank = bank_bytes(layout.mapping.kind);
  // A length of at most one bank also means that a single move to the next bank's start is enough
  // below.
  if (bank == 0 || length > bank)
    return -1;
  for (free_range &range : free) {
    // Banks begin at cartridge offsets, copier_header_bytes past the
    // catalogue's.
    long at = range.start;
    const long first_bank = (at - copier_header_bytes) / bank;
    // Compares the banks of the first and last byte. Under lorom, 0x20 bytes at 0x81F0 would run
    // from cartridge offset 0x7FF0 to 0x800F, so they move to 0x8200.
    if ((at + length - 1 - copier_header_bytes) / bank != first_bank)
      at = (first_bank + 1) * bank + copier_header_bytes;
    if (at + length <= range.end) {
      // Bytes skipped to reach a bank's start are given up with the range's front; a range without
      // room is left unchanged.
      range.start = at + length;
      return at;
    }
  }
  return -1;
}

std::vector<std::pair<long, uint8_t>> pointer_bytes(const block_pointer &p,
                                                    uint32_t address) {
  const auto byte = [&](int k) {
    return static_cast<uint8_t>(address >> (8 * k));
  };
  switch (p.form) {
  case pointer_form::long_address:
    return {{p.at, byte(0)}, {p.at + 1, byte(1)}, {p.at + 2, byte(2)}};
  case pointer_form::short_address:
    // The bank is dropped, so pointer_target reads the same address back only if it lies in the
    // bank of the block's rom_offset.
    return {{p.at, byte(0)}, {p.at + 1, byte(1)}};
  case pointer_form::split:
    break;
  }
  return {{p.low, byte(0)}, {p.high, byte(1)}, {p.bank, byte(2)}};
}

std::string block_name(int number, const packed_block &block,
                       const block_found &found) {
  std::string name =
      "block " + std::to_string(number) + " (" + compression_name(block.format);
  if (found.packed_offset >= 0)
    name += " at " + format_offset(found.packed_offset);
  return name + ")";
}

std::string block_name(const catalogue &entries, int number) {
  const block_found *found = entries.found_block(number);
  if (found == nullptr)
    return "block " + std::to_string(number);
  return block_name(number, entries.blocks[static_cast<std::size_t>(number)],
                    *found);
}

} // namespace tilepeek
