// The scan's rules measured, not a test: synthetic images of many packed
// tile blocks (the optimal packer's and the greedy one's) between random
// bytes, zeros, 0xFF bytes or none, and for each rule of choosing among the
// finds that end at one end marker, the share of blocks listed at their
// own offset and the number of other finds listed. Run by hand:
// build/scan_eval [blocks per image]; WHY=rule shows each missed block's
// rivals, BLOCKS=1 the wasteful commands of the packers' own blocks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "pack/decode.h"
#include "pack/scan.h"
#include "rom/random_image.h"
#include "tests/pack/pack_inputs.h"

using namespace tilepeek;

namespace {

// Size counts the header and operand bytes in the block, produced the bytes made from them. They
// are separate because one walks the packed data and the other the output.
struct command {
  std::size_t at = 0, size = 0, produced = 0;
  unsigned kind = 0, count = 0;
  bool long_header = false;
};

// The command at `at` as the decoder parses it; false at the end marker or
// where the input ends.
bool parse(compression format, const std::vector<uint8_t> &b, std::size_t at,
           command &c) {
  // The marker must be tested before the header is split, since FF would otherwise pass for a long
  // header.
  if (at >= b.size() || b[at] == end_marker)
    return false;
  const uint8_t head = b[at];
  // The short form has the kind in the top three bits and the count less one in the other five:
  // 0x44 is kind 2 with a count of 5.
  c = {at, 1, 0, unsigned{head} >> 5, (head & 31u) + 1, false};
  // Kind 7 announces a second header byte, and the real kind and a ten-bit count replace the short
  // ones: E4 20 is kind 1 with a count of 33.
  if (c.kind == 7) {
    if (at + 1 >= b.size())
      return false;
    c.kind = (head >> 2) & 7;
    c.count = ((head & 3u) << 8 | b[at + 1]) + 1;
    c.long_header = true;
    c.size = 2;
  }
  const bool one_byte =
      c.kind == 1 || c.kind == 3 || (format == compression::lz5 && c.kind >= 6);
  // A literal carries its bytes with it, fills of one byte and lz5's kinds 6 and 7 carry one
  // operand byte, and the rest carry two.
  c.size += c.kind == 0 ? c.count : one_byte ? 1 : c.kind == 2 ? 2 : 2;
  // hal's kind 2 counts words, so a count of 1024 makes 2048 bytes.
  c.produced =
      format == compression::hal && c.kind == 2 ? 2u * c.count : c.count;
  return at + c.size <= b.size();
}

// A stretch that decodes from offset to an end marker. End is one past that marker, and length is
// the unpacked size. The chain holds the later command starts and the marker's own position in
// ascending order, as the binary search in runs_into needs.
struct find {
  std::size_t offset = 0, end = 0, length = 0;
  std::vector<std::size_t> chain; // command starts after the first
  int syntactic = 0, content = 0; // wasteful commands
  std::size_t commands = 0;
};

bool is_copy(compression format, unsigned kind) {
  (void)format;
  return kind >= 4;
}

// Commands no packer here writes: found in the bytes alone.
int tally[8];
// Walks the commands and adds one for each wasteful pattern, looking at a command alone and then
// beside its successor. The tally is shared by all calls and only grows here, so a caller that
// prints it must clear it first.
int syntactic_waste(compression format, const std::vector<uint8_t> &b,
                    const std::vector<command> &cs) {
  int waste = 0;
  int last = 0;
  const unsigned most = 32;
  // Credits what was added since the previous note to pattern k, so each check must be followed by
  // its own note before the next one runs.
  const auto note = [&](int k) {
    if (waste != last) {
      tally[k]++;
      last = waste;
    }
  };
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const command &c = cs[i];
    const uint8_t *op = b.data() + c.at + (c.long_header ? 2 : 1);
    note(0);
    // A word fill of two equal bytes does the work of a byte fill with one operand byte more.
    if (c.kind == 2 && op[0] == op[1] && c.produced >= 2)
      ++waste;
    note(1);
    // Four equal bytes cost four inside a literal, but a fill takes two and a header to resume the
    // literal one more. Three would only break even. The bound adds to k because subtracting from
    // an unsigned count of 1 would wrap.
    if (c.kind == 0)
      for (unsigned k = 0; k + 3 < c.count; ++k)
        if (op[k] == op[k + 1] && op[k] == op[k + 2] && op[k] == op[k + 3]) {
          ++waste;
          break;
        }
    note(2);
    if (i + 1 == cs.size())
      continue;
    const command &n = cs[i + 1];
    const uint8_t *nop = b.data() + n.at + (n.long_header ? 2 : 1);
    // Joining two short literals saves a header byte only while the sum fits a short header: 20
    // and 20 would need a long one, two bytes just like the two headers they have.
    if (c.kind == 0 && n.kind == 0 && c.count + n.count <= most)
      ++waste;
    note(3);
    if (c.kind == 1 && n.kind == 1 && op[0] == nop[0] &&
        c.count + n.count <= most)
      ++waste;
    note(4);
    // The fill could have taken the literal's first byte for nothing, unless it already counts 32
    // and one more would need a long header. The next check is the mirror case, a literal whose
    // last byte the following fill could take.
    if (c.kind == 1 && n.kind == 0 && nop[0] == op[0] && c.count < 32)
      ++waste;
    note(5);
    if (c.kind == 0 && n.kind == 1 && op[c.count - 1] == nop[0] && n.count < 32)
      ++waste;
    note(6);
  }
  (void)format;
  return waste;
}

