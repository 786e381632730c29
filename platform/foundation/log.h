// File: platform/foundation/log.h
//
// The extensions' log: lines on standard output, one write(2) per line with its line feed,
// unbuffered, so that lines from two threads never mix and none is lost when the process
// ends. Text that comes from a payload goes through logSafeText (or logSafeURL for URL
// text) before it becomes part of a line, so that every log call writes exactly one line
// and no secret is shown.
//
// Thread contract: every function here may be called from any thread.

#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `line` and a line feed to standard output in one write(2); retries short writes.
void writeLogLine(std::string_view line);

// Control characters (U+0000 to U+001F, U+007F) escaped as \n, \r, \t, \0 or \u{XX}
// (two upper-case hexadecimal digits), and so the characters that can make one line look
// like two or reorder what it shows: the C1 controls U+0080 to U+009F (\u{85}), U+2028 and
// U+2029 (\u{2028}), and the bidirectional formatting characters U+061C, U+200E, U+200F,
// U+202A to U+202E and U+2066 to U+2069. Every other byte unchanged, malformed UTF-8 too.
[[nodiscard]] std::string logSafeText(std::string_view text);

// The password of `scheme://user:password@host...` replaced by ***, then logSafeText.
// Works on any text, also one that does not parse as a URL.
[[nodiscard]] std::string logSafeURL(std::string_view urlText);

// The password of every `scheme://user:password@host...` in `text` replaced by ***, with
// nothing escaped: for URL text that goes into a structured record rather than a line.
[[nodiscard]] std::string maskURLPasswords(std::string_view text);

}  // namespace platform
