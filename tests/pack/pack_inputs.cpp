/*
 * Builds repeatable inputs for packing and packs them by a simple reference method. The packer
 * walks the input once, and at each position a brute-force search over every command and every
 * earlier source offers its candidates to one running best. A winning command is written at once;
 * bytes that no command pays for gather as literals, which must be flushed before the next command
 * and again before the end marker. Sources are absolute positions in the input, which equal
 * positions in the unpacked output.
 */
#include "tests/pack/pack_inputs.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "rom/tiles.h"

namespace tilepeek::pack_testing {

std::vector<uint8_t> hex_bytes(const std::string &hex) {
  std::istringstream in(hex);
  std::vector<uint8_t> out;
  // Stops at the first word that is not hex; an empty string gives no bytes, and a value above FF
  // keeps its low byte.
  for (unsigned value; in >> std::hex >> value;)
    out.push_back(static_cast<uint8_t>(value));
  return out;
}

// The engine's sequence is fixed by the standard, so a seed gives the same tiles everywhere. One
// draw added or moved changes the tiles after it.
std::vector<uint8_t> tile_like(uint64_t seed, std::size_t tiles) {
  std::mt19937_64 random(seed);
  std::vector<uint8_t> out;
  std::vector<std::vector<uint8_t>> made;
  for (std::size_t t = 0; t < tiles; ++t) {
    uint8_t tile[tile_bytes];
    // Only newly drawn tiles enter made, so a repeat does not raise its own odds of being picked
    // again.
    if (!made.empty() && random() % 4 == 0) { // a tile used again
      const std::vector<uint8_t> &again = made[random() % made.size()];
      out.insert(out.end(), again.begin(), again.end());
      continue;
    }
    uint8_t indices[64] = {};
    const int x0 = static_cast<int>(random() % 6),
              y0 = static_cast<int>(random() % 6);
    // Keeps the shape inside the tile: x0 = 5 allows a width of 1 to 3, ending at column 7 at
    // most.
    const int w =
        1 + static_cast<int>(random() % static_cast<uint64_t>(8 - x0));
    const int h =
        1 + static_cast<int>(random() % static_cast<uint64_t>(8 - y0));
    // Never 0, which stays the clear background.
    const uint8_t fill = static_cast<uint8_t>(1 + random() % 15),
                  edge = static_cast<uint8_t>(1 + random() % 15);
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const bool border =
            x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1;
        indices[y * 8 + x] = border ? edge : fill;
      }
    if (random() % 3 == 0)
      indices[random() % 64] = static_cast<uint8_t>(random() % 16);
    encode_tile(indices, tile);
    made.emplace_back(tile, tile + tile_bytes);
    out.insert(out.end(), tile, tile + tile_bytes);
  }
  return out;
}

