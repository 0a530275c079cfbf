#include "files/printable.h"

#include <cstddef>
#include <cstdint>

namespace tilepeek {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (of `left` bytes),
// or 0: no overlong forms, surrogates or code points past U+10FFFF.
std::size_t utf8_length(const unsigned char *p, std::size_t left,
                        uint32_t &code) {
  const unsigned char c = p[0];
  std::size_t n = 0;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    code = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    code = c & 0x07u;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
  if (left < n)
    return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    code = code << 6 | (p[i] & 0x3Fu);
  }
  // Indexed by n: E0 80 80 decodes to 0, below least[3], so it is refused as overlong.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return n;
}

// The bidirectional controls: embeddings and overrides (U+202A..U+202E),
// isolates (U+2066..U+2069) and marks (U+200E, U+200F, U+061C). Each can
// reorder what follows it on the line: "abc<U+202E>gpj.smc" shows as
// "abccms.jpg".
bool is_bidi_control(uint32_t code) {
  return (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
         code == 0x200F || code == 0x061C;
}

} // namespace

std::string printable(const std::string &text) {
  std::string shown;
  shown.reserve(text.size());
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    if (p[at] < 0x80) {
      shown += p[at] < 0x20 || p[at] == 0x7F ? '?' : static_cast<char>(p[at]);
      ++at;
      continue;
    }
    uint32_t code = 0;
    const std::size_t n = utf8_length(p + at, text.size() - at, code);
    if (n == 0 || (code >= 0x80 && code <= 0x9F) || is_bidi_control(code)) {
      shown += '?';
      at += n == 0 ? 1 : n;
    } else {
      shown.append(text, at, n);
      at += n;
    }
  }
  return shown;
}

std::string excerpt(std::string_view text) {
  constexpr std::size_t most = 32;
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < most; ++count)
    do
      ++at;
    while (at < text.size() &&
           (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
  if (at >= text.size())
    return std::string(text);
  return std::string(text.substr(0, at)) + "\u2026";
}

} // namespace tilepeek
