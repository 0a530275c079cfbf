// Suffix arrays by prefix doubling with counting sorts (O(n log n)), the
// longest common prefix of neighbours (Kasai), and a sparse table over it.
#include <algorithm>
#include <numeric>
#include <set>

#include "pack/matches.h"

namespace tilepeek::pack_detail {

namespace {

// The suffix array of `text`, whose symbols are below `alphabet`.
std::vector<int> suffix_array(const std::vector<int> &text, int alphabet) {
  const int n = static_cast<int>(text.size());
  // Ranks start as the raw symbols, since the sort needs only their order and equality, not dense
  // numbering.
  std::vector<int> sa(static_cast<std::size_t>(n)), rank(text),
      other(static_cast<std::size_t>(n));
  // Sized for whichever is larger, the first pass's symbols or the later ranks, which stay below
  // n.
  std::vector<int> count(static_cast<std::size_t>(std::max(alphabet, n) + 1));
  const auto at = [](std::vector<int> &v, int i) -> int & {
    return v[static_cast<std::size_t>(i)];
  };
  for (int i = 0; i < n; ++i)
    ++at(count, at(rank, i));
  std::partial_sum(count.begin(), count.end(), count.begin());
  for (int i = n - 1; i >= 0; --i)
    at(sa, --at(count, at(rank, i))) = i;
  int classes = alphabet;
  // On entry `sa` is ordered by the first k symbols and equal ranks mean equal k-symbol prefixes;
  // each pass doubles k.
  for (int k = 1; k < n; k <<= 1) {
    int p = 0;
    for (int i = n - k; i < n; ++i)
      at(other, p++) = i; // no second half: first in order
    // Walking `sa` in order lists the suffixes by their second half, so only the first half
    // remains to be sorted.
    for (int r = 0; r < n; ++r)
      if (at(sa, r) >= k)
        at(other, p++) = at(sa, r) - k;
    std::fill(count.begin(), count.begin() + classes + 1, 0);
    for (int i = 0; i < n; ++i)
      ++at(count, at(rank, i));
    std::partial_sum(count.begin(), count.begin() + classes + 1, count.begin());
    // Going backwards keeps the sort stable, so suffixes with equal first halves stay in
    // second-half order.
    for (int r = n - 1; r >= 0; --r)
      at(sa, --at(count, at(rank, at(other, r)))) = at(other, r);
    const auto second = [&](int i) { return i + k < n ? at(rank, i + k) : -1; };
    // `other` is reused for the new ranks; the old ones must survive in `rank` until the swap
    // because `second` still reads them.
    at(other, at(sa, 0)) = 0;
    for (int r = 1; r < n; ++r) {
      const int a = at(sa, r - 1), b = at(sa, r);
      at(other, b) =
          at(other, a) + (at(rank, a) != at(rank, b) || second(a) != second(b));
    }
    rank.swap(other);
    classes = at(rank, at(sa, n - 1)) + 1;
    // Once every rank is distinct, longer prefixes cannot change the order.
    if (classes == n)
      break;
  }
  return sa;
}

} // namespace

// `source` must hold at least as many bytes as `input`, and `cap` must fit in 16 bits.
void longest_copies(const std::vector<uint8_t> &input,
                    const std::vector<uint8_t> &source, bool downwards,
                    std::size_t cap, std::vector<uint16_t> &length,
                    std::vector<uint32_t> &from) {
  const std::size_t n = input.size();
  length.assign(n, 0);
  from.assign(n, 0);
  if (n < 2)
    return;
  // The input, a separator, the source (reversed when read downwards),
  // an end: a common prefix never runs past either part's end.
  std::vector<int> text(2 * n + 2);
  for (std::size_t i = 0; i < n; ++i) {
    text[i] = input[i];
    text[n + 1 + i] = downwards ? source[n - 1 - i] : source[i];
  }
  // Both marks lie above every byte value and occur once each, so no match can include one.
  text[n] = 256;
  text[2 * n + 1] = 257;
  const std::vector<int> sa = suffix_array(text, 258);
  const std::size_t m = text.size();
  std::vector<int> rank(m);
  for (std::size_t r = 0; r < m; ++r)
    rank[static_cast<std::size_t>(sa[r])] = static_cast<int>(r);
  // lcp[r]: common prefix of the suffixes at ranks r - 1 and r, capped.
  std::vector<std::vector<uint16_t>> table(1, std::vector<uint16_t>(m, 0));
  // Going in text order, the prefix shrinks by at most one per step, so `h` carries over and the
  // total work stays linear.
  for (std::size_t i = 0, h = 0; i < m; ++i) {
    const std::size_t r = static_cast<std::size_t>(rank[i]);
    if (r == 0) {
      h = 0;
      continue;
    }
    const std::size_t j = static_cast<std::size_t>(sa[r - 1]);
    while (i + h < m && j + h < m && text[i + h] == text[j + h])
      ++h;
    table[0][r] = static_cast<uint16_t>(std::min(h, cap));
    if (h > 0)
      --h;
  }
  // Level l holds at r the minimum of lcp[r] to lcp[r + 2^l - 1], built from two halves of w
  // entries.
  for (std::size_t w = 1; 2 * w <= m; w *= 2) {
    const std::vector<uint16_t> &last = table.back();
    std::vector<uint16_t> next(m - 2 * w + 1);
    for (std::size_t r = 0; r < next.size(); ++r)
      next[r] = std::min(last[r], last[r + w]);
    table.push_back(std::move(next));
  }
  // The common prefix of the suffixes at ranks a < b.
  const auto common = [&](std::size_t a, std::size_t b) -> std::size_t {
    // Two overlapping blocks cover the range: for a = 3, b = 8 the span is 5 and the level 2, so
    // entries 4 and 5 cover 4..7 and 5..8.
    const std::size_t lo = a + 1, span = b - a;
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= span)
      ++level;
    return std::min(table[level][lo],
                    table[level][b + 1 - (std::size_t{1} << level)]);
  };
  std::set<std::size_t> passed; // ranks of the sources before i
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t s = i - 1;
    // Source i - 1 joins before position i is looked up, so every candidate starts earlier.
    // Downwards, s sits at n - 1 - s of the reversed part: with n = 10, s = 3 is at 6.
    passed.insert(
        static_cast<std::size_t>(rank[n + 1 + (downwards ? n - 1 - s : s)]));
    const std::size_t r = static_cast<std::size_t>(rank[i]);
    // A common prefix only shrinks with distance in rank, so the nearest source on each side is
    // enough.
    const auto after = passed.lower_bound(r);
    std::size_t best = 0, best_rank = 0;
    if (after != passed.end()) {
      best = common(r, *after);
      best_rank = *after;
    }
    if (after != passed.begin()) {
      const std::size_t before = *std::prev(after);
      const std::size_t c = common(before, r);
      if (c > best) {
        best = c;
        best_rank = before;
      }
    }
    if (best == 0)
      continue;
    // Turns the rank back into an index within the source part, which a downward copy then mirrors
    // to the original position.
    const std::size_t at = static_cast<std::size_t>(sa[best_rank]) - (n + 1);
    length[i] = static_cast<uint16_t>(best);
    from[i] = static_cast<uint32_t>(downwards ? n - 1 - at : at);
  }
}

void longest_near_copies(const std::vector<uint8_t> &input, uint8_t flip,
                         std::size_t cap, std::vector<uint16_t> &length,
                         std::vector<uint8_t> &back) {
  const std::size_t n = input.size();
  length.assign(n, 0);
  back.assign(n, 0);
  for (std::size_t d = 1; d <= 255 && d < n; ++d) {
    std::size_t run = 0; // matching bytes from i on, d back
    // Runs from the end so each run extends the one at i + 1: for 5 5 5 5 and d = 1, positions 3,
    // 2, 1 get 1, 2, 3.
    for (std::size_t i = n; i-- > d;) {
      run = input[i] == (input[i - d] ^ flip) ? run + 1 : 0;
      const std::size_t got = std::min(run, cap);
      // Strictly greater, so the smallest distance wins a tie.
      if (got > length[i]) {
        length[i] = static_cast<uint16_t>(got);
        back[i] = static_cast<uint8_t>(d);
      }
    }
  }
}

} // namespace tilepeek::pack_detail
