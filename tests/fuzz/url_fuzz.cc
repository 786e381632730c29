// Fuzz target: URL from text (NSURL::URLWithString) and what the service makes of a URL:
// absoluteString, path, the log form with the password masked, and the file URL of a path.
//
// Properties: only the empty text and non-references are refused; a parsed URL prints back
// as its own text and that text parses again; the log form of any text is one line, and for
// a URL with a password it shows "***" in the password's place; a file URL made from an
// absolute path gives back exactly that path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/log.h"
#include "platform/foundation/ns_url.h"
#include "tests/fuzz/fuzz_check.h"

using fuzzing::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string logged = platform::logSafeURL(text);
  fuzzCheck(fuzzing::isOneLogLine(logged), "the log form of any text is one line");

  auto url = platform::NSURL::URLWithString(text);
  if (text.empty()) fuzzCheck(url == nullptr, "the empty text is not a URL");
  if (url != nullptr) {
    fuzzCheck(url->absoluteString() == text, "a URL prints back as its text");
    fuzzCheck(platform::NSURL::URLWithString(url->absoluteString()) != nullptr,
              "a URL's text parses again");
    (void)url->path();
    (void)url->host();
    (void)url->isFileURL();
    const auto& parsed = url->url();
    if (parsed.has_scheme() && parsed.has_authority() && parsed.has_password() &&
        !parsed.encoded_password().empty()) {
      // The scheme ends at the first ':', so the first "://" is this authority's.
      const std::string masked =
          std::string(parsed.scheme()) + "://" + std::string(parsed.encoded_user()) + ":***@";
      fuzzCheck(logged.starts_with(masked), "the password is masked in the log form");
    }
  }

  // Every byte but NUL can stand in a file name; a path is absolute here so that the
  // current directory does not take part.
  if (text.find('\0') == std::string_view::npos) {
    const std::string path = "/" + std::string(text);
    auto file = platform::NSURL::fileURLWithPath(path);
    fuzzCheck(file != nullptr, "every path has a file URL");
    fuzzCheck(file->isFileURL(), "a file URL has the file scheme");
    fuzzCheck(file->path() == path, "a file URL's path is the path it was made from");
    fuzzCheck(platform::NSURL::URLWithString(file->absoluteString()) != nullptr,
              "a file URL's text parses as a URL");
  }
  return 0;
}
