// The relocate report: the classes counted, and a line for each sprite,
// palette and block that is not unchanged.
#include <initializer_list>
#include <string>

#include "edit/relocate.h"

namespace tilepeek {

const char *relocation_name(relocation kind) {
  switch (kind) {
  case relocation::blank:
    return "blank";
  case relocation::unchanged:
    return "unchanged";
  case relocation::moved:
    return "moved";
  case relocation::ambiguous:
    return "ambiguous";
  case relocation::edited_in_place:
    return "edited in place";
  case relocation::moved_and_edited:
    return "moved and edited";
  case relocation::missing:
    break;
  }
  return "missing";
}

namespace {

// "N unchanged, N edited in place, ..." for the classes `kinds`, of the
// things of `found` (found_at or block_found_at).
template <typename Found>
std::string count_line(const std::vector<Found> &found,
                       std::initializer_list<relocation> kinds) {
  int counts[relocation_kinds] = {};
  for (const Found &f : found)
    ++counts[static_cast<int>(f.kind)];
  std::string line;
  for (const relocation kind : kinds)
    line += (line.empty() ? "" : ", ") +
            std::to_string(counts[static_cast<int>(kind)]) + " " +
            relocation_name(kind);
  return line;
}

// Where the clean image and the hack keep their offsets, for the
// addresses beside them.
struct report_layouts {
  const image_layout &clean, &hack;
};

// How a line shows one offset: with its address in `layout`, or (in a
// block, `block` 0 or more) bare, the block named once at the end.
std::string shown_at(long offset, const image_layout &layout, int block) {
  return format_offset(offset) +
         (block < 0 ? address_note(layout, offset) : "");
}

// The line of sprite or palette `number`, `f` as found, in block `block`
// (-1: in the image).
std::string change_line(const char *what, int number, const found_at &f,
                        long old_offset, int tiles,
                        const report_layouts &layouts, int block = -1) {
  const auto at = [&](long offset) {
    return shown_at(offset, layouts.hack, block);
  };
  std::string line = std::string(what) + " " + std::to_string(number) + ": " +
                     relocation_name(f.kind);
  switch (f.kind) {
  case relocation::moved:
  case relocation::ambiguous:
  case relocation::moved_and_edited:
    line += ", " + shown_at(old_offset, layouts.clean, block) + " -> " +
            at(f.offset);
    break;
  default:
    line += " at " + at(f.offset);
    break;
  }
  if (block >= 0)
    line += " in block " + std::to_string(block);
  if (tiles > 0 && (f.kind == relocation::edited_in_place ||
                    f.kind == relocation::moved_and_edited))
    line += " (" + std::to_string(f.tiles_same) + " of " +
            std::to_string(tiles) + " tiles the same)";
  if (!f.also_at.empty()) {
    line += "; also whole at";
    for (const long place : f.also_at)
      line += " " + at(place);
    const long more = f.also_at_count - static_cast<long>(f.also_at.size());
    if (more > 0)
      line += " and " + std::to_string(more) + " more";
  }
  return line + "\n";
}

// Where a missing block was looked for in one image, laid out as
// `layout`, and why it is not there: ", pointer 0 points to 0x00A000
// ($01:9E00), where it does not unpack: at packed byte ...", " at
// 0x001000, where it does not unpack: ..." without pointers, or ",
// pointer 0: its bytes lie outside the image".
std::string missing_block_words(const packed_block &block, long offset,
                                const std::string &failure,
                                const image_layout &layout) {
  if (offset < 0)
    return ", " + failure;
  return (block.pointers.empty() ? " at " : ", pointer 0 points to ") +
         shown_at(offset, layout, -1) +
         ", where it does not unpack: " + failure;
}

// The line of block `number`, `f` as found.
std::string block_line(int number, const packed_block &block,
                       const block_found_at &f, const report_layouts &layouts) {
  std::string line =
      "block " + std::to_string(number) + ": " + relocation_name(f.kind);
  if (f.kind == relocation::missing)
    return line + (f.failed_in_clean ? ", in the clean image" : "") +
           missing_block_words(
               block, f.failed_in_clean ? f.clean_offset : f.offset, f.failure,
               f.failed_in_clean ? layouts.clean : layouts.hack) +
           "\n";
  if (f.kind == relocation::moved || f.kind == relocation::moved_and_edited)
    line += ", " + shown_at(f.clean_offset, layouts.clean, -1) + " -> " +
            shown_at(f.offset, layouts.hack, -1);
  else
    line += " at " + shown_at(f.offset, layouts.hack, -1);
  if (f.bytes_changed == 0)
    return line + "\n";
  if (f.size != f.clean_size)
    return line + " (unpacks to " + std::to_string(f.size) + " bytes, " +
           std::to_string(f.clean_size) + " before)\n";
  return line + " (" + std::to_string(f.bytes_changed) + " of " +
         std::to_string(f.size) + " unpacked bytes changed)\n";
}

std::string counts_line(const relocation_result &result,
                        const catalogue &entries) {
  std::string line =
      "sprites: " +
      count_line(result.sprites,
                 {relocation::unchanged, relocation::edited_in_place,
                  relocation::moved, relocation::moved_and_edited,
                  relocation::ambiguous, relocation::blank,
                  relocation::missing}) +
      "; palettes: " +
      count_line(result.palettes, {relocation::unchanged, relocation::moved,
                                   relocation::ambiguous, relocation::blank,
                                   relocation::missing});
  if (!entries.blocks.empty())
    line += "; blocks: " +
            count_line(result.blocks,
                       {relocation::unchanged, relocation::edited_in_place,
                        relocation::moved, relocation::moved_and_edited,
                        relocation::missing});
  return line + "\n";
}

} // namespace

std::string describe_relocation(const relocation_result &result,
                                const catalogue &entries,
                                const image_layout &clean_layout,
                                const image_layout &hack_layout) {
  const report_layouts layouts{clean_layout, hack_layout};
  std::string report = counts_line(result, entries);
  for (std::size_t n = 0; n < result.sprites.size(); ++n) {
    const sprite_entry &e = entries.sprites[n];
    if (result.sprites[n].kind != relocation::unchanged)
      report += change_line("sprite", static_cast<int>(n), result.sprites[n],
                            e.in_block() ? e.block_offset : e.rom_offset,
                            e.width_tiles * e.height_tiles, layouts, e.block);
  }
  for (std::size_t p = 0; p < result.palettes.size(); ++p)
    if (result.palettes[p].kind != relocation::unchanged)
      report += change_line("palette", static_cast<int>(p), result.palettes[p],
                            entries.palettes[p], 0, layouts);
  for (std::size_t b = 0; b < result.blocks.size(); ++b)
    if (result.blocks[b].kind != relocation::unchanged)
      report += block_line(static_cast<int>(b), entries.blocks[b],
                           result.blocks[b], layouts);
  return report;
}

} // namespace tilepeek