// Copies that make what a fill makes for fewer bytes.
int content_waste(compression format, const std::vector<command> &cs,
                  const uint8_t *out) {
  int waste = 0;
  // Position in the unpacked output; it must advance past every command, copies or not, to stay in
  // step with out.
  std::size_t pos = 0;
  for (const command &c : cs) {
    // These lz5 copies have a single operand byte, as a fill does, so they waste nothing.
    const bool cheap = format == compression::lz5 && c.kind >= 6;
    if (is_copy(format, c.kind) && !cheap) {
      // A copy that makes just one byte leaves both flags set and counts as waste.
      bool run = true, rising = true;
      for (std::size_t k = 1; k < c.produced; ++k) {
        run = run && out[pos + k] == out[pos];
        rising = rising && out[pos + k] == static_cast<uint8_t>(out[pos] + k);
      }
      if (run || rising)
        ++waste;
    }
    pos += c.produced;
  }
  return waste;
}

// Tries a decode at every offset up to last, so a last of 0 tests only the start. Finds come out
// in ascending offset order, which the choosers and least_by rely on.
std::vector<find> every_find(compression format, const std::vector<uint8_t> &b,
                             std::size_t least,
                             std::size_t last = ~std::size_t{0}) {
  std::vector<find> finds;
  // One buffer serves every attempt, so a find's content waste has to be worked out before the
  // next offset is decoded.
  std::vector<uint8_t> out(unpacked_limit);
  for (std::size_t at = 0; at < b.size() && at <= last; ++at) {
    pack_detail::decode_position where;
    if (pack_detail::decode(format, b.data() + at, b.size() - at, out.data(),
                            where, nullptr,
                            [](std::size_t, std::size_t) { return true; }) !=
            pack_detail::decoded::done ||
        where.written < least)
      continue;
    find f{at, at + where.read, where.written, {}, 0, 0, 0};
    std::vector<command> cs;
    command c;
    // Walks the decoded stretch again for its command boundaries. Its own start stays out of the
    // chain, so a find does not run into itself.
    for (std::size_t q = at; parse(format, b, q, c); q += c.size) {
      cs.push_back(c);
      if (q != at)
        f.chain.push_back(q);
    }
    f.chain.push_back(f.end - 1);
    f.commands = cs.size();
    f.syntactic = syntactic_waste(format, b, cs);
    f.content = content_waste(format, cs, out.data());
    finds.push_back(std::move(f));
  }
  return finds;
}

