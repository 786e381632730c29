// File: platform/foundation/ns_url.h
//
// NSURL: an RFC 3986 URI reference, parsed once and immutable afterwards.
//
// "URL from text" is URLWithString: every URI reference parses, relative ones included,
// except the empty text; text with spaces, `|`, non-ASCII or control characters does not,
// as on the device. File URLs come from fileURLWithPath.
//
// Example:
//   auto url = NSURL::URLWithString("https://cdn.example/a%20b.jpg");
//   url->path();            // "/a b.jpg"
//   url->absoluteString();  // "https://cdn.example/a%20b.jpg"
//
// Thread contract: immutable, so safe to share between threads.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "platform/foundation/ns_object.h"

namespace platform {

class NSURL final : public NSObject {
 public:
  explicit NSURL(boost::urls::url url);

  // Null when the text is empty or not a URI reference.
  [[nodiscard]] static std::shared_ptr<NSURL> URLWithString(std::string_view text);
  // A `file://` URL naming the path; a relative path is taken relative to the current
  // directory. Characters that a URL cannot hold are percent-encoded.
  [[nodiscard]] static std::shared_ptr<NSURL> fileURLWithPath(std::string_view path);

  // The URL's text, as it was parsed or built.
  std::string absoluteString() const;
  // The path with percent-escapes decoded: the plain file-system path for a file URL.
  std::string path() const;
  // Lower-case scheme, or empty for a relative reference.
  std::string scheme() const;
  // Host without brackets or escapes, or empty.
  std::string host() const;
  bool isFileURL() const;

  const boost::urls::url& url() const { return url_; }

 private:
  const boost::urls::url url_;
};

}  // namespace platform
