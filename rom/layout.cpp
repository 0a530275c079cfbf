/*
 * Decides whether an image file carries a copier header, and how much of a catalogue range the
 * file holds. Both layout_of functions fetch the two possible checksum pairs, from memory or from
 * a stream, and hand them with the size to decide. There an explicit choice wins outright;
 * otherwise looks_headerless settles the answer, and headered_evidence only names the reason a
 * file counts as headered.
 */
#include "rom/layout.h"

#include "rom/checksum.h"

namespace tilepeek {

coverage image_layout::covers(long offset, long length) const {
  const long begin = file_offset(offset);
  if (begin >= 0 && begin + length <= file_size)
    return coverage::whole;
  // In a headerless file, 32 bytes from offset 500 become -12..20, so part; from offset 100 they
  // end at -380, so none.
  if (begin + length <= 0 || begin >= file_size)
    return coverage::none;
  return coverage::part;
}

bool looks_headerless(long size, const uint8_t *low, const uint8_t *high) {
  // Zero divides evenly into banks, so it needs its own test.
  if (size <= 0 || size % cartridge_bank != 0)
    return false;
  return (low != nullptr && checksum_pair_valid(low)) ||
         (high != nullptr && checksum_pair_valid(high));
}

namespace {

// What detection makes of a file of `size` bytes that does not look
// headerless.
header_evidence headered_evidence(long size) {
  // Must come first: a lone 512-byte header would otherwise pass for header_size.
  if (size < cartridge_bank)
    return header_evidence::too_small;
  if (size % cartridge_bank == copier_header_bytes)
    return header_evidence::header_size;
  return size % cartridge_bank == 0 ? header_evidence::banks_only
                                    : header_evidence::neither_size;
}

image_layout decide(long size, copier_header header, const uint8_t *low,
                    const uint8_t *high) {
  if (header != copier_header::detect)
    return {header == copier_header::absent, size, header_evidence::chosen};
  if (looks_headerless(size, low, high))
    return {true, size, header_evidence::checksum_found};
  return {false, size, headered_evidence(size)};
}

bool read_at(FILE *file, long offset, uint8_t (&bytes)[checksum_pair_bytes]) {
  // A seek past the end can succeed; the short read then shows that the pair is missing.
  return std::fseek(file, offset, SEEK_SET) == 0 &&
         std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

} // namespace

image_layout layout_of_bytes(const uint8_t *bytes, std::size_t size,
                             copier_header header) {
  const auto at = [&](long offset) -> const uint8_t * {
    return static_cast<std::size_t>(offset) + checksum_pair_bytes <= size
               ? bytes + offset
               : nullptr;
  };
  return decide(static_cast<long>(size), header, at(checksum_pair_low),
                at(checksum_pair_high));
}

image_layout layout_of_stream(FILE *file, long size, copier_header header) {
  if (header != copier_header::detect)
    return decide(size, header, nullptr, nullptr);
  uint8_t low[checksum_pair_bytes], high[checksum_pair_bytes];
  const bool have_low = read_at(file, checksum_pair_low, low);
  const bool have_high = read_at(file, checksum_pair_high, high);
  return decide(size, header, have_low ? low : nullptr,
                have_high ? high : nullptr);
}

} // namespace tilepeek