// Whether `x` takes `later`'s commands from its start on.
bool runs_into(const find &x, const find &later) {
  return std::binary_search(x.chain.begin(), x.chain.end(), later.offset);
}

// A rule: from the finds that end at one end marker and run into no
// other, the one to list.
using chooser = std::function<const find *(const std::vector<const find *> &)>;

// What happens to a find that runs into a later one with the same end: always drops it, never
// keeps it, and soft drops it only if the later one has no more waste.
enum class drop { always, never, soft };
int waste_of(const find &f) { return f.syntactic + f.content; }

// Works in two passes: first choose within each group sharing an end, then skip what lies inside a
// find already listed. The offsets come back ascending, and the callers' binary searches depend on
// that.
std::vector<std::size_t>
listed_by(const std::vector<find> &finds, const chooser &choose, drop how,
          bool inside_by_waste,
          const std::function<double(const find &)> &ties = nullptr) {
  // Members keep the ascending order of finds, so front() is the earliest start in a group and
  // back() the latest.
  std::map<std::size_t, std::vector<const find *>> groups;
  for (const find &f : finds)
    groups[f.end].push_back(&f);
  std::vector<const find *> chosen;
  for (auto &[end, members] : groups) {
    std::vector<const find *> kept;
    // The latest member has nothing after it to run into, so kept is never empty and the chooser
    // has at least one find to return.
    for (const find *x : members)
      if (std::none_of(members.begin(), members.end(), [&](const find *y) {
            return how != drop::never && y->offset > x->offset &&
                   runs_into(*x, *y) &&
                   (how == drop::always || waste_of(*y) <= waste_of(*x));
          }))
        kept.push_back(x);
    const find *best = choose(kept);
    // With a tie score, every kept find that scores exactly as the chosen one is listed, not just
    // one of them.
    if (!ties)
      chosen.push_back(best);
    else
      for (const find *m : kept)
        if (ties(*m) == ties(*best))
          chosen.push_back(m);
  }
  // The map went by end, but the pass below needs starts in order to see what lies inside what.
  std::sort(chosen.begin(), chosen.end(),
            [](const find *a, const find *b) { return a->offset < b->offset; });
  std::vector<std::size_t> listed;
  const find *reach = nullptr;
  for (const find *f : chosen) {
    // After 0x100-0x200 is listed, 0x150-0x180 is skipped, while 0x150-0x250 is listed and becomes
    // the new reach. Finds with the same end pass when ties are listed, and with inside_by_waste
    // an inner find passes if it has less waste than the outer one.
    if (reach && f->end <= reach->end && !(ties && f->end == reach->end) &&
        (!inside_by_waste || waste_of(*f) >= waste_of(*reach)))
      continue;
    listed.push_back(f->offset);
    if (!reach || f->end > reach->end)
      reach = f;
  }
  return listed;
}

// Equal scores go to the first find, or to the last if latest is set; as kept is in offset order,
// that means the earliest or latest start. An empty list gives null.
const find *least_by(const std::vector<const find *> &kept,
                     const std::function<double(const find &)> &score,
                     bool latest) {
  const find *best = nullptr;
  for (const find *f : kept) {
    const double s = score(*f);
    if (!best || s < score(*best) || (latest && s == score(*best)))
      best = f;
  }
  return best;
}

struct rule {
  const char *name;
  chooser choose; // null: the engine's own
  drop how = drop::always;
  bool inside_by_waste = false;
  std::function<double(const find &)> ties = nullptr; // list all tied
};

