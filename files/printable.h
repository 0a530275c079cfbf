// Text made safe to print on one line: names and messages that may hold
// any bytes a file name or a file can. No graphics, no files.
#pragma once

#include <string>
#include <string_view>

namespace tilepeek {

// `text` kept to one line, whatever a file's name or content holds: C0
// and C1 control characters (a newline, an escape, U+009B, the terminal's
// one-byte escape), DEL, the bidirectional controls that reorder the
// rest of the line (U+202A..U+202E, U+2066..U+2069, U+200E, U+200F,
// U+061C), and each byte that is not part of well-formed UTF-8 are shown
// as '?', as ls -q shows them. Every message, report line
// and window title that shows a name goes through it. Cannot fail.
std::string printable(const std::string &text);

// File content quoted in a message: at most 32 characters (a UTF-8
// sequence counts as one and is kept whole), then "…", so that one long
// line or value cannot make a long message. Cannot fail.
std::string excerpt(std::string_view text);

} // namespace tilepeek
