// Format names and unpacking.
#include <array>
#include <cstdio>

#include "pack/decode.h"
#include "pack/pack.h"

namespace tilepeek {

namespace pack_detail {

// Pads to at least four upper-case digits, so 31 gives 0x001F, and a larger value widens the text.
std::string hex4(std::size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04zX", value);
  return text;
}

} // namespace pack_detail

const char *compression_name(compression format) {
  switch (format) {
  case compression::lz1:
    return "lz1";
  case compression::lz2:
    return "lz2";
  case compression::lz5:
    return "lz5";
  case compression::hal:
    return "hal";
  }
  return "?";
}

std::optional<compression> compression_named(std::string_view name) {
  for (const compression format : every_compression)
    if (name == compression_name(format))
      return format;
  // A second spelling accepted on input only: compression_name gives "hal" for this format, so
  // compression_names does not list it.
  if (name == "lz19")
    return compression::hal;
  return std::nullopt;
}

std::string compression_names() {
  std::string names;
  for (const compression format : every_compression)
    names +=
        (names.empty() ? "" : ", ") + std::string(compression_name(format));
  return names;
}

// The visitor returns true at each command start, so the decode is not stopped early and any
// result but done counts as a failure. The buffer is sized to unpacked_limit first because decode
// writes through a bare pointer, then cut to the bytes written.
bool unpack_block(compression format, const uint8_t *packed, std::size_t size,
                  unpacked_block &block, unpack_error &error) {
  block.bytes.resize(unpacked_limit);
  pack_detail::decode_position at;
  const pack_detail::decoded result = pack_detail::decode(
      format, packed, size, block.bytes.data(), at, &error.reason,
      [](std::size_t, std::size_t) { return true; });
  if (result != pack_detail::decoded::done) {
    error.offset = at.read;
    // Drops the partly written output, so a failed call leaves the block empty.
    block = {};
    return false;
  }
  block.bytes.resize(at.written);
  block.packed_length = at.read;
  return true;
}

} // namespace tilepeek