// The position in this list, from 0, is the number that WHY takes, so inserting a rule renumbers
// those after it. The lambdas capture by copy because the scores they use are locals that end with
// this call.
std::vector<rule> rules() {
  const auto waste = [](const find &f) {
    return double(f.syntactic + f.content);
  };
  // Takes off 1/32 for each trailing zero bit of the length. At most 16 count, or 0.5, so
  // roundness only decides between finds of equal waste: a length of 512 has nine and scores its
  // waste less 0.28125.
  const auto round_waste = [=](const find &f) {
    int zeros = 0;
    while (zeros < 16 && !(f.length >> zeros & 1))
      ++zeros;
    return waste(f) - zeros / 32.0;
  };
  // The same score with fewer bits counted: a cap of 5 treats 96 and 1024 alike, as both are
  // multiples of 32.
  const auto capped = [=](int cap) {
    return [=](const find &f) {
      int zeros = 0;
      while (zeros < cap && !(f.length >> zeros & 1))
        ++zeros;
      return waste(f) - zeros / 32.0;
    };
  };
  // At most 1, since each command makes at least one byte.
  const auto per_byte = [](const find &f) {
    return double(f.commands) / double(f.length);
  };
  return {
      {"engine (scan_for_blocks)", nullptr},
      {"earliest (documented)", [](const auto &k) { return k.front(); }},
      {"latest (wider)", [](const auto &k) { return k.back(); }},
      {"fewest commands per byte",
       [=](const auto &k) { return least_by(k, per_byte, false); }},
      {"least syntactic waste, earliest",
       [](const auto &k) {
         return least_by(
             k, [](const find &f) { return double(f.syntactic); }, false);
       }},
      {"least syntactic waste, latest",
       [](const auto &k) {
         return least_by(
             k, [](const find &f) { return double(f.syntactic); }, true);
       }},
      {"least waste, earliest",
       [=](const auto &k) { return least_by(k, waste, false); }},
      {"least waste, latest",
       [=](const auto &k) { return least_by(k, waste, true); }},
      {"no drop, least waste, earliest",
       [=](const auto &k) { return least_by(k, waste, false); }, drop::never},
      {"no drop, least waste, latest",
       [=](const auto &k) { return least_by(k, waste, true); }, drop::never},
      {"soft drop, least waste, earliest",
       [=](const auto &k) { return least_by(k, waste, false); }, drop::soft},
      {"soft drop, least waste, latest",
       [=](const auto &k) { return least_by(k, waste, true); }, drop::soft},
      {"soft drop, least waste, latest, inside by waste",
       [=](const auto &k) { return least_by(k, waste, true); }, drop::soft,
       true},
      {"soft, waste, roundest, latest, inside by waste",
       [=](const auto &k) { return least_by(k, round_waste, true); },
       drop::soft, true},
      {"soft, waste, roundest, earliest, inside by waste",
       [=](const auto &k) { return least_by(k, round_waste, false); },
       drop::soft, true},
      {"no drop, waste, roundest, latest, inside by waste",
       [=](const auto &k) { return least_by(k, round_waste, true); },
       drop::never, true},
      {"soft, waste, round to 32, earliest, inside by waste",
       [=](const auto &k) { return least_by(k, capped(5), false); }, drop::soft,
       true},
      {"soft, waste, round to 32, latest, inside by waste",
       [=](const auto &k) { return least_by(k, capped(5), true); }, drop::soft,
       true},
      {"soft, waste, round to 16, earliest, inside by waste",
       [=](const auto &k) { return least_by(k, capped(4), false); }, drop::soft,
       true},
      {"soft, waste, round to 64, earliest, inside by waste",
       [=](const auto &k) { return least_by(k, capped(6), false); }, drop::soft,
       true},
      {"soft, waste, round to 32, all tied, inside by waste",
       [=](const auto &k) { return least_by(k, capped(5), true); }, drop::soft,
       true, capped(5)},
      {"soft, waste, round to 16, all tied, inside by waste",
       [=](const auto &k) { return least_by(k, capped(4), true); }, drop::soft,
       true, capped(4)},
      {"soft, waste, roundest, all tied, inside by waste",
       [=](const auto &k) { return least_by(k, round_waste, true); },
       drop::soft, true, round_waste},
      {"least waste, then commands per byte",
       [=](const auto &k) {
         return least_by(
             k, [=](const find &f) { return waste(f) + per_byte(f); }, false);
       }},
  };
}

