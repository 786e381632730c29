#include "platform/foundation/log.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>

#include "platform/foundation/process_context.h"
#include "platform/foundation/write_all.h"

namespace platform {

namespace {

// One lock for the sink and for standard output: a line that needs several write(2) calls
// (a short write to a pipe) still reaches the reader whole, before any other thread's line.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

// \u{XX}: upper-case hexadecimal, at least two digits.
void appendCodePointEscape(std::string& out, char32_t codePoint) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHex[codePoint & 0x0F];
    codePoint >>= 4;
  } while (codePoint != 0);
  if (count < 2) digits[count++] = '0';
  out += "\\u{";
  while (count > 0) out += digits[--count];
  out += '}';
}

// The code point of a well-formed UTF-8 sequence of two or three bytes.
char32_t decodeUTF8(std::string_view sequence) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 2) return (char32_t{at(0)} & 0x1F) << 6 | (char32_t{at(1)} & 0x3F);
  return (char32_t{at(0)} & 0x0F) << 12 | (char32_t{at(1)} & 0x3F) << 6 |
         (char32_t{at(2)} & 0x3F);
}

// Whether a character can make one line look like two or reorder what it shows: the C1
// controls, the line and paragraph separators, the bidirectional formatting characters.
bool isLineBreakingCharacter(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at the start of `text` when it encodes such
// a character (all of them take two or three bytes), or 0.
std::size_t lineBreakingCharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  // An overlong three-byte form is not the character it seems to encode.
  if (lead == 0xE0 && static_cast<unsigned char>(text[1]) < 0xA0) return 0;
  return isLineBreakingCharacter(decodeUTF8(text.substr(0, length))) ? length : 0;
}

// The scheme's "://" starts an authority; its userinfo ends at the last '@' before the first
// '/', '?' or '#'. Masks the password of every such authority in `text`, so that a URL nested
// in another one's query (a redirect target) is masked too.
std::string maskPasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t search = 0;
  while (true) {
    const std::size_t marker = text.find("://", search);
    if (marker == std::string_view::npos) break;
    const std::size_t authorityBegin = marker + 3;
    std::size_t authorityEnd = text.find_first_of("/?#", authorityBegin);
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    const std::string_view authority = text.substr(authorityBegin, authorityEnd - authorityBegin);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::size_t colon = authority.substr(0, at).find(':');
      // An empty password ("user:@host") hides nothing, so it is left as written.
      if (colon != std::string_view::npos && colon + 1 < at) {
        const std::size_t passwordBegin = authorityBegin + colon + 1;
        out.append(text.substr(copied, passwordBegin - copied));
        out += "***";
        copied = authorityBegin + at;
      }
    }
    search = authorityEnd;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

void writeLogLine(std::string_view line) {
  // The line and its line feed leave in one buffer: two writes could let another thread's
  // line in between them.
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes += '\n';
  ProcessContext& environment = ProcessContext::current();
  std::lock_guard<std::mutex> lock(logMutex());
  if (const ProcessContext::LogSink& sink = environment.logSink()) {
    sink(line);
    return;
  }
  // A failure (a closed pipe, a full disk) loses the line: the log has nowhere to report it.
  (void)writeAll(STDOUT_FILENO, bytes);
}

std::string logSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      // A character that can end a line or reorder one is escaped whole; every other
      // byte, malformed UTF-8 included, goes through as it came.
      const std::size_t length = lineBreakingCharacterLength(text.substr(i));
      if (length > 0) {
        appendCodePointEscape(out, decodeUTF8(text.substr(i, length)));
        i += length;
      } else {
        out += text[i++];
      }
      continue;
    }
    ++i;
    if (byte >= 0x20 && byte != 0x7F) {
      out += static_cast<char>(byte);
      continue;
    }
    switch (byte) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        appendCodePointEscape(out, byte);
        break;
    }
  }
  return out;
}

std::string logSafeURL(std::string_view urlText) { return logSafeText(maskPasswords(urlText)); }

std::string maskURLPasswords(std::string_view text) { return maskPasswords(text); }

// Here rather than with the other slots: the sink is guarded by the log's own lock, so
// that a line never goes half to the old sink and half to the new.
void ProcessContext::setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(logMutex());
  logSink_ = std::move(sink);
}

}  // namespace platform
