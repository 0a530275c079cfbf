#include "patch/ips.h"

#include <algorithm>
#include <cstring>

namespace tilepeek {

namespace {

constexpr uint8_t ips_magic[5] = {'P', 'A', 'T', 'C', 'H'};
constexpr uint8_t ips_end[3] = {'E', 'O', 'F'};
constexpr std::size_t record_header = 5; // offset (3) and size (2)

// A run of at least this many equal bytes becomes a run record: the run
// record (8 bytes) plus the header of the literal record it interrupts
// (5) cost no more than the run's bytes written out.
constexpr std::size_t run_threshold = 13;
// Equal bytes between two changes that stay inside one record: fewer than
// the header a second record would cost.
constexpr std::size_t carried_gap = record_header - 1;

// No record, whatever its offset and size, reaches past the output limit:
// only the source's own size can exceed it.
static_assert(ips_offset_limit - 1 + ips_record_limit <= whole_file_limit);

void put_big_endian(std::vector<uint8_t> &out, std::size_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

std::size_t read_big_endian(const uint8_t *at, int bytes) {
  std::size_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = value << 8 | at[i];
  return value;
}

// Equal bytes of `target` from `pos`, at most up to `end` and `limit`.
std::size_t run_length(const std::vector<uint8_t> &target, std::size_t pos,
                       std::size_t end, std::size_t limit) {
  std::size_t n = 1;
  while (pos + n < end && n < limit && target[pos + n] == target[pos])
    ++n;
  return n;
}

// Writes records for target bytes [begin, end) into `patch`.
bool write_records(const std::vector<uint8_t> &target, std::size_t begin,
                   std::size_t end, std::vector<uint8_t> &patch,
                   std::string &error) {
  std::size_t pos = begin;
  while (pos < end) {
    // A record here would read as "EOF": start one byte earlier and write
    // that byte again, through past the offset so the next one starts
    // clear of it.
    const bool carried = pos == ips_eof_offset;
    if (carried)
      --pos;
    if (pos >= ips_offset_limit) {
      error = "a change at offset " + std::to_string(pos) +
              " is past the 16 MiB an IPS patch can reach";
      return false;
    }
    const std::size_t run = run_length(target, pos, end, ips_record_limit);
    if (run >= run_threshold) {
      put_big_endian(patch, pos, 3);
      put_big_endian(patch, 0, 2); // size 0: a run record
      put_big_endian(patch, run, 2);
      patch.push_back(target[pos]);
      pos += run;
      continue;
    }
    std::size_t stop = pos + (carried ? 2 : 1);
    while (stop < end && stop - pos < ips_record_limit &&
           run_length(target, stop, end, run_threshold) < run_threshold)
      ++stop;
    put_big_endian(patch, pos, 3);
    put_big_endian(patch, stop - pos, 2);
    patch.insert(patch.end(), target.begin() + static_cast<long>(pos),
                 target.begin() + static_cast<long>(stop));
    pos = stop;
  }
  return true;
}

} // namespace

bool make_ips_patch(const std::vector<uint8_t> &source,
                    const std::vector<uint8_t> &target,
                    std::vector<uint8_t> &patch, std::string &error) {
  patch.clear();
  if (target.size() > whole_file_limit)
    return refuse_patch(patch, error,
                        "the target is larger than " +
                            describe_whole_file_limit());
  if (target.size() < source.size() && target.size() >= ips_offset_limit)
    return refuse_patch(
        patch, error,
        "a truncated target of 16 MiB or more does not fit an IPS "
        "patch");
  const std::size_t n = target.size();
  // Bytes past the source's end always differ: they must be written.
  const auto differs = [&](std::size_t i) {
    return i >= source.size() || source[i] != target[i];
  };
  // Past the shorter image's end every byte is a change (or the end).
  const auto next_change = [&](std::size_t i) {
    return find_difference(source, target, i);
  };
  const auto end_of_change = [&](std::size_t i) {
    while (i < n && differs(i))
      ++i;
    return i;
  };
  patch.assign(std::begin(ips_magic), std::end(ips_magic));
  for (std::size_t begin = next_change(0); begin < n;) {
    std::size_t end = end_of_change(begin);
    std::size_t next = next_change(end);
    while (next < n && next - end <= carried_gap) {
      end = end_of_change(next);
      next = next_change(end);
    }
    if (!write_records(target, begin, end, patch, error))
      return refuse_patch(patch, error, error);
    begin = next;
  }
  patch.insert(patch.end(), std::begin(ips_end), std::end(ips_end));
  if (n < source.size())
    put_big_endian(patch, n, 3); // the truncation size
  // Records start below 16 MiB, so an IPS stays far below the limit; the
  // check holds that for every writer all the same.
  return patch_within_limit(patch, error);
}

namespace {

// One record as the patch gives it: `count` bytes at `offset`, copied
// from `bytes`, or, for a run record (`bytes` null), `fill` repeated.
struct ips_record {
  std::size_t offset = 0, count = 0;
  const uint8_t *bytes = nullptr;
  uint8_t fill = 0;
};

// What a patch asks for, read and checked without touching an image.
struct ips_reading {
  std::vector<ips_record> records;
  bool truncates = false;
  std::size_t truncated = 0; // the size after "EOF", when it truncates
};

bool refuse_reading(std::string &error, std::string reason) {
  error = std::move(reason);
  return false;
}

// Reads the records and the end of `size` bytes of IPS patch at `patch`;
// false with the reason apply_ips_patch gives for anything malformed.
bool read_ips_patch(const uint8_t *patch, std::size_t size,
                    ips_reading &reading, std::string &error) {
  if (size < sizeof ips_magic ||
      std::memcmp(patch, ips_magic, sizeof ips_magic) != 0)
    return refuse_reading(error, "not an IPS patch");
  std::size_t pos = sizeof ips_magic;
  for (;;) {
    if (size - pos < sizeof ips_end)
      return refuse_reading(error, "the patch is cut short: no EOF");
    if (std::memcmp(patch + pos, ips_end, sizeof ips_end) == 0) {
      pos += sizeof ips_end;
      break;
    }
    if (size - pos < record_header)
      return refuse_reading(error, "a record is cut short");
    ips_record record;
    record.offset = read_big_endian(patch + pos, 3); // 24-bit
    const std::size_t length = read_big_endian(patch + pos + 3, 2);
    pos += record_header;
    const bool run = length == 0;
    if (run && size - pos < 3)
      return refuse_reading(error, "a run record is cut short");
    if (!run && size - pos < length)
      return refuse_reading(error, "a record is cut short");
    record.count = run ? read_big_endian(patch + pos, 2) : length;
    if (record.count == 0)
      return refuse_reading(error, "a run record has a count of 0");
    if (run) {
      record.fill = patch[pos + 2];
      pos += 3; // count (2), then the byte
    } else {
      record.bytes = patch + pos;
      pos += length;
    }
    reading.records.push_back(record);
  }
  if (size - pos == 3) {
    reading.truncates = true;
    reading.truncated = read_big_endian(patch + pos, 3);
  } else if (size != pos) {
    return refuse_reading(
        error, "data after EOF that is not a 3-byte truncation size");
  }
  return true;
}

// One past the last byte of `image` that differs from what it held before
// the records were written, `before` holding, record after record, the
// bytes each covered below `old_size`; 0 for none.
std::size_t end_of_record_changes(const std::vector<uint8_t> &image,
                                  const std::vector<ips_record> &records,
                                  const std::vector<uint8_t> &before,
                                  std::size_t old_size) {
  std::size_t end = 0, saved = 0;
  for (const ips_record &r : records) {
    if (r.offset >= old_size)
      continue;
    const std::size_t n = std::min(r.count, old_size - r.offset);
    for (std::size_t i = n; i > 0 && r.offset + i > end; --i)
      if (image[r.offset + i - 1] != before[saved + i - 1]) {
        end = r.offset + i;
        break;
      }
    saved += n;
  }
  return end;
}

} // namespace

bool apply_ips_patch_in_place(std::vector<uint8_t> &image, const uint8_t *patch,
                              std::size_t size, std::size_t &changed_end,
                              std::string &error) {
  ips_reading reading;
  if (!read_ips_patch(patch, size, reading, error))
    return false;
  const std::size_t old_size = image.size();
  std::size_t grown = old_size;
  for (const ips_record &r : reading.records)
    grown = std::max(grown, r.offset + r.count);
  if (reading.truncates && reading.truncated > grown) {
    error = "the truncation size after EOF is past the end of the output";
    return false;
  }
  const std::size_t final_size = reading.truncates ? reading.truncated : grown;
  if (final_size > whole_file_limit) {
    error = "the output would be larger than " + describe_whole_file_limit();
    return false;
  }
  // What the records cover is kept, so that a byte written back to what
  // it was counts as unchanged, as a comparison of the images would say.
  std::vector<uint8_t> before;
  for (const ips_record &r : reading.records)
    if (r.offset < old_size)
      before.insert(before.end(), image.begin() + static_cast<long>(r.offset),
                    image.begin() + static_cast<long>(std::min(
                                        old_size, r.offset + r.count)));
  image.resize(grown); // the gap, if any, is zeros
  for (const ips_record &r : reading.records) {
    const auto at = image.begin() + static_cast<long>(r.offset);
    if (r.bytes == nullptr)
      std::fill_n(at, r.count, r.fill);
    else
      std::copy_n(r.bytes, r.count, at);
  }
  image.resize(final_size);
  changed_end =
      final_size != old_size
          ? std::max(final_size, old_size)
          : end_of_record_changes(image, reading.records, before, old_size);
  return true;
}

bool apply_ips_patch(const std::vector<uint8_t> &source, const uint8_t *patch,
                     std::size_t size, std::vector<uint8_t> &target,
                     std::string &error) {
  target = source;
  std::size_t changed_end = 0;
  if (apply_ips_patch_in_place(target, patch, size, changed_end, error))
    return true;
  target.clear();
  return false;
}

} // namespace tilepeek