// Why each block missed is missed.
void explain(const std::vector<find> &finds,
             const std::vector<std::size_t> &offsets,
             const std::vector<std::size_t> &listed) {
  // Prints a line for each block that is not listed: its waste as syntactic+content, then its
  // rivals.
  for (const std::size_t at : offsets) {
    if (std::binary_search(listed.begin(), listed.end(), at))
      continue;
    const auto self =
        std::find_if(finds.begin(), finds.end(),
                     [&](const find &f) { return f.offset == at; });
    if (self == finds.end()) {
      std::printf("    0x%zx: not a find\n", at);
      continue;
    }
    std::printf("    0x%zx (end 0x%zx, waste %d+%d):", at, self->end,
                self->syntactic, self->content);
    // Rivals share the block's end marker. A star means the rival was listed, "suffix" that the
    // block runs into it, and "into" that it runs into the block.
    for (const find &f : finds)
      if (f.end == self->end && &f != &*self)
        std::printf(" %s0x%zx(%d+%d%s)",
                    std::binary_search(listed.begin(), listed.end(), f.offset)
                        ? "*"
                        : "",
                    f.offset, f.syntactic, f.content,
                    runs_into(*self, f)   ? " suffix"
                    : runs_into(f, *self) ? " into"
                                          : "");
    for (const std::size_t l : listed) {
      const auto g = std::find_if(finds.begin(), finds.end(),
                                  [&](const find &f) { return f.offset == l; });
      // A listed find that starts earlier and ends beyond the block covers it, which can hide the
      // block in the second pass of listed_by.
      if (g->end != self->end && g->offset < at && g->end >= self->end)
        std::printf(" over by 0x%zx-0x%zx", g->offset, g->end);
    }
    std::printf("\n");
  }
}

// The filler matters to the scan. A pair of zeros reads as a one-byte literal, so a start an even
// distance before a block can run into it, while 0xFF is the end marker and starts no command.
enum class gap { random, zeros, ones, none };
const char *gap_name(gap g) {
  return g == gap::random  ? "random"
         : g == gap::zeros ? "zeros"
         : g == gap::ones  ? "0xFF"
                           : "back to back";
}

// Offsets holds the true start of each block, in ascending order, for the listed offsets to be
// scored against.
struct image {
  std::vector<uint8_t> bytes;
  std::vector<std::size_t> offsets;
};

image make_image(const std::vector<std::vector<uint8_t>> &blocks, gap g,
                 uint64_t seed) {
  std::mt19937_64 random(seed);
  image im;
  const auto separate = [&] {
    if (g == gap::none)
      return;
    // Random gaps are 256 to 4351 bytes long, the uniform ones 16 to 527.
    const std::size_t n =
        g == gap::random ? 256 + random() % 4096 : 16 + random() % 512;
    const std::vector<uint8_t> noise = make_random_image(random(), n);
    for (std::size_t k = 0; k < n; ++k)
      im.bytes.push_back(g == gap::random  ? noise[k]
                         : g == gap::zeros ? 0x00
                                           : 0xFF);
  };
  if (g == gap::none) { // random bytes before the first block only
    const std::vector<uint8_t> noise = make_random_image(seed, 2048);
    im.bytes = noise;
  }
  for (const std::vector<uint8_t> &block : blocks) {
    separate();
    // Taken after the gap and before the block's bytes go in, so it is the block's first byte.
    im.offsets.push_back(im.bytes.size());
    im.bytes.insert(im.bytes.end(), block.begin(), block.end());
  }
  separate();
  return im;
}

// Block `seed` of the images: 16 to 95 tile-like tiles, packed by the
// optimal packer or the greedy one.
std::vector<uint8_t> packed_tiles(compression format, bool greedy,
                                  uint64_t seed) {
  // Seed 1 gives 53 tiles, or 1696 bytes. The smallest block, 16 tiles, unpacks to 512 bytes,
  // exactly the least length main asks for; fewer tiles would drop blocks from the finds.
  const std::vector<uint8_t> tiles =
      pack_testing::tile_like(seed * 77 + 5, 16 + (seed * 37) % 80);
  if (greedy)
    return pack_testing::pack_greedily(format, tiles);
  std::vector<uint8_t> packed;
  std::string error;
  pack_block(format, tiles.data(), tiles.size(), packed, error);
  return packed;
}

} // namespace

