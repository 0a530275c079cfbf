// The optimal packer: a shortest path over the positions of the input,
// where a command from position i to j costs its bytes. Every command but
// the literal costs the same for every count within its header's tier
// (1..32 in one byte, 33 and up in two), so each is one range of ends per
// tier, kept in a heap of the ranges still open; literals cost their
// header plus their bytes, a sliding minimum of cost[i] - i per tier.
#include <algorithm>
#include <deque>
#include <limits>
#include <queue>

#include "pack/decode.h"
#include "pack/matches.h"
#include "pack/pack.h"

namespace tilepeek {

namespace {

using pack_detail::longest_copies;
using pack_detail::longest_near_copies;
using pack_detail::reversed_bits;

constexpr unsigned short_most = 32;  // count in a one-byte header
constexpr unsigned long_most = 1024; // in a two-byte header

enum class operand { byte_value, word_value, address, distance };

// A command a packer may write, besides the literal.
struct command_kind {
  uint8_t command;
  operand takes;
  unsigned most;   // largest count
  bool long_only;  // written only with a two-byte header (lz5's 7)
  unsigned unit;   // bytes a count stands for (hal's word fill: 2)
  bool big_endian; // address byte order
  int from_table;  // which table of sources: -1 none
};

unsigned operand_bytes(operand o) {
  return o == operand::word_value || o == operand::address ? 2 : 1;
}

// What the input offers at each position: runs for the fills and the
// longest copies of each kind, in bytes.
struct offers {
  std::vector<std::vector<uint16_t>> length; // per kind
  std::vector<std::vector<uint32_t>> from;   // per copy table
};

std::vector<command_kind> kinds_of(compression format) {
  const bool hal = format == compression::hal;
  const bool big = format == compression::lz2 || hal;
  std::vector<command_kind> kinds = {
      {1, operand::byte_value, long_most, false, 1, big, -1},
      {2, operand::word_value, long_most, false, hal ? 2u : 1u, big, -1},
      {3, operand::byte_value, long_most, false, 1, big, -1},
      {4, operand::address, long_most, false, 1, big, 0}};
  if (format == compression::lz5) {
    kinds.push_back({5, operand::address, long_most, false, 1, big, 1});
    kinds.push_back({6, operand::distance, long_most, false, 1, big, 2});
    kinds.push_back({7, operand::distance, 768, true, 1, big, 3});
  } else if (hal) {
    kinds.push_back({5, operand::address, long_most, false, 1, big, 1});
    kinds.push_back({6, operand::address, long_most, false, 1, big, 2});
  }
  return kinds;
}

std::vector<uint16_t> fill_runs(const std::vector<uint8_t> &in, int which) {
  const std::size_t n = in.size();
  std::vector<uint16_t> run(n, 0);
  std::size_t r = 0;
  for (std::size_t i = n; i-- > 0;) {
    if (which == 1) // byte fill: equal bytes
      r = i + 1 < n && in[i + 1] == in[i] ? r + 1 : 1;
    else if (which == 2) // word fill: each byte as the one two before
      r = i + 2 < n && in[i + 2] == in[i] ? r + 1
                                          : std::min<std::size_t>(2, n - i);
    else // increasing fill, wrapping at 8 bits
      r = i + 1 < n && in[i + 1] == static_cast<uint8_t>(in[i] + 1) ? r + 1 : 1;
    run[i] = static_cast<uint16_t>(std::min<std::size_t>(r, 2 * long_most));
  }
  return run;
}

offers find_offers(compression format, const std::vector<uint8_t> &in,
                   const std::vector<command_kind> &kinds) {
  offers o;
  o.length.resize(kinds.size());
  o.from.resize(4);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const command_kind &kind = kinds[k];
    if (kind.from_table < 0) {
      o.length[k] = fill_runs(in, kind.command);
      continue;
    }
    const std::size_t t = static_cast<std::size_t>(kind.from_table);
    if (format == compression::lz5 && t >= 2) {
      std::vector<uint8_t> back;
      longest_near_copies(in, t == 3 ? 0xFF : 0x00, kind.most, o.length[k],
                          back);
      o.from[t].assign(back.begin(), back.end());
      continue;
    }
    std::vector<uint8_t> source = in;
    if (t == 1)
      for (uint8_t &b : source)
        b = format == compression::hal ? reversed_bits(b)
                                       : static_cast<uint8_t>(b ^ 0xFF);
    const bool downwards = format == compression::hal && t == 2;
    longest_copies(in, source, downwards, kind.most, o.length[k], o.from[t]);
  }
  return o;
}

struct open_range {
  uint32_t cost;
  uint32_t start, end; // positions the range reaches, inclusive
  uint32_t origin;
  uint8_t kind;
  bool operator>(const open_range &other) const { return cost > other.cost; }
};
using range_heap =
    std::priority_queue<open_range, std::vector<open_range>, std::greater<>>;

struct step {
  uint32_t origin = 0;
  int kind = -1; // -1: a literal
};

// The cheapest way to each position, as the step that reaches it.
std::vector<step> shortest_path(const std::vector<uint8_t> &in,
                                const std::vector<command_kind> &kinds,
                                const offers &o) {
  const std::size_t n = in.size();
  constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> cost(n + 1, none);
  std::vector<step> steps(n + 1);
  cost[0] = 0;
  range_heap open[3];           // [0]: any end; [1], [2]: ends of that parity
  std::deque<open_range> later; // long-header ranges not yet open, by start
  // Literals: positions i by cost[i] - i, rising, within each tier.
  std::deque<uint32_t> near_literal, far_literal;
  const auto literal_key = [&](uint32_t i) { return int64_t{cost[i]} - i; };
  const auto push_min = [&](std::deque<uint32_t> &d, uint32_t i) {
    while (!d.empty() && literal_key(d.back()) >= literal_key(i))
      d.pop_back();
    d.push_back(i);
  };
  std::vector<open_range> waiting;
  for (uint32_t j = 0; j <= n; ++j) {
    if (j > 0) {
      push_min(near_literal, j - 1);
      while (near_literal.front() + short_most < j)
        near_literal.pop_front();
      if (j > short_most)
        push_min(far_literal, j - 1 - short_most);
      while (!far_literal.empty() && far_literal.front() + long_most < j)
        far_literal.pop_front();
      const uint32_t i = near_literal.front();
      cost[j] = static_cast<uint32_t>(literal_key(i) + j + 1);
      steps[j] = {i, -1};
      if (!far_literal.empty()) {
        const uint32_t f = far_literal.front();
        const uint32_t c = static_cast<uint32_t>(literal_key(f) + j + 2);
        if (c < cost[j]) {
          cost[j] = c;
          steps[j] = {f, -1};
        }
      }
      while (!later.empty() && later.front().start <= j) {
        const open_range &r = later.front();
        open[kinds[r.kind].unit == 2 ? 1 + (r.origin & 1) : 0].push(r);
        later.pop_front();
      }
      for (range_heap *h : {&open[0], &open[1 + (j & 1)]}) {
        while (!h->empty() && h->top().end < j)
          h->pop();
        if (!h->empty() && h->top().start <= j && h->top().cost < cost[j]) {
          cost[j] = h->top().cost;
          steps[j] = {h->top().origin, h->top().kind};
        }
      }
    }
    if (j == n)
      break;
    waiting.clear();
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const command_kind &kind = kinds[k];
      const unsigned counts =
          std::min<unsigned>(o.length[k][j] / kind.unit, kind.most);
      if (counts == 0)
        continue;
      const uint32_t body = operand_bytes(kind.takes);
      const auto range = [&](unsigned lo, unsigned hi, uint32_t header) {
        return open_range{cost[j] + header + body, j + lo * kind.unit,
                          j + hi * kind.unit, j, static_cast<uint8_t>(k)};
      };
      range_heap &h = open[kind.unit == 2 ? 1 + (j & 1) : 0];
      if (kind.long_only) {
        h.push(range(1, counts, 2));
        continue;
      }
      h.push(range(1, std::min(counts, short_most), 1));
      if (counts > short_most)
        waiting.push_back(range(short_most + 1, counts, 2));
    }
    // Starts rise with j within each unit; keep `later` in start order.
    for (const open_range &r : waiting) {
      auto at = later.end();
      while (at != later.begin() && std::prev(at)->start > r.start)
        --at;
      later.insert(at, r);
    }
  }
  return steps;
}

