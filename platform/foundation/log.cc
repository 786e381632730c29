#include "platform/foundation/log.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>

namespace platform {

namespace {

// One lock for the sink and for standard output: a line that needs several write(2) calls
// (a short write to a pipe) still reaches the reader whole, before any other thread's line.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by logMutex().
LogSink gSink = nullptr;
void* gSinkContext = nullptr;

// Writes all of `bytes` to `fd`, riding out interrupted and short writes. A non-blocking
// descriptor that is full is waited on rather than dropping the rest of the line. Any other
// failure (a closed pipe, a full disk) loses the line: the log has nowhere to report it.
void writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written >= 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd waiter{fd, POLLOUT, 0};
      if (::poll(&waiter, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;
  }
}

void appendHexEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u{";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
  out += '}';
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
  std::lock_guard<std::mutex> lock(logMutex());
  if (gSink != nullptr) {
    gSink(gSinkContext, line);
    return;
  }
  writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

std::string logSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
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
        appendHexEscape(out, byte);
        break;
    }
  }
  return out;
}

std::string logSafeURL(std::string_view urlText) { return logSafeText(maskPasswords(urlText)); }

std::string maskURLPasswords(std::string_view text) { return maskPasswords(text); }

void setLogSink(LogSink sink, void* context) {
  std::lock_guard<std::mutex> lock(logMutex());
  gSink = sink;
  gSinkContext = sink != nullptr ? context : nullptr;
}

}  // namespace platform