namespace {

uint8_t reversed(uint8_t b) {
  uint8_t r = 0;
  for (int k = 0; k < 8; ++k)
    r = static_cast<uint8_t>(r | ((b >> k) & 1) << (7 - k));
  return r;
}

struct choice {
  std::size_t bytes = 0; // what it makes
  unsigned command = 0, count = 0;
  std::vector<uint8_t> operand;
};

unsigned cost_of(const choice &c, bool long_only) {
  return (c.count > 32 || long_only ? 2u : 1u) +
         static_cast<unsigned>(c.operand.size());
}

// Only a strictly longer candidate wins, so on a tie the one offered first stays, and the order of
// the calls in longest_at decides.
void consider(choice &best, std::size_t bytes, unsigned command, unsigned count,
              std::vector<uint8_t> operand) {
  if (bytes > best.bytes)
    best = {bytes, command, count, std::move(operand)};
}

// The longest of each command at `i`, by looking at every source.
choice longest_at(compression format, const std::vector<uint8_t> &in,
                  std::size_t i) {
  const std::size_t n = in.size(), most = std::min<std::size_t>(1024, n - i);
  const bool hal = format == compression::hal;
  const bool big = format == compression::lz2 || hal;
  // The same source 0x0102 is written 01 02 for lz2 and hal, and 02 01 for lz1 and lz5.
  const auto address = [&](std::size_t s) {
    const uint8_t hi = static_cast<uint8_t>(s >> 8),
                  lo = static_cast<uint8_t>(s);
    return big ? std::vector<uint8_t>{hi, lo} : std::vector<uint8_t>{lo, hi};
  };
  choice best;
  std::size_t run = 1;
  while (run < most && in[i + run] == in[i])
    ++run;
  consider(best, run, 1, static_cast<unsigned>(run), {in[i]});
  run = 1;
  while (run < most && in[i + run] == static_cast<uint8_t>(in[i] + run))
    ++run;
  consider(best, run, 3, static_cast<unsigned>(run), {in[i]});
  if (i + 1 < n) {
    const std::size_t word_most =
        hal ? std::min<std::size_t>(2048, n - i) : most;
    run = 2;
    while (run < word_most && in[i + run] == in[i + run % 2])
      ++run;
    // hal counts whole words, so an odd last byte is left for the next command: five bytes of 01
    // 02 01 02 01 become four, with a count of 2. The other formats count bytes and keep all five.
    if (hal)
      run &= ~std::size_t{1};
    consider(best, run, 2, static_cast<unsigned>(hal ? run / 2 : run),
             {in[i], in[i + 1]});
  }
  // A match may run past i into bytes the copy itself makes: with s = i - 1 it repeats one byte.
  // Since s is below i, the limit on the target also keeps the source within the input.
  for (std::size_t s = 0; s < i; ++s) {
    std::size_t forward = 0, flipped = 0, bits = 0, back = 0;
    while (forward < most && in[s + forward] == in[i + forward])
      ++forward;
    consider(best, forward, 4, static_cast<unsigned>(forward), address(s));
    if (format == compression::lz5) {
      while (flipped < most && (in[s + flipped] ^ 0xFF) == in[i + flipped])
        ++flipped;
      consider(best, flipped, 5, static_cast<unsigned>(flipped), address(s));
      if (i - s <= 255) {
        consider(best, forward, 6, static_cast<unsigned>(forward),
                 {static_cast<uint8_t>(i - s)});
      }
    }
    if (hal) {
      while (bits < most && reversed(in[s + bits]) == in[i + bits])
        ++bits;
      consider(best, bits, 5, static_cast<unsigned>(bits), address(s));
      // This copy reads its source downwards and must stop at position 0, so s = 2 gives at most
      // three bytes.
      while (back < most && back <= s && in[s - back] == in[i + back])
        ++back;
      consider(best, back, 6, static_cast<unsigned>(back), address(s));
    }
  }
  return best;
}

// Takes a count of 1 to 1024 and stores it less one. Command 1 with 33 bytes becomes E4 20: the
// long prefix, the command in bits 2 to 4, then ten bits of 32. Commands up to 6 never make a
// first byte of FF, which would read as the end marker.
void put_header(std::vector<uint8_t> &out, unsigned command, unsigned count) {
  if (count <= 32) {
    out.push_back(static_cast<uint8_t>(command << 5 | (count - 1)));
  } else {
    out.push_back(static_cast<uint8_t>(0xE0 | command << 2 | (count - 1) >> 8));
    out.push_back(static_cast<uint8_t>(count - 1));
  }
}

} // namespace

std::vector<uint8_t> pack_greedily(compression format,
                                   const std::vector<uint8_t> &input) {
  std::vector<uint8_t> out, literal;
  const auto flush = [&] {
    // A literal run longer than one header can count is split: 2500 bytes go out as 1024, 1024 and
    // 452.
    for (std::size_t at = 0; at < literal.size(); at += 1024) {
      const std::size_t count =
          std::min<std::size_t>(1024, literal.size() - at);
      put_header(out, 0, static_cast<unsigned>(count));
      out.insert(out.end(), literal.begin() + static_cast<long>(at),
                 literal.begin() + static_cast<long>(at + count));
    }
    literal.clear();
  };
  for (std::size_t i = 0; i < input.size();) {
    const choice c = longest_at(format, input, i);
    // Two equal bytes stay literal, as a fill would cost two bytes as well; three become a fill.
    if (c.bytes > cost_of(c, false)) {
      flush();
      put_header(out, c.command, c.count);
      out.insert(out.end(), c.operand.begin(), c.operand.end());
      i += c.bytes;
    } else {
      literal.push_back(input[i++]);
    }
  }
  flush();
  out.push_back(end_marker);
  return out;
}

} // namespace tilepeek::pack_testing