void put_header(std::vector<uint8_t> &out, unsigned command, unsigned count,
                bool long_header) {
  if (!long_header) {
    out.push_back(static_cast<uint8_t>(command << 5 | (count - 1)));
    return;
  }
  out.push_back(static_cast<uint8_t>(0xE0 | command << 2 | (count - 1) >> 8));
  out.push_back(static_cast<uint8_t>((count - 1) & 0xFF));
}

void put_command(std::vector<uint8_t> &out, const std::vector<uint8_t> &in,
                 const command_kind &kind, const offers &o, uint32_t at,
                 unsigned bytes) {
  const unsigned count = bytes / kind.unit;
  put_header(out, kind.command, count, kind.long_only || count > short_most);
  switch (kind.takes) {
  case operand::byte_value:
    out.push_back(in[at]);
    break;
  case operand::word_value:
    out.push_back(in[at]);
    out.push_back(in[at + 1 < in.size() ? at + 1 : at]);
    break;
  case operand::distance:
    out.push_back(static_cast<uint8_t>(
        o.from[static_cast<std::size_t>(kind.from_table)][at]));
    break;
  case operand::address: {
    const uint32_t from = o.from[static_cast<std::size_t>(kind.from_table)][at];
    const uint8_t high = static_cast<uint8_t>(from >> 8),
                  low = static_cast<uint8_t>(from);
    out.push_back(kind.big_endian ? high : low);
    out.push_back(kind.big_endian ? low : high);
    break;
  }
  }
}

} // namespace

bool pack_block(compression format, const uint8_t *input, std::size_t size,
                std::vector<uint8_t> &packed, std::string &error) {
  packed.clear();
  if (size > unpacked_limit) {
    error = "a block unpacks to at most " + std::to_string(unpacked_limit) +
            " bytes, not " + std::to_string(size);
    return false;
  }
  const std::vector<uint8_t> in(input, input + size);
  const std::vector<command_kind> kinds = kinds_of(format);
  const offers o = find_offers(format, in, kinds);
  const std::vector<step> steps = shortest_path(in, kinds, o);
  std::vector<uint32_t> ends; // each command's end, last first
  for (uint32_t j = static_cast<uint32_t>(size); j > 0; j = steps[j].origin)
    ends.push_back(j);
  uint32_t at = 0;
  for (auto e = ends.rbegin(); e != ends.rend(); ++e) {
    const unsigned bytes = *e - at;
    const int k = steps[*e].kind;
    if (k < 0) {
      put_header(packed, 0, bytes, bytes > short_most);
      packed.insert(packed.end(), in.begin() + at, in.begin() + *e);
    } else {
      put_command(packed, in, kinds[static_cast<std::size_t>(k)], o, at, bytes);
    }
    at = *e;
  }
  packed.push_back(end_marker);
  return true;
}

} // namespace tilepeek