// Each image is decoded once into finds, and each rule then chooses from that same list, so
// differences between their scores come from the rules alone.
int main(int argc, char **argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  const std::size_t least = 512;
  // Only the variable's presence is tested, so BLOCKS=0 selects this mode too. It shows how often
  // the packers' own blocks contain the patterns that the rules count as waste.
  if (std::getenv("BLOCKS")) {
    for (const compression format : every_compression)
      for (const bool greedy : {false, true}) {
        // Cleared for each format and packer, or the counts would carry over from the pair before.
        std::fill(std::begin(tally), std::end(tally), 0);
        int content = 0;
        for (uint64_t s = 1; s <= count; ++s) {
          const std::vector<uint8_t> packed = packed_tiles(format, greedy, s);
          // The last argument limits the search to offset 0, so the one find is the whole block.
          const std::vector<find> f = every_find(format, packed, 1, 0);
          content += f.front().content;
        }
        std::printf("%s %s: long %d word %d litrun %d litlit %d fillfill %d "
                    "filllit %d litfill %d content %d\n",
                    compression_name(format), greedy ? "greedy" : "optimal",
                    tally[0], tally[1], tally[2], tally[3], tally[4], tally[5],
                    tally[6], content);
      }
    return 0;
  }
  const std::vector<rule> all = rules();
  std::vector<std::size_t> total_found(all.size()), total_other(all.size());
  std::size_t total_blocks = 0;
  for (const compression format : every_compression)
    for (const bool greedy : {false, true}) {
      // The same blocks go into all four images, so only the filler between them differs.
      std::vector<std::vector<uint8_t>> blocks;
      for (uint64_t s = 1; s <= count; ++s)
        blocks.push_back(packed_tiles(format, greedy, s));
      for (const gap g : {gap::random, gap::zeros, gap::ones, gap::none}) {
        const image im = make_image(blocks, g, 99 + count);
        const std::vector<find> finds = every_find(format, im.bytes, least);
        std::printf("%s %s, %s: %zu bytes, %zu finds\n",
                    compression_name(format), greedy ? "greedy" : "optimal",
                    gap_name(g), im.bytes.size(), finds.size());
        for (std::size_t r = 0; r < all.size(); ++r) {
          std::vector<std::size_t> listed;
          // The rule without a chooser runs the real scan on the image's bytes instead of choosing
          // among the finds.
          if (all[r].choose) {
            listed = listed_by(finds, all[r].choose, all[r].how,
                               all[r].inside_by_waste, all[r].ties);
          } else {
            for (const block_find &f : scan_for_blocks(
                     format, im.bytes.data(), im.bytes.size(), least, 4))
              listed.push_back(f.offset);
          }
          // Only an exact start counts. Whatever else is listed goes to the others, even a find
          // that overlaps a block.
          std::size_t found = 0;
          for (const std::size_t at : im.offsets)
            found += std::binary_search(listed.begin(), listed.end(), at);
          total_found[r] += found;
          total_other[r] += listed.size() - found;
          // The number is an index into the rules, and atoi turns text that is no number into 0,
          // the engine's own rule.
          if (std::getenv("WHY") &&
              r == std::size_t(std::atoi(std::getenv("WHY"))))
            explain(finds, im.offsets, listed);
          std::printf("  %-40s %3zu/%zu at their offset, %4zu others\n",
                      all[r].name, found, im.offsets.size(),
                      listed.size() - found);
        }
        // Counted once per image, outside the loop over rules, because each rule's total is
        // divided by it. The default 40 blocks come to 320 for each format: two packers by four
        // gaps.
        total_blocks += im.offsets.size();
      }
    }
  std::printf("all:\n");
  for (std::size_t r = 0; r < all.size(); ++r)
    std::printf("  %-40s %5.1f %% at their offset, %5zu others\n", all[r].name,
                100.0 * double(total_found[r]) / double(total_blocks),
                total_other[r]);
}
