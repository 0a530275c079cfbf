// Sprites in packed blocks laid over the blocks' unpacked bytes, and each
// block so changed packed again and written, in place or moved with its
// pointers rewritten.
#include "edit/import_detail.h"

#include <algorithm>

#include "edit/blocks.h"
#include "edit/image_info.h"
#include "rom/layout.h"
#include "rom/snes_address.h"
#include "rom/tiles.h"

namespace tilepeek::import_detail {

namespace {

// "block 0 packs to 2101 bytes; it has 2048": why a block must move.
std::string too_big(int number, std::size_t packed, long room) {
  return "block " + std::to_string(number) + " packs to " +
         std::to_string(packed) + " bytes; it has " + std::to_string(room);
}

// Every pointer of `block` (number `number`) rewritten to point to
// catalogue offset `at`; a short one only within the bank it points in.
bool rewrite_pointers(import_plan &plan, const rom_view &image,
                      const packed_block &block, int number, long at,
                      block_change &change, std::string &error) {
  // One address serves all the block's pointers. It is worked out before the loop, so a place with
  // no SNES address is refused with no pointer touched.
  const std::optional<uint32_t> address = image.layout.snes_address(at);
  const std::string name = "block " + std::to_string(number);
  if (!address) {
    error = name + " would move to " + format_offset(at) +
            ", which has no SNES address to point to";
    return false;
  }
  for (std::size_t k = 0; k < block.pointers.size(); ++k) {
    const block_pointer &p = block.pointers[k];
    long before = 0;
    std::string why;
    // A short pointer stores no bank, so it can only follow the block within the bank it reads
    // through now. The shifts leave the bank byte: from $80:8000 to $80:C000 both sides are 0x80
    // and it passes, while $81:8000 gives 0x81 and is refused.
    if (p.form == pointer_form::short_address &&
        (!pointer_target(p, block, image, before, why) ||
         (image.layout.snes_address(before).value_or(0) >> 16) !=
             *address >> 16)) {
      error = name + ": pointer " + std::to_string(k) +
              " is short, and cannot point to " +
              format_snes_address(*address) + " in another bank";
      return false;
    }
    bool changed = false;
    for (const auto &[offset, value] : pointer_bytes(p, *address))
      if (!change_byte(plan, image, offset, value, changed)) {
        error = name + ": pointer " + std::to_string(k) + " lies " +
                missing_side(image.layout, offset);
        return false;
      }
    // Counts pointers, not bytes, and includes one that already held the new address, for which
    // change_byte had nothing to record.
    ++change.pointers;
  }
  return true;
}

} // namespace

// Works on the block's unpacked copy in `blocks` and adds only the sprite's report to `plan`. The
// image's bytes change later, in repack_blocks, which must therefore run after the last sprite is
// laid.
bool apply_block_sprite(import_plan &plan, const catalogue &entries,
                        edited_blocks &blocks, mapped_sprite &mapped) {
  const sprite_entry &e = *mapped.entry;
  const block_found *found = entries.found_block(e.block);
  const std::string sprite =
      mapped.path + ": sprite " + std::to_string(mapped.change.number);
  if (found == nullptr || !found->unpacks()) {
    mapped.error = sprite + " lies in " + block_name(entries, e.block) +
                   ", which does not unpack";
    return false;
  }
  // The first sprite of a block starts the copy from the block's unpacked bytes. Later ones find
  // that copy and add to it, so the block is packed once with all its edits.
  const auto [at, fresh] = blocks.try_emplace(e.block);
  if (fresh)
    at->second.bytes = found->unpacked->bytes();
  std::vector<uint8_t> &bytes = at->second.bytes;
  // Must come before the tiles are compared and copied, which do no bounds check. In a block of
  // 128 bytes, a sprite of 32 at offset 96 just fits; at 97 it is refused.
  if (e.block_offset + static_cast<std::size_t>(sprite_byte_count(e)) >
      bytes.size()) {
    mapped.error = sprite + " would change bytes past the end of " +
                   block_name(entries, e.block);
    return false;
  }
  // Two sprites of one block that share bytes must agree about them.
  if (!claim_sprite(at->second.claimed, mapped, e.block_offset,
                    "block " + std::to_string(e.block) + "'s offset"))
    return false;
  sprite_change change = mapped.change;
  const auto tile = static_cast<std::ptrdiff_t>(sprite_tile_bytes(e));
  auto own = mapped.bytes.begin(); // tile k's bytes in mapped.bytes
  // Only the sprite's own tiles, at their strided places in the block.
  for_each_sprite_tile(e, [&](const sprite_tile &t) {
    // `own` moves on one tile a call, so mapped.bytes has to hold the tiles in the order
    // for_each_sprite_tile visits them.
    const auto place =
        bytes.begin() + static_cast<std::ptrdiff_t>(e.block_offset + t.offset);
    // Compared before the copy, and with the block as earlier sprites left it: a shared tile that
    // one of them already set the same way is not counted again.
    change.tiles += !std::equal(own, own + tile, place);
    std::copy(own, own + tile, place);
    own += tile;
  });
  ++at->second.sprites;
  plan.sprites.push_back(change);
  return true;
}

// Blocks are taken in ascending number, the map's order, so the lowest has first choice of the
// free ranges. A refusal part way leaves the changes of the blocks before it in `plan`.
bool repack_blocks(import_plan &plan, const rom_view &image,
                   const import_request &request, const edited_blocks &blocks,
                   std::string &error) {
  const catalogue &entries = request.entries;
  // One working copy for the whole loop: every block that moves draws on the same ranges, and the
  // request keeps its own.
  std::vector<free_range> free = request.free;
  for (const auto &[number, edited] : blocks) {
    const packed_block &block =
        entries.blocks[static_cast<std::size_t>(number)];
    // Dereferenced unchecked: apply_block_sprite enters a block in `blocks` only once it is found
    // and unpacks.
    const block_found &found = *entries.found_block(number);
    std::vector<uint8_t> packed;
    if (!pack_block(block.format, edited.bytes.data(), edited.bytes.size(),
                    packed, error))
      return false;
    block_change change{
        number, edited.sprites, found.packed_length, packed.size(), -1, 0};
    // Without a "room" from the catalogue, a block may use just the bytes it takes now: one of
    // 2000 packed bytes is written in place at 2000, and has to move at 2001.
    const long room =
        block.room.value_or(static_cast<long>(found.packed_length));
    long at = found.packed_offset;
    if (static_cast<long>(packed.size()) > room) {
      // A move needs a free range, a mapping that gives addresses, and pointers to rewrite. Each
      // is tested before a place is taken, so the refusal names what is lacking.
      if (free.empty()) {
        error =
            too_big(number, packed.size(), room) + " (give --free to move it)";
        return false;
      }
      if (bank_bytes(image.layout.mapping.kind) == 0) {
        error = too_big(number, packed.size(), room) +
                ", and the image has no mapping to point to another place "
                "(--mapping gives one)";
        return false;
      }
      if (block.pointers.empty()) {
        error = too_big(number, packed.size(), room) +
                ", and the catalogue lists no pointers to move it by";
        return false;
      }
      at =
          take_free_place(free, static_cast<long>(packed.size()), image.layout);
      if (at < 0) {
        error = too_big(number, packed.size(), room) +
                ", and no --free range has room for it";
        return false;
      }
      change.moved_to = at;
    }
    bool changed = false;
    // Writes the packed bytes and no more. A block that packs shorter leaves the old bytes after
    // its new end, and a moved one leaves its old place as it was.
    for (std::size_t k = 0; k < packed.size(); ++k)
      if (!change_byte(plan, image, at + static_cast<long>(k), packed[k],
                       changed)) {
        error = "block " + std::to_string(number) + " would be written " +
                missing_side(image.layout, at + static_cast<long>(k));
        return false;
      }
    // moved_to is still -1 for a block written in place, whose pointers are right already.
    if (change.moved_to >= 0 &&
        !rewrite_pointers(plan, image, block, number, at, change, error))
      return false;
    plan.blocks.push_back(change);
  }
  return true;
}

} // namespace tilepeek::import_detail
