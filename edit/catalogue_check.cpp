#include "edit/catalogue_check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "edit/image_info.h"
#include "rom/palette.h"
#include "rom/rom_file.h"

namespace tilepeek {

namespace {

std::string hex(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06lX", value);
  return text;
}

// "lies partly past the end of the image", "lies wholly before the start
// ..." (a headerless file's offsets begin at 0x200), "lies across the
// copier header", or "".
std::string placement_problem(const image_layout &layout, long offset,
                              long size) {
  if (!layout.headerless && offset < copier_header_bytes)
    return "lies across the copier header (offsets below 0x200)";
  const coverage covered = layout.covers(offset, size);
  if (covered == coverage::whole)
    return "";
  const std::string where =
      std::string(covered == coverage::part ? "lies partly " : "lies wholly ") +
      missing_side(layout, offset);
  return layout.before_start(offset)
             ? where + " (without a copier header, it starts at offset 0x200)"
             : where;
}

bool blank(FILE *image, long offset, long size) {
  const std::vector<uint8_t> bytes =
      read_rom_bytes(image, offset, static_cast<std::size_t>(size));
  return std::all_of(bytes.begin(), bytes.end(),
                     [&](uint8_t b) { return b == bytes.front(); });
}

// One line for each sprite overlapping an earlier-starting one that
// reaches furthest, unless the two take exactly the same bytes.
void find_overlaps(const catalogue &entries,
                   std::vector<std::pair<long, std::string>> &lines) {
  std::vector<int> order(static_cast<std::size_t>(entries.count()));
  for (int n = 0; n < entries.count(); ++n)
    order[static_cast<std::size_t>(n)] = n;
  const auto start = [&](int n) {
    return static_cast<long>(
        entries.sprites[static_cast<std::size_t>(n)].rom_offset);
  };
  const auto end = [&](int n) {
    return start(n) +
           sprite_byte_count(entries.sprites[static_cast<std::size_t>(n)]);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return start(a) < start(b); });
  int reach = -1; // the sprite reaching furthest so far
  for (const int n : order) {
    if (reach >= 0 && start(n) < end(reach) &&
        !(start(n) == start(reach) && end(n) == end(reach)))
      lines.emplace_back(
          n, "sprite " + std::to_string(n) + " at " + hex(start(n)) +
                 " overlaps sprite " + std::to_string(reach) + " at " +
                 hex(start(reach)) + " without sharing its bytes exactly");
    if (reach < 0 || end(n) > end(reach))
      reach = n;
  }
}

} // namespace

catalogue_check check_catalogue(const std::vector<uint8_t> &image,
                                const image_layout &layout,
                                uint32_t cartridge_crc32,
                                const catalogue &entries) {
  const std::unique_ptr<FILE, int (*)(FILE *)> reader(
      open_rom_memory(image.data(), layout), std::fclose);
  if (reader == nullptr)
    throw std::bad_alloc();
  catalogue_check check;
  check.sprites_checked = entries.count();
  check.palettes_checked = entries.palette_count();
  if (entries.names_image) {
    const long size = std::max(0L, layout.file_size - layout.cartridge_start());
    if (entries.image_size != size)
      check.problems.push_back("the catalogue is for an image of " +
                               std::to_string(entries.image_size) +
                               " bytes; this one has " + std::to_string(size));
    if (entries.image_crc32 != cartridge_crc32) {
      char line[120];
      std::snprintf(line, sizeof line,
                    "the catalogue is for an image of CRC-32 %08lx; this one "
                    "has %08lx",
                    static_cast<unsigned long>(entries.image_crc32),
                    static_cast<unsigned long>(cartridge_crc32));
      check.problems.push_back(line);
    }
  }
  std::vector<std::pair<long, std::string>> lines; // by sprite number
  for (int n = 0; n < entries.count(); ++n) {
    const sprite_entry &e = entries.sprites[static_cast<std::size_t>(n)];
    const long bytes = sprite_byte_count(e);
    const std::string where = placement_problem(layout, e.rom_offset, bytes);
    if (!where.empty())
      lines.emplace_back(n, "sprite " + std::to_string(n) + " at " +
                                hex(e.rom_offset) + " " + where);
    else if (blank(reader.get(), e.rom_offset, bytes))
      lines.emplace_back(n, "sprite " + std::to_string(n) + " at " +
                                hex(e.rom_offset) +
                                " is blank: every byte is the same");
  }
  find_overlaps(entries, lines);
  std::stable_sort(
      lines.begin(), lines.end(),
      [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &line : lines)
    check.problems.push_back(std::move(line.second));
  for (int p = 0; p < entries.palette_count(); ++p) {
    const long offset = entries.palette_offset(p);
    const std::string where =
        placement_problem(layout, offset, palette_slot_bytes);
    if (!where.empty())
      check.problems.push_back("palette " + std::to_string(p) + " at " +
                               hex(offset) + " " + where);
  }
  return check;
}

std::string summarise_check(const catalogue_check &check) {
  const std::string counted =
      std::to_string(check.sprites_checked) +
      (check.sprites_checked == 1 ? " sprite and " : " sprites and ") +
      std::to_string(check.palettes_checked) +
      (check.palettes_checked == 1 ? " palette" : " palettes");
  if (check.problems.empty())
    return "no problems: " + counted + " fit the image";
  const std::size_t n = check.problems.size();
  return std::to_string(n) + (n == 1 ? " problem" : " problems") + " in " +
         counted;
}

} // namespace tilepeek
