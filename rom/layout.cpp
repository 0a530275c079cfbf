#include "rom/layout.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

#include "rom/checksum.h"
#include "rom/file_limit.h"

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

address_fault image_layout::offset_of_address(uint32_t address,
                                              long &offset) const {
  long cartridge = 0;
  const address_fault fault = cartridge_offset_of(
      mapping, address, catalogue_size() - copier_header_bytes, cartridge);
  if (fault == address_fault::none)
    offset = cartridge + copier_header_bytes;
  return fault;
}

std::string address_note(const image_layout &layout, long offset) {
  const auto address = layout.snes_address(offset);
  return address ? " (" + format_snes_address(*address) + ")" : "";
}

namespace {

// What detection reads of a file: bytes at a file offset, and the
// cartridge sum of the data from one.
struct image_probe {
  virtual ~image_probe() = default;
  // The `count` bytes at `at` into `out`; false where the file has fewer.
  virtual bool read_at(long at, uint8_t *out, std::size_t count) = 0;
  // sum_cartridge of the data from `start`; nullopt where unread.
  virtual std::optional<uint16_t> sum_from(long start) = 0;

  bool pair_valid_at(long at) {
    uint8_t pair[checksum_pair_bytes];
    return read_at(at, pair, sizeof pair) && checksum_pair_valid(pair);
  }
  // The checksum word of the pair at `at`, which was read valid.
  unsigned checksum_at(long at) {
    uint8_t pair[checksum_pair_bytes] = {};
    read_at(at, pair, sizeof pair);
    return pair[2] | unsigned{pair[3]} << 8;
  }
};

// The file offsets of the valid cartridge headers of the data from file
// offset `start`, in the order ties are broken; `count` of them.
struct valid_headers {
  long at[std::size(cartridge_header_places)];
  std::size_t count = 0;
};

valid_headers find_headers(image_probe &probe, long start) {
  valid_headers found{};
  for (const long place : cartridge_header_places)
    if (probe.pair_valid_at(start + place + header_checksum_pair))
      found.at[found.count++] = start + place;
  return found;
}

// A valid pair where the layout with cartridge data from file offset
// `start` keeps one.
bool pair_in_layout(image_probe &probe, long start) {
  return find_headers(probe, start).count > 0;
}

// The first of `found` whose checksum is the data's sum, or -1. Every
// valid pair counts as 00 00 FF FF does, so the data's plain sum serves.
long true_header(image_probe &probe, long start, const valid_headers &found) {
  const std::optional<uint16_t> sum = probe.sum_from(start);
  for (std::size_t i = 0; sum && i < found.count; ++i)
    if (probe.checksum_at(found.at[i] + header_checksum_pair) == *sum)
      return found.at[i];
  return -1;
}

// Whether the data from `start` keeps a valid pair whose checksum is its
// true sum.
bool sum_true_from(image_probe &probe, long start) {
  const valid_headers found = find_headers(probe, start);
  return found.count > 0 && true_header(probe, start, found) >= 0;
}

snes_mapping read_mapping(image_probe &probe, long start) {
  const valid_headers found = find_headers(probe, start);
  if (found.count == 0)
    return {};
  long at = found.at[0];
  if (found.count > 1) {
    const long true_one = true_header(probe, start, found);
    if (true_one >= 0)
      at = true_one;
  }
  uint8_t map_mode = 0;
  probe.read_at(at + header_map_mode, &map_mode, 1);
  snes_mapping mapping;
  mapping.kind = mapping_of_map_mode(map_mode);
  mapping.fastrom = (map_mode & map_mode_fastrom) != 0;
  mapping.evidence = mapping_evidence::header;
  mapping.header_at = at - start;
  mapping.map_mode = map_mode;
  return mapping;
}

// The layout detection finds for a file of `size` bytes.
image_layout detect(long size, image_probe &probe) {
  if (size >= cartridge_bank && size % cartridge_bank == copier_header_bytes)
    return {false, size, header_evidence::header_size};
  const bool flat = pair_in_layout(probe, 0);
  const bool headered = pair_in_layout(probe, copier_header_bytes);
  if (flat != headered)
    return {flat, size, header_evidence::checksum_found};
  if (flat) {
    const bool flat_true = sum_true_from(probe, 0);
    const bool headered_true = sum_true_from(probe, copier_header_bytes);
    if (flat_true != headered_true)
      return {flat_true, size, header_evidence::checksum_sum};
    return {false, size, header_evidence::both_pairs};
  }
  if (size < cartridge_bank)
    return {false, size, header_evidence::too_small};
  return {false, size,
          size % cartridge_bank == 0 ? header_evidence::banks_only
                                     : header_evidence::neither_size};
}

image_layout chosen(long size, copier_header header) {
  return {header == copier_header::absent, size, header_evidence::chosen};
}

// The layout `header` asks for or detection finds, with the mapping of
// its cartridge data.
image_layout layout_with_mapping(long size, copier_header header,
                                 image_probe &probe) {
  image_layout layout = header == copier_header::detect ? detect(size, probe)
                                                        : chosen(size, header);
  layout.mapping = read_mapping(probe, layout.cartridge_start());
  return layout;
}

struct bytes_probe final : image_probe {
  bytes_probe(const uint8_t *b, std::size_t n) : bytes(b), size(n) {}
  bool read_at(long at, uint8_t *out, std::size_t count) override {
    if (at < 0 || static_cast<std::size_t>(at) > size ||
        size - static_cast<std::size_t>(at) < count)
      return false;
    std::copy(bytes + at, bytes + at + static_cast<long>(count), out);
    return true;
  }
  std::optional<uint16_t> sum_from(long start) override {
    const auto from = static_cast<std::size_t>(start);
    if (from >= size)
      return std::nullopt;
    return sum_cartridge(bytes + from, size - from);
  }
  const uint8_t *bytes;
  std::size_t size;
};

// Reads only the bytes of each place; the whole file (up to the limit on
// whole reads) only where several valid pairs leave the sum to tell.
struct stream_probe final : image_probe {
  stream_probe(FILE *f, long n) : file(f), size(n) {}
  bool read_at(long at, uint8_t *out, std::size_t count) override {
    return std::fseek(file, at, SEEK_SET) == 0 &&
           std::fread(out, 1, count, file) == count;
  }
  std::optional<uint16_t> sum_from(long start) override {
    if (!read && size > 0 &&
        static_cast<unsigned long>(size) <= whole_file_limit) {
      read = true;
      whole.resize(static_cast<std::size_t>(size));
      if (std::fseek(file, 0, SEEK_SET) != 0 ||
          std::fread(whole.data(), 1, whole.size(), file) != whole.size())
        whole.clear(); // a failed read tells nothing
    }
    return bytes_probe(whole.data(), whole.size()).sum_from(start);
  }
  FILE *file;
  long size;
  bool read = false;
  std::vector<uint8_t> whole;
};

} // namespace

image_layout layout_of_bytes(const uint8_t *bytes, std::size_t size,
                             copier_header header) {
  bytes_probe probe(bytes, size);
  return layout_with_mapping(static_cast<long>(size), header, probe);
}

image_layout layout_of_stream(FILE *file, long size, copier_header header) {
  stream_probe probe(file, size);
  return layout_with_mapping(size, header, probe);
}

snes_mapping mapping_of_bytes(const uint8_t *bytes, std::size_t size,
                              long start) {
  bytes_probe probe(bytes, size);
  return read_mapping(probe, start);
}

std::string format_offset(long offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06lX",
                static_cast<unsigned long>(offset));
  return text;
}

} // namespace tilepeek
