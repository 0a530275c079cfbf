#include "edit/blocks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "rom/layout.h"

namespace tilepeek {

namespace {

std::string hex4(std::size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04zX", value);
  return text;
}

} // namespace

long block_offset_in(const packed_block &block, const rom_view &) {
  return block.rom_offset.value_or(0);
}

block_found find_block(const packed_block &block, const rom_view &image) {
  block_found found;
  found.packed_offset = block_offset_in(block, image);
  const long held = image.layout.catalogue_size() - found.packed_offset;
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
  entries.found.clear();
  for (const packed_block &block : entries.blocks)
    entries.found.push_back(find_block(block, image));
}

std::string block_name(const catalogue &entries, int number) {
  std::string name = "block " + std::to_string(number);
  if (number < 0 || number >= static_cast<int>(entries.blocks.size()))
    return name;
  const packed_block &block = entries.blocks[static_cast<std::size_t>(number)];
  const block_found *found = entries.found_block(number);
  name += std::string(" (") + compression_name(block.format);
  if (found != nullptr && found->packed_offset >= 0)
    name += " at " + format_offset(found->packed_offset);
  return name + ")";
}

} // namespace tilepeek
