// relocate over a catalogue with packed blocks: each block found in the
// clean image and in the hack as the loader finds it, the two unpacked
// and compared, and the sprites in it placed within the hack's unpacked
// bytes by the same engine that places the image's sprites.
#include <cstdlib>

#include "edit/blocks.h"
#include "edit/relocate.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace {

// A block as one image holds it: where its first pointer (or rom_offset)
// puts it, -1 where that reads to no byte, and what unpacking found there.
struct block_side {
  long offset = -1;
  block_found found;

  const std::vector<uint8_t> *bytes() const {
    return found.unpacks() ? &found.unpacked->bytes() : nullptr;
  }
};

block_side find_side(const packed_block &block, const rom_view &image) {
  block_side side{-1, find_block(block, image)};
  std::string why;
  if (!locate_block(block, image, side.offset, why))
    side.offset = -1;
  return side;
}

// Bytes that differ between `a` and `b`, each byte one has past the
// other's end among them.
long bytes_changed(const std::vector<uint8_t> &a,
                   const std::vector<uint8_t> &b) {
  const std::size_t both = std::min(a.size(), b.size());
  long changed =
      std::labs(static_cast<long>(a.size()) - static_cast<long>(b.size()));
  for (std::size_t i = 0; i < both; ++i)
    changed += a[i] != b[i];
  return changed;
}

block_found_at compare_sides(const block_side &clean, const block_side &hack) {
  block_found_at f;
  f.clean_offset = clean.offset;
  f.offset = hack.offset;
  if (clean.bytes() == nullptr || hack.bytes() == nullptr) {
    f.failed_in_clean = clean.bytes() == nullptr;
    f.failure = (f.failed_in_clean ? clean : hack).found.failure;
    return f;
  }
  f.clean_size = static_cast<long>(clean.bytes()->size());
  f.size = static_cast<long>(hack.bytes()->size());
  f.bytes_changed = bytes_changed(*clean.bytes(), *hack.bytes());
  const bool moved = f.offset != f.clean_offset;
  if (f.bytes_changed == 0)
    f.kind = moved ? relocation::moved : relocation::unchanged;
  else
    f.kind = moved ? relocation::moved_and_edited : relocation::edited_in_place;
  return f;
}

// A block's unpacked bytes read as an image without a copier header, so
// that a match may start at its first byte: block offset b is catalogue
// offset b + 512 there.
image_layout block_layout(const std::vector<uint8_t> &bytes) {
  return {true, static_cast<long>(bytes.size())};
}

// The sprites of `entries` in block `block` (-1: those outside blocks),
// each of a block at its block_offset as block_layout counts it, with
// their numbers in `entries` into `numbers`; the palettes only with the
// sprites outside blocks.
catalogue sprites_in(const catalogue &entries, int block,
                     std::vector<std::size_t> &numbers) {
  catalogue part;
  if (block < 0)
    part.palettes = entries.palettes;
  for (std::size_t n = 0; n < entries.sprites.size(); ++n) {
    sprite_entry e = entries.sprites[n];
    if (e.block != block)
      continue;
    if (e.in_block()) {
      e.rom_offset = e.block_offset + copier_header_bytes;
      e.block = -1;
    }
    part.sprites.push_back(e);
    numbers.push_back(n);
  }
  return part;
}

// Sprite `f` of block `block` as block_layout found it, counted from the
// block's first unpacked byte.
found_at in_block(found_at f) {
  f.offset -= copier_header_bytes;
  for (long &other : f.also_at)
    other -= copier_header_bytes;
  return f;
}

// The sprites of block `b` into `out`: placed within the hack's unpacked
// bytes where both images unpack it, else missing where they were.
void place_block_sprites(const catalogue &entries, int b,
                         const block_side &clean, const block_side &hack,
                         relocation_result &out) {
  std::vector<std::size_t> numbers;
  const catalogue part = sprites_in(entries, b, numbers);
  if (numbers.empty())
    return;
  relocation_result found;
  if (clean.bytes() != nullptr && hack.bytes() != nullptr)
    found = relocate_image_sprites(*clean.bytes(), block_layout(*clean.bytes()),
                                   *hack.bytes(), block_layout(*hack.bytes()),
                                   part);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    sprite_entry &e = out.hack.sprites[numbers[k]];
    found_at &f = out.sprites[numbers[k]];
    f = k < found.sprites.size()
            ? in_block(found.sprites[k])
            : found_at{relocation::missing, e.block_offset, {}, 0};
    e.block_offset = static_cast<uint32_t>(f.offset);
  }
}

// The result for all of `entries` from `plain`, that of its sprites
// outside blocks (numbered `numbers` in it) and its palettes.
relocation_result in_full(const relocation_result &plain,
                          const std::vector<std::size_t> &numbers,
                          const catalogue &entries) {
  relocation_result out;
  out.hack = entries;
  out.hack.found.clear(); // as the clean image has them
  out.hack.palettes = plain.hack.palettes;
  out.palettes = plain.palettes;
  out.sprites.resize(entries.sprites.size());
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    out.sprites[numbers[k]] = plain.sprites[k];
    out.hack.sprites[numbers[k]].rom_offset = plain.hack.sprites[k].rom_offset;
  }
  return out;
}

} // namespace

relocation_result relocate_catalogue(const std::vector<uint8_t> &clean,
                                     const image_layout &clean_layout,
                                     const std::vector<uint8_t> &hack,
                                     const image_layout &hack_layout,
                                     const catalogue &entries) {
  if (entries.blocks.empty())
    return relocate_image_sprites(clean, clean_layout, hack, hack_layout,
                                  entries);
  std::vector<std::size_t> numbers;
  relocation_result out =
      in_full(relocate_image_sprites(clean, clean_layout, hack, hack_layout,
                                     sprites_in(entries, -1, numbers)),
              numbers, entries);
  const memory_rom_view clean_view(clean.data(), clean_layout);
  const memory_rom_view hack_view(hack.data(), hack_layout);
  for (std::size_t b = 0; b < entries.blocks.size(); ++b) {
    const block_side was = find_side(entries.blocks[b], clean_view.view());
    const block_side is = find_side(entries.blocks[b], hack_view.view());
    out.blocks.push_back(compare_sides(was, is));
    if (is.bytes() != nullptr)
      out.hack.blocks[b].rom_offset = is.offset;
    place_block_sprites(entries, static_cast<int>(b), was, is, out);
  }
  return out;
}

} // namespace tilepeek
