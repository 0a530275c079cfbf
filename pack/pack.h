// The packed formats SNES games keep graphics in: lz1, lz2, lz5 and hal.
//
// A packed block is a run of commands ended by the byte 0xFF. A command
// header is one byte CCCLLLLL (command C, count L + 1, 1..32) or, when C
// is 7, two bytes 111CCCLL LLLLLLLL (the real command, count 1..1024).
// Commands 0-3 are a literal, a byte fill, a word fill and an increasing
// fill (8-bit, wrapping); 4-7 are copies from the bytes already unpacked,
// by an address counted from the block's first unpacked byte, read byte
// by byte so that a copy may overlap what it writes:
//   lz1, lz2: 4-7 are all a plain copy; the address is little-endian in
//     lz1, big-endian in lz2. The word fill counts bytes.
//   lz5: 4 copy, 5 copy inverted (each byte XOR 0xFF), both little-endian
//     addresses; 6 copy from d = one byte back, 7 (long header only, at
//     most 768) the same inverted. The word fill counts bytes.
//   hal: 4 copy, 5 copy with each byte's bits reversed, 6 copy reading
//     downwards from the address, 7 a plain copy; addresses big-endian.
//     The word fill counts 16-bit words (up to 2048 bytes).
// A block unpacks to at most 65,536 bytes (16-bit addresses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tilepeek {

enum class compression { lz1, lz2, lz5, hal };

// Every format, in the order of its name's list.
inline constexpr compression every_compression[] = {
    compression::lz1, compression::lz2, compression::lz5, compression::hal};

constexpr std::size_t unpacked_limit = 0x10000; // bytes a block unpacks to
constexpr uint8_t end_marker = 0xFF;

// "lz1", "lz2", "lz5" or "hal".
const char *compression_name(compression format);
// The format of that name ("lz19" is hal's other name); nothing if none.
std::optional<compression> compression_named(std::string_view name);
// "lz1, lz2, lz5, hal": the names for a message.
std::string compression_names();

// Why a block does not unpack: the offset of the bad command within the
// packed bytes, and the reason ("copy from 0x0120, beyond the 0x0100
// bytes written").
struct unpack_error {
  std::size_t offset = 0;
  std::string reason;
};

// A block unpacked: its bytes, and the packed bytes read, end marker
// included.
struct unpacked_block {
  std::vector<uint8_t> bytes;
  std::size_t packed_length = 0;
};

// Unpacks the block that starts at `packed` (of which `size` bytes may be
// read) into `block`. Returns false, with `block` empty and `error` set,
// when a command copies from before the start or from bytes not yet
// written, the input ends before the end marker, or the output would pass
// unpacked_limit.
bool unpack_block(compression format, const uint8_t *packed, std::size_t size,
                  unpacked_block &block, unpack_error &error);

// The shortest block of `format` that unpacks to the `size` bytes at
// `input`, found by a shortest-path parse over every command the format
// has at every position (a command's bytes are its cost). Writes it into
// `packed`. Returns false, with `packed` empty and a reason in `error`,
// only for an input longer than unpacked_limit.
bool pack_block(compression format, const uint8_t *input, std::size_t size,
                std::vector<uint8_t> &packed, std::string &error);

} // namespace tilepeek
