#include "rom/layout.h"

#include <cstdio>
#include <vector>

#include "rom/checksum.h"
#include "rom/file_limit.h"

namespace tilepeek {

coverage image_layout::covers(long offset, long length) const {
  const long begin = file_offset(offset);
  if (begin >= 0 && begin + length <= file_size)
    return coverage::whole;
  if (begin + length <= 0 || begin >= file_size)
    return coverage::none;
  return coverage::part;
}

namespace {

// What detection reads of a file: whether a valid checksum pair stands at
// a file offset, and whether the cartridge data from a file offset keeps
// a pair whose checksum is its true sum.
struct image_probe {
  virtual ~image_probe() = default;
  virtual bool pair_valid_at(long at) = 0;
  virtual bool sum_true_from(long start) = 0;
};

// A valid pair where the layout with cartridge data from file offset
// `start` keeps one.
bool pair_in_layout(image_probe &probe, long start) {
  return probe.pair_valid_at(start + checksum_pair_low) ||
         probe.pair_valid_at(start + checksum_pair_high);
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
    const bool flat_true = probe.sum_true_from(0);
    const bool headered_true = probe.sum_true_from(copier_header_bytes);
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

struct bytes_probe final : image_probe {
  bytes_probe(const uint8_t *b, std::size_t n) : bytes(b), size(n) {}
  bool pair_valid_at(long at) override {
    return static_cast<std::size_t>(at) + checksum_pair_bytes <= size &&
           checksum_pair_valid(bytes + at);
  }
  bool sum_true_from(long start) override {
    const auto from = static_cast<std::size_t>(start);
    return from < size && checksum_pair_true(bytes + from, size - from);
  }
  const uint8_t *bytes;
  std::size_t size;
};

// Reads only the four bytes of each place; the whole file (up to the
// limit on whole reads) only where both layouts keep a valid pair.
struct stream_probe final : image_probe {
  stream_probe(FILE *f, long n) : file(f), size(n) {}
  bool pair_valid_at(long at) override {
    uint8_t pair[checksum_pair_bytes];
    return std::fseek(file, at, SEEK_SET) == 0 &&
           std::fread(pair, 1, sizeof pair, file) == sizeof pair &&
           checksum_pair_valid(pair);
  }
  bool sum_true_from(long start) override {
    if (!read && size > 0 &&
        static_cast<unsigned long>(size) <= whole_file_limit) {
      read = true;
      whole.resize(static_cast<std::size_t>(size));
      if (std::fseek(file, 0, SEEK_SET) != 0 ||
          std::fread(whole.data(), 1, whole.size(), file) != whole.size())
        whole.clear(); // a failed read tells nothing
    }
    return bytes_probe(whole.data(), whole.size()).sum_true_from(start);
  }
  FILE *file;
  long size;
  bool read = false;
  std::vector<uint8_t> whole;
};

} // namespace

image_layout layout_of_bytes(const uint8_t *bytes, std::size_t size,
                             copier_header header) {
  const long length = static_cast<long>(size);
  if (header != copier_header::detect)
    return chosen(length, header);
  bytes_probe probe(bytes, size);
  return detect(length, probe);
}

image_layout layout_of_stream(FILE *file, long size, copier_header header) {
  if (header != copier_header::detect)
    return chosen(size, header);
  stream_probe probe(file, size);
  return detect(size, probe);
}

std::string format_offset(long offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06lX",
                static_cast<unsigned long>(offset));
  return text;
}

} // namespace tilepeek
