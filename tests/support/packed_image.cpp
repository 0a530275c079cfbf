/*
 * Builds a test image together with the catalogue that describes it. Pictures written as hex rows
 * become colour indices, then encoded tiles inside a padded block, then packed bytes, which are
 * laid over a random image at fixed offsets along with the pointers to them. Those offsets count
 * the 512-byte copier header, while the addresses stored in pointers do not, so lorom_address
 * converts between the two. The smaller steps can also be called alone, which lets a test build a
 * changed block and compare it with the made one.
 */
#include "tests/support/packed_image.h"

#include <stdexcept>

#include "pack/pack.h"
#include "rom/random_image.h"
#include "rom/tiles.h"

namespace tilepeek {

// clang-format off
const std::vector<uint8_t> packed_triangle_vector = {
    0x0F, 0x80, 0x00, 0xC0, 0x00, 0xE0, 0x00, 0xF0, 0x00,
          0xF8, 0x00, 0xFC, 0x00, 0xFE, 0x00, 0xFF, 0x00,
    0x2F, 0x00,
    0xFF};

// Not derived from packed_triangle_vector or the other way round: a change to one needs the
// matching change to the other.
const std::vector<std::string> packed_triangle = {
    "10000000",
    "11000000",
    "11100000",
    "11110000",
    "11111000",
    "11111100",
    "11111110",
    "11111111"};

// The foot reaches only to the right, so a mirrored decode cannot pass for the real picture. The
// top-left pixel is 0, which arrow_block_bytes relies on for its edit.
const std::vector<std::string> packed_arrow = {
    "0000000330000000",
    "0000003553000000",
    "0000035775300000",
    "0000357997530000",
    "00035799b9753000",
    "0035799bdb975300",
    "035799bdfdb97530",
    "0000003ff3000000",
    "0000003ee3000000",
    "0000003dd3000000",
    "0000003cc3000000",
    "0000003bb3000000",
    "0000003aa3000000",
    "0000003993000000",
    "0000003883000000",
    "0000002222222222"};
// clang-format on

std::vector<uint8_t> picture_indices(const std::vector<std::string> &rows) {
  // Each character is parsed alone in base 16, so 'b' gives 11; std::stoi throws on a character
  // that is not a hex digit. The rows are joined end to end and their width is not kept.
  std::vector<uint8_t> out;
  for (const std::string &row : rows)
    for (const char c : row)
      out.push_back(
          static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
  return out;
}

// Lorom shows the cartridge in 32 KiB pieces, each in the upper half of a bank. Offset 0x2000 less
// 512 is 0x1E00, in piece 0, giving $00:9E00; offset 0x8200 gives 0x8000, the start of piece 1, so
// $01:8000. The offset must be at least 512.
uint32_t lorom_address(long offset) {
  const long cartridge = offset - 512;
  return static_cast<uint32_t>((cartridge >> 15) << 16 | 0x8000 |
                               (cartridge & 0x7FFF));
}

// The low byte goes first: a pointer to offset 0x2000 is stored as 00 9E 00. Nothing checks the
// range, so `at` + 2 must lie inside the image.
void put_long_pointer(std::vector<uint8_t> &image, long at, long offset) {
  const uint32_t address = lorom_address(offset);
  for (int k = 0; k < 3; ++k)
    image[static_cast<std::size_t>(at + k)] =
        static_cast<uint8_t>(address >> (8 * k));
}

// The arrow starts at `lead`, so a sprite entry's block_offset has to match it. As made, the block
// is 0x40 + 4 tiles of 32 bytes + 0x20 = 224 bytes.
std::vector<uint8_t> arrow_block_bytes(long lead, bool edited) {
  std::vector<uint8_t> indices = picture_indices(packed_arrow);
  // This pixel is 0 in the picture, so setting it to 1 is a true change of a single pixel.
  if (edited)
    indices[0] = 1;
  std::vector<uint8_t> block(static_cast<std::size_t>(lead), 0x11);
  const std::vector<uint8_t> arrow =
      encode_sprite(indices, sprite_entry{0, 2, 2, 0});
  block.insert(block.end(), arrow.begin(), arrow.end());
  block.insert(block.end(), 0x20, 0x11);
  return block;
}

// Throws if packing fails, so that a test stops here and does not go on with an empty block.
std::vector<uint8_t> packed_arrow_block(long lead, bool edited) {
  const std::vector<uint8_t> block = arrow_block_bytes(lead, edited);
  std::vector<uint8_t> packed;
  std::string error;
  if (!pack_block(compression::lz5, block.data(), block.size(), packed, error))
    throw std::runtime_error(error);
  return packed;
}

// Both forms must be rewritten together, since they name the same block. For $00:9E00 the split
// form puts 00, 9E and 00 at its three separate places. The short pointer of a broken image is
// left as it was.
void point_block_1_at(std::vector<uint8_t> &image, uint32_t address) {
  for (int k = 0; k < 3; ++k)
    image[static_cast<std::size_t>(packed_pointer_long + k)] =
        static_cast<uint8_t>(address >> (8 * k));
  image[packed_pointer_low] = static_cast<uint8_t>(address);
  image[packed_pointer_high] = static_cast<uint8_t>(address >> 8);
  image[packed_pointer_bank] = static_cast<uint8_t>(address >> 16);
}

// `broken` only adds to the end of each list, so blocks 0 and 1 and sprites 0 to 2 keep their
// numbers in both forms.
packed_image make_packed_image(bool broken) {
  packed_image made;
  made.bytes = make_random_image(33, 0x10000 + 512);
  // Overwrites in place and never grows the image, so the bytes must fit between `at` and the end.
  const auto put = [&](long at, const std::vector<uint8_t> &bytes) {
    std::copy(bytes.begin(), bytes.end(),
              made.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(packed_block_0_at, packed_triangle_vector);
  const std::vector<uint8_t> packed = packed_arrow_block();
  made.arrow_packed_length = packed.size();
  made.arrow_block = arrow_block_bytes();
  put(packed_block_1_at, packed);
  // Block 1's pointers: long, split, and (broken) a short one to 0x100
  // bytes further on.
  const uint32_t arrow_at = lorom_address(packed_block_1_at);
  point_block_1_at(made.bytes, arrow_at);
  // A short pointer keeps only the low 16 bits: 0x9E00 + 0x100 is 0x9F00, stored as 00 9F.
  if (broken)
    put(packed_pointer_short, {static_cast<uint8_t>(arrow_at + 0x100),
                               static_cast<uint8_t>((arrow_at + 0x100) >> 8)});
  // A copy (command 4, one byte) from 0x0010, with nothing written.
  if (broken)
    put(packed_block_2_at, {0x80, 0x00, 0x10, 0xFF});
  // The offsets in this text repeat the header's constants by hand, "$00:9E00" being
  // packed_block_1_at as an address, so both must change together. Each optional piece begins with
  // its own comma, which keeps the JSON valid with or without it.
  made.catalogue = R"({"format": "tilepeek-catalogue", "version": 1,
  "mapping": "lorom", "palettes": ["0x8200"],
  "blocks": [
    {"rom_offset": "0x1000", "compression": "lz2"},
    {"rom_offset": "$00:9E00", "compression": "lz5", "room": 512,
     "pointers": [{"at": "0x5000", "form": "long"},
                  {"low": "0x5010", "high": "0x5020", "bank": "0x5030", "form": "split"})" +
                   std::string(broken ? R"(,
                  {"at": "0x5040", "form": "short"})"
                                      : "") +
                   R"(]})" +
                   std::string(broken ? R"(,
    {"rom_offset": "0x3000", "compression": "lz2"})"
                                      : "") +
                   R"(
  ],
  "sprites": [
    {"block": 0, "block_offset": "0x0", "width_tiles": 1, "height_tiles": 1, "palette": 0},
    {"block": 1, "block_offset": "0x40", "width_tiles": 2, "height_tiles": 2, "palette": 0},
    {"rom_offset": "0x4000", "width_tiles": 1, "height_tiles": 1, "palette": 0})" +
                   std::string(broken ? R"(,
    {"block": 2, "width_tiles": 1, "height_tiles": 1, "palette": 0},
    {"block": 0, "block_offset": "0x20", "width_tiles": 1, "height_tiles": 1, "palette": 0})"
                                      : "") +
                   "\n  ]\n}\n";
  return made;
}

} // namespace tilepeek
