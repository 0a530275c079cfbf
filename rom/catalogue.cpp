/*
 * Computes where every built-in sprite lies by adding up sprite sizes from a fixed start, so only
 * size and palette come from the run table. The result goes into one shared table, filled on the
 * first valid lookup under a lock and read without the lock after that. The catalogue value handed
 * to callers is copied out of that table through the same lookup, so asking for it also triggers
 * the fill. The remaining helpers take a catalogue as an argument and touch none of this shared
 * state.
 */
#include "rom/catalogue.h"

#include "rom/catalogue_table.h"

#include <algorithm>
#include <mutex>

#include "rom/palette.h"

namespace tilepeek {

sprite_entry sprite_catalogue[catalogue_size];
// True until the table is complete. It is atomic because lookups test it without holding the lock.
std::atomic<bool> catalogue_pending{true};
std::mutex catalogue_lock; // held while the table is filled

// clang-format off
constexpr catalogue_run catalogue_runs[catalogue_run_count] = {
    // first, offset,  w,  h, palette
    {   0, 0x110200, 4,  6, 0},
    {   8, 0x111A00, 8,  6, 0},
    {  11, 0x112C00, 8,  6, 1},
    {  14, 0x113E00, 6,  4, 1},
    {  18, 0x114A00, 8, 10, 2},
    {  19, 0x115400, 8,  8, 4},
    {  20, 0x115C00, 4,  4, 4},
    {  24, 0x116400, 4,  4, 2},
    {  40, 0x118400, 4,  4, 4},
    {  44, 0x118C00, 4,  4, 2},
    {  48, 0x119400, 4,  4, 3},
    {  52, 0x119C00, 4,  4, 0},
    {  56, 0x11A400, 4,  4, 3},
    {  60, 0x11AC00, 4,  4, 0},
    {  68, 0x11BC00, 2,  3, 0},
    { 105, 0x11D7C0, 6,  3, 0},
    { 106, 0x11DA00, 6,  1, 0},
    { 107, 0x11DD00, 6,  4, 4},
    { 109, 0x11E300, 4,  6, 5},
    { 111, 0x11E900, 4,  6, 1},
    { 113, 0x11EF00, 8,  6, 1},
    { 115, 0x11FB00, 2,  3, 0},
    { 123, 0x120100, 2,  4, 1},
    { 124, 0x120200, 2,  3, 0},
    { 148, 0x121400, 6,  6, 1},
    { 149, 0x121880, 6,  6, 4},
    { 151, 0x122180, 3,  3, 0},
    { 163, 0x122F00, 4,  4, 2},
    { 165, 0x123300, 4,  4, 1},
    { 167, 0x123700, 4,  4, 4},
    { 169, 0x123B00, 4,  4, 0},
    { 173, 0x124300, 4,  4, 2},
    { 175, 0x124700, 4,  4, 0},
    { 181, 0x125300, 4,  4, 1},
    { 183, 0x125700, 4,  4, 2},
    { 187, 0x125F00, 4,  4, 3},
    { 189, 0x126300, 4,  4, 1},
    { 191, 0x126700, 4,  4, 0},
    { 197, 0x127300, 2,  3, 0},
    { 217, 0x128200, 2,  3, 4},
    { 222, 0x1285C0, 2,  3, 0},
    { 227, 0x128980, 4,  6, 0},
    { 228, 0x128C80, 4,  6, 5},
    { 229, 0x128F80, 4,  2, 0},
    { 232, 0x129280, 6,  4, 0},
    { 233, 0x129580, 2,  4, 0},
    { 236, 0x129880, 4,  6, 1},
    { 238, 0x129E80, 4,  6, 4},
    { 239, 0x12A180, 2,  4, 1},
    { 242, 0x12A480, 6,  4, 0},
    { 244, 0x12AA80, 4,  6, 1},
    { 245, 0x12AD80, 2,  3, 1},
    { 249, 0x12B080, 2,  3, 0},
    { 253, 0x12B380, 4,  6, 0},
    { 254, 0x12B680, 2,  3, 0},
    { 354, 0x130180, 2,  2, 0},
    { 355, 0x130200, 2,  3, 0},
    { 511, 0x137700, 2,  3, 4},
    { 515, 0x137A00, 2,  3, 0},
    { 691, 0x13FE00, 4,  6, 2},
    { 692, 0x140100, 2,  2, 0},
    { 694, 0x140200, 2,  3, 0},
    { 718, 0x141400, 2,  3, 4},
    { 726, 0x141A00, 2,  3, 0},
    { 773, 0x143D40, 3,  3, 0},
    { 775, 0x143F80, 2,  3, 2},
    { 778, 0x1441C0, 2,  3, 4},
    { 781, 0x144400, 2,  3, 0},
    { 787, 0x144880, 4,  4, 1},
    { 790, 0x144E80, 2,  4, 0},
    { 792, 0x145080, 4,  4, 1},
    { 794, 0x145480, 4,  4, 2},
    { 795, 0x145680, 2,  2, 2},
    { 799, 0x145880, 4,  4, 4},
    { 800, 0x145A80, 4,  2, 1},
    { 802, 0x145C80, 4,  3, 1},
    { 803, 0x145E00, 4,  5, 4},
    { 804, 0x146080, 4,  4, 1},
    { 805, 0x146280, 4,  4, 0},
    { 807, 0x146680, 4,  4, 1},
    { 808, 0x146880, 4,  4, 2},
    { 809, 0x146A80, 4,  4, 1},
    { 810, 0x146C80, 4,  4, 0},
    { 811, 0x146E80, 4,  2, 1},
    { 813, 0x147080, 2,  2, 0},
    { 817, 0x147280, 2,  4, 0},
    { 819, 0x147480, 2,  2, 4},
    { 823, 0x147680, 2,  2, 0},
    { 827, 0x147880, 4,  4, 4},
    { 828, 0x147A80, 2,  2, 0},
    { 836, 0x147E80, 2,  2, 2},
    { 848, 0x148480, 2,  2, 0},
    { 852, 0x148680, 4,  4, 0},
    { 853, 0x148880, 2,  2, 0},
    { 865, 0x148E80, 3,  5, 0},
    { 866, 0x149060, 2,  6, 0},
    { 867, 0x1491E0, 2,  2, 0},
    { 870, 0x149360, 2,  3, 4},
    { 872, 0x1494E0, 3,  4, 0},
    { 873, 0x149660, 6,  2, 4},
    { 875, 0x149960, 2,  3, 0},
    { 877, 0x149AE0, 2,  6, 1},
    { 878, 0x149C60, 2,  3, 4},
    { 880, 0x149DE0, 2,  3, 1},
    { 882, 0x149F60, 2,  2, 1},
    { 885, 0x14A0E0, 6,  2, 0},
    { 886, 0x14A260, 2,  6, 1},
    { 887, 0x14A3E0, 6,  2, 1},
    { 888, 0x14A560, 2,  2, 1},
    { 891, 0x14A6E0, 2,  3, 0},
    { 909, 0x14B460, 2,  2, 0},
    { 927, 0x14BD60, 2,  3, 0},
    { 935, 0x14C360, 2,  3, 1},
    { 937, 0x14C4E0, 2,  2, 0},
    { 940, 0x14C660, 2,  3, 0},
    { 944, 0x14C960, 3,  2, 4},
    { 946, 0x14CAE0, 2,  3, 0},
    { 956, 0x14D260, 2,  3, 2},
    { 964, 0x14D860, 2,  2, 2},
    { 970, 0x14DB60, 2,  3, 4},
    { 976, 0x14DFE0, 2,  3, 2},
    { 978, 0x14E160, 2,  2, 0},
    { 981, 0x14E2E0, 3,  3, 0},
    { 982, 0x14E400, 2,  2, 0},
    { 988, 0x14E700, 4,  2, 1},
    { 989, 0x14E800, 2,  2, 1},
    { 991, 0x14E900, 2,  4, 1},
    { 992, 0x14EA00, 2,  2, 0},
    { 994, 0x14EB00, 2,  2, 1},
    { 996, 0x14EC00, 2,  2, 0},
    {1000, 0x14EE00, 4,  2, 3},
    {1001, 0x14EF00, 2,  2, 0},
    {1003, 0x14F000, 4,  2, 1},
    {1004, 0x14F100, 2,  4, 1},
    {1005, 0x14F200, 2,  2, 1},
    {1007, 0x14F300, 2,  4, 1},
    {1008, 0x14F400, 4,  2, 4},
    {1009, 0x14F500, 4,  2, 1},
    {1010, 0x14F600, 2,  2, 1},
    {1020, 0x14FB00, 2,  4, 1},
    {1023, 0x14FE00, 4,  2, 1},
    {1025, 0x150000, 2,  2, 1},
    {1027, 0x150100, 2,  2, 0},
    {1029, 0x150200, 4,  2, 0},
    {1030, 0x150300, 2,  2, 0},
    {1038, 0x150700, 2,  2, 1},
    {1040, 0x150800, 4,  2, 0},
    {1041, 0x150900, 2,  2, 2},
    {1043, 0x150A00, 2,  2, 0},
    {1051, 0x150E00, 2,  2, 2},
    {1057, 0x151100, 2,  2, 0},
    {1067, 0x151600, 3,  2, 3},
    {1068, 0x1516C0, 2,  3, 0},
    {1071, 0x151900, 3,  2, 0},
    {1072, 0x1519C0, 2,  3, 0},
    {1073, 0x151A80, 3,  2, 0},
    {1074, 0x151B40, 2,  3, 0},
    {1081, 0x152080, 3,  2, 0},
    {1082, 0x152140, 2,  3, 0},
    {1084, 0x1522C0, 3,  2, 0},
    {1087, 0x152500, 2,  3, 0},
    {1091, 0x152800, 3,  2, 0},
    {1092, 0x1528C0, 2,  3, 0},
    {1096, 0x152BC0, 3,  2, 0},
    {1097, 0x152C80, 2,  3, 0},
    {1100, 0x153100, 2,  3, 0},
    {1101, 0x1531C0, 2,  3, 4},
    {1103, 0x153340, 2,  2, 2},
    {1104, 0x1533C0, 2,  2, 1},
    {1107, 0x153540, 2,  2, 0},
    {1110, 0x1536C0, 2,  2, 2},
    {1112, 0x1537C0, 2,  2, 1},
    {1113, 0x153840, 2,  2, 0},
    {1114, 0x1538C0, 2,  2, 1},
    {1115, 0x153940, 2,  2, 4},
    {1116, 0x1539C0, 2,  2, 0},
    {1117, 0x153A40, 2,  2, 1},
    {1119, 0x153B40, 2,  2, 0},
    {1120, 0x153BC0, 2,  2, 1},
    {1121, 0x153C40, 2,  2, 0},
    {1125, 0x153E40, 2,  2, 1},
    {1128, 0x153FC0, 2,  2, 0},
    {1130, 0x1540C0, 2,  2, 1},
    {1133, 0x154240, 2,  2, 0},
};
// clang-format on

namespace {

// Equals the rom_offset of run 0, but the walk starts from this constant and not from the table.
constexpr uint32_t first_sprite_offset = 0x110200;
constexpr uint32_t tile_bytes = 32; // 4 bits per pixel, 8x8

constexpr bool starts_after_gap(int index) {
  for (int gap : catalogue_gap_sprites)
    if (index == gap)
      return true;
  return false;
}

// Checks at compile time what build_catalogue relies on. A table with fewer rows than
// catalogue_run_count is caught too: the missing rows are zero, and their first of 0 breaks the
// ascending order.
constexpr bool runs_are_well_formed() {
  if (catalogue_runs[0].first != 0)
    return false;
  for (int r = 0; r < catalogue_run_count; ++r) {
    const catalogue_run &run = catalogue_runs[r];
    // Must ascend strictly: build_catalogue looks only at the next run and compares for equality,
    // so a repeated or smaller first would never match and every later run would be ignored.
    if (r > 0 && run.first <= catalogue_runs[r - 1].first)
      return false;
    // Every sprite must fit the 64x80-pixel sprite canvas.
    if (run.width_tiles < 1 || run.width_tiles > 8 || run.height_tiles < 1 ||
        run.height_tiles > 10)
      return false;
    // Palette numbers 0..6 pass here, a wider range than the 0..5 the header gives for these
    // sprites. A run starting at 1144 or later would never be reached.
    if (run.palette > 6 || run.first >= catalogue_size)
      return false;
  }
  return true;
}
static_assert(runs_are_well_formed(),
              "runs must start at 0, ascend and fit the sprite canvas");

} // namespace

// Keeps a running offset and a current run while going through the numbers in order. Each offset
// depends on all sizes before it, so changing one run's size moves every later sprite.
void build_catalogue(sprite_entry (&catalogue)[catalogue_size]) {
  uint32_t offset = first_sprite_offset;
  int run = 0;
  for (int index = 0; index < catalogue_size; ++index) {
    // One step per index is enough because firsts ascend strictly. The count test comes first so
    // that the last run, which lasts to the end of the catalogue, does not read past the table.
    if (run + 1 < catalogue_run_count && index == catalogue_runs[run + 1].first)
      ++run;
    // Added before the entry is written, so the gap lies in front of this sprite. Sprite 106 ends
    // at 0x11DA00 + 6 * 1 * 32 = 0x11DAC0, and 0x240 more puts sprite 107 at 0x11DD00.
    if (starts_after_gap(index))
      offset += catalogue_gap_bytes;
    const catalogue_run &r = catalogue_runs[run];
    // The fields not given keep their defaults: 4bpp, rows end to end, no packed block. The run's
    // own rom_offset is not used.
    catalogue[index] = {offset, r.width_tiles, r.height_tiles, r.palette};
    // For run 0 this is 4 * 6 * 32 = 0x300 bytes, so its eight sprites take 0x1800 and sprite 8
    // starts at 0x111A00, as the table lists.
    offset += uint32_t{r.width_tiles} * r.height_tiles * tile_bytes;
  }
}

const sprite_entry *find_sprite_entry(int index) {
  if (index < 0 || index >= catalogue_size)
    return nullptr;
  // The acquire pairs with the release store below: a thread that reads false here also sees the
  // filled entries.
  if (catalogue_pending.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> held(catalogue_lock);
    // Tested again because another thread may have filled the table while this one waited. Relaxed
    // is enough, as the mutex already orders the two.
    if (catalogue_pending.load(std::memory_order_relaxed)) {
      build_catalogue(sprite_catalogue);
      // Must come after the fill, or another thread could skip the lock and read entries not yet
      // written.
      catalogue_pending.store(false, std::memory_order_release);
    }
  }
  // Points into static storage, so it stays valid and the caller does not free it.
  return &sprite_catalogue[index];
}

const catalogue &builtin_catalogue() {
  // Initialisation of a local static runs once even when several threads arrive together; the
  // others wait for it.
  static const catalogue built = [] {
    catalogue c;
    // Pushed in number order, so a sprite's place in the vector is its catalogue number. The
    // lookup cannot give nullptr for these indices.
    for (int n = 0; n < catalogue_size; ++n)
      c.sprites.push_back(*find_sprite_entry(n));
    for (int p = 0; p < builtin_palette_count; ++p)
      c.palettes.push_back(palette_slot_offset(p));
    return c;
  }();
  return built;
}

std::vector<int> palette_widths(const catalogue &entries) {
  std::vector<int> widths(entries.palettes.size(), 0);
  // Keeps the largest colour count per palette. A sprite whose palette number is outside the table
  // is passed over.
  for (const sprite_entry &e : entries.sprites)
    if (e.palette < widths.size())
      widths[e.palette] =
          std::max(widths[e.palette], facts_of(e.format).colours);
  // A width still 0 means no sprite used that palette.
  for (int &w : widths)
    w = w == 0 ? 16 : w; // a 4bpp palette's
  return widths;
}

int number_digits(const catalogue &entries) {
  int digits = 4;
  // The highest number is count() - 1, hence the strict comparison: 10000 sprites end at 9999 and
  // keep 4 digits, while 10001 need 5.
  for (long top = 10000; top < entries.count(); top *= 10)
    ++digits;
  return digits;
}

} // namespace tilepeek
