#include "platform/foundation/ns_url.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/foundation/ascii_case.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/user_info_host.h"

namespace platform {

namespace {

// A path byte that a file URL carries as itself: RFC 3986's pchar without escapes, plus the
// segment separator. Everything else ('%', '?', '#', spaces, control and non-ASCII bytes)
// is percent-encoded, so the URL's path() decodes back to exactly the bytes given.
bool isPlainPathByte(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
      (byte >= '0' && byte <= '9')) {
    return true;
  }
  // unreserved marks, sub-delims, ':', '@', and '/' between segments
  constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/";
  return kMarks.find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string encodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (isPlainPathByte(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

NSURL::NSURL(boost::urls::url url) : url_(std::move(url)) {}

std::shared_ptr<NSURL> NSURL::URLWithString(std::string_view text) {
  std::shared_ptr<NSURL> url;
  if (!text.empty()) {
    // The non-throwing parser: text that is not a URI reference is an ordinary outcome here.
    auto parsed = boost::urls::parse_uri_reference(text);
    if (parsed) url = std::make_shared<NSURL>(boost::urls::url(*parsed));
  }
  ProcessContext& context = ProcessContext::current();
  if (context.observesUserInfoReads()) {
    // The host tells a parse of a payload string from the others by the text's address.
    UserInfoReadRecord record;
    record.asked = UserInfoAsk::kURL;
    record.found = UserInfoValueKind::kString;
    record.answered = url != nullptr;
    record.text = text;
    context.reportUserInfoRead(record);
  }
  return url;
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(std::string_view path) {
  std::string absolute;
  if (!path.empty() && path.front() == '/') {
    absolute = path;
  } else {
    std::error_code ignored;
    absolute = std::filesystem::current_path(ignored).string();
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
    absolute += path;
  }
  // An empty authority keeps a path that starts with "//" from being read as a host.
  const std::string text = "file://" + encodePath(absolute);
  // The parsed view points into `text`; the url made from it owns a copy.
  auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed) return nullptr;  // cannot happen: every byte above is encoded or a pchar
  return std::make_shared<NSURL>(boost::urls::url(*parsed));
}

std::string NSURL::absoluteString() const { return std::string(url_.buffer()); }

std::string NSURL::path() const { return url_.path(); }

std::string NSURL::scheme() const { return asciiLowerCase(url_.scheme()); }

std::string NSURL::host() const { return url_.host_address(); }

bool NSURL::isFileURL() const { return scheme() == "file"; }

}  // namespace platform
