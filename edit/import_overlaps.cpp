// The check that the edits, the blocks packed again and the pointers
// rewritten to the blocks moved stay apart, and that no block kept as it
// is changes.
#include "edit/import_detail.h"

#include <algorithm>
#include <optional>

#include "edit/blocks.h"
#include "rom/layout.h"

namespace tilepeek::import_detail {

namespace {

// The image bytes a block holds once the import is done: its packed bytes
// where it is not packed again, else what its repack writes, in place or
// where it moved to. Its old bytes, past a shorter repack or left by a
// move, hold nothing, and neither does its room past them.
struct block_place {
  int number = 0;
  long start = 0, end = 0;
  const block_change *change = nullptr; // nullptr: not packed again
};

std::vector<block_place> block_places(const catalogue &entries,
                                      const import_plan &plan) {
  std::vector<block_place> places;
  for (std::size_t n = 0; n < entries.found.size(); ++n) {
    const block_found &found = entries.found[n];
    block_place place{static_cast<int>(n), found.packed_offset,
                      found.packed_offset +
                          static_cast<long>(found.packed_length)};
    for (const block_change &change : plan.blocks)
      if (change.number == place.number) {
        place.change = &change;
        place.start =
            change.moved_to >= 0 ? change.moved_to : found.packed_offset;
        place.end = place.start + static_cast<long>(change.packed_after);
      }
    if (place.end > place.start)
      places.push_back(place);
  }
  return places;
}

// " as packed again", or " as moved to 0x00A000": where `change` put its
// block.
std::string as_written(const block_change &change) {
  return change.moved_to >= 0 ? " as moved to " + format_offset(change.moved_to)
                              : " as packed again";
}

// "WHAT overlaps the packed bytes of block 0 (lz2 at 0x001000) from
// 0x001006; writing there would corrupt the block", or of block 1 "as
// packed again" or "as moved to 0x00A000": "the block would be written
// over it".
std::string overlap(const std::string &what, const catalogue &entries,
                    const block_place &place, long from) {
  const std::string name = block_name(entries, place.number);
  if (place.change == nullptr)
    return what + " overlaps the packed bytes of " + name + " from " +
           format_offset(from) + "; writing there would corrupt the block";
  return what + " overlaps " + name + as_written(*place.change) + " from " +
         format_offset(from) + "; the block would be written over it";
}

// "P: palette 1": an edit as the refusals name it.
std::string claim_name(const claim &edit) {
  return edit.path + ": " + edit.kind + " " + std::to_string(edit.number);
}

// A rewritten pointer's byte: "block 1's pointer 0" and its offset.
struct pointer_byte {
  std::string name;
  long offset;
};

// Every byte of the pointers that `plan` rewrites for the blocks it moves.
std::vector<pointer_byte> rewritten_pointer_bytes(const import_plan &plan,
                                                  const rom_view &image,
                                                  const catalogue &entries) {
  std::vector<pointer_byte> bytes;
  for (const block_change &change : plan.blocks) {
    const auto address = change.moved_to >= 0
                             ? image.layout.snes_address(change.moved_to)
                             : std::nullopt;
    const packed_block &block =
        entries.blocks[static_cast<std::size_t>(change.number)];
    for (std::size_t k = 0; address && k < block.pointers.size(); ++k)
      for (const auto &[offset, value] :
           pointer_bytes(block.pointers[k], *address))
        bytes.push_back({"block " + std::to_string(change.number) +
                             "'s pointer " + std::to_string(k),
                         offset});
  }
  return bytes;
}

// What changes the byte at catalogue offset `at`: an edit of `claimed`,
// or "block 1's pointer 0" of a block moved.
std::string changed_by(long at, const import_plan &plan, const rom_view &image,
                       const catalogue &entries, const claimed_bytes &claimed) {
  if (const claim *edit = claimed.first_within(at, at + 1))
    return claim_name(*edit);
  for (const pointer_byte &byte : rewritten_pointer_bytes(plan, image, entries))
    if (byte.offset == at)
      return byte.name;
  return "a change";
}

// No pointer rewritten for a moved block lies in an edit of a palette or
// of a sprite outside blocks, or in the bytes a block packed again
// writes; false with `error` naming both.
bool check_pointers_apart(const import_plan &plan, const rom_view &image,
                          const catalogue &entries,
                          const claimed_bytes &claimed,
                          const std::vector<block_place> &places,
                          std::string &error) {
  for (const pointer_byte &byte :
       rewritten_pointer_bytes(plan, image, entries)) {
    if (const claim *edit =
            claimed.first_within(byte.offset, byte.offset + 1)) {
      error = claim_name(*edit) + " overlaps " + byte.name + " at " +
              format_offset(byte.offset) +
              "; the pointer would be written over it";
      return false;
    }
    for (const block_place &place : places)
      if (place.change != nullptr && place.start <= byte.offset &&
          byte.offset < place.end) {
        error = overlap(byte.name, entries, place, byte.offset);
        return false;
      }
  }
  return true;
}

// The first catalogue offset of [start, end) whose byte `plan` leaves
// other than `image` holds it, or -1. `plan.changed_offsets` is sorted.
long first_changed(const import_plan &plan, const rom_view &image, long start,
                   long end) {
  for (auto at = std::lower_bound(plan.changed_offsets.begin(),
                                  plan.changed_offsets.end(), start);
       at != plan.changed_offsets.end() && *at < end; ++at)
    if (edited_byte(plan, image, *at) != read_rom_byte_at(image.file, *at))
      return *at;
  return -1;
}

// No block packed again crosses the bytes another holds; false with
// `error` naming both.
bool check_blocks_apart(const std::vector<block_place> &places,
                        const catalogue &entries, std::string &error) {
  for (const block_place &written : places)
    for (const block_place &other : places)
      if (written.change != nullptr && other.number != written.number &&
          written.start < other.end && other.start < written.end) {
        error = overlap(block_name(entries, written.number) +
                            as_written(*written.change),
                        entries, other, std::max(written.start, other.start));
        return false;
      }
  return true;
}

} // namespace

bool check_block_places(const import_plan &plan, const rom_view &image,
                        const catalogue &entries, const claimed_bytes &claimed,
                        std::string &error) {
  const std::vector<block_place> places = block_places(entries, plan);
  if (!check_blocks_apart(places, entries, error) ||
      !check_pointers_apart(plan, image, entries, claimed, places, error))
    return false;
  for (const block_place &place : places) {
    if (place.change != nullptr) {
      if (const claim *edit = claimed.first_within(place.start, place.end)) {
        error = overlap(claim_name(*edit), entries, place,
                        std::max(edit->start, place.start));
        return false;
      }
    } else if (const long at =
                   first_changed(plan, image, place.start, place.end);
               at >= 0) {
      error = overlap(changed_by(at, plan, image, entries, claimed), entries,
                      place, at);
      return false;
    }
  }
  return true;
}

} // namespace tilepeek::import_detail
