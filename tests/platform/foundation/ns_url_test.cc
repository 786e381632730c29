/*
 * Checks NSURL in both directions: text split into its parts by URLWithString, and file paths
 * turned into URLs by fileURLWithPath. Tables of cases drive the tests, and a null result is how
 * refused text shows. The parts come back decoded, while absoluteString() holds the escaped text.
 * The path tests feed that text through the parser again, so building and parsing have to agree on
 * which bytes are escaped.
 */
#include "platform/foundation/ns_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {
namespace {

using namespace std::string_view_literals;

TEST(NSURLTest, ParsesEveryURIReference) {
  const struct {
    std::string_view text;
    std::string_view path;
    std::string_view scheme;
    std::string_view host;
    bool isFile;
  } kCases[] = {
      {"https://cdn.example/img/a%20b.jpg", "/img/a b.jpg", "https", "cdn.example", false},
      {"http://example.com", "", "http", "example.com", false},
      {"HTTPS://Example.COM/x", "/x", "https", "Example.COM", false},
      {"https://u:p@cdn.example:8443/%E2%82%AC.png?v=1#top", "/\xe2\x82\xac.png", "https",
       "cdn.example", false},
      {"https://[2001:db8::1]:8443/v.mp4", "/v.mp4", "https", "2001:db8::1", false},
      {"http://127.0.0.1:8080/a.gif", "/a.gif", "http", "127.0.0.1", false},
      {"file:///tmp/a%23b%3F.jpg", "/tmp/a#b?.jpg", "file", "", true},
      {"mailto:someone@example.com", "someone@example.com", "mailto", "", false},
      {"images/pic.jpg", "images/pic.jpg", "", "", false},
      {"//cdn.example/x.jpg", "/x.jpg", "", "cdn.example", false},
      {"/abs/path?q=1", "/abs/path", "", "", false},
      {"?only=query", "", "", "", false},
      {"#fragment", "", "", "", false},
      {"a%2Fb", "a/b", "", "", false},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const auto url = NSURL::URLWithString(kCases[i].text);
    // A null result would be dereferenced below, so this check has to end the test rather than
    // carry on.
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->absoluteString(), kCases[i].text);
    EXPECT_EQ(url->path(), kCases[i].path);
    EXPECT_EQ(url->scheme(), kCases[i].scheme);
    EXPECT_EQ(url->host(), kCases[i].host);
    EXPECT_EQ(url->isFileURL(), kCases[i].isFile);
  }
}

TEST(NSURLTest, RefusesTextThatIsNotAURIReference) {
  const std::string_view kCases[] = {
      "",
      " ",
      "https://cdn.example/a b.jpg",
      " https://cdn.example/a.jpg",
      "https://cdn.example/a.jpg ",
      "http://exa mple.com/",
      "https://cdn.example/a|b.jpg",
      "https://cdn.example/caf\xc3\xa9.jpg",
      "https://cdn.example/\n",
      "https://cdn.example/a\tb",
      "https://cdn.example/\x7f",
      "https://cdn.example/\x01",
      "https://cdn.example/a\0b"sv,
      "https://cdn.example/%zz",
      "https://cdn.example/%4",
      "https://[::1/x",
      "https://cdn.example/{id}",
      "https://cdn.example/\"q\"",
      "https://cdn.example/a\\b",
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    // Refusal is a null pointer. The text is not trimmed or repaired first, so one space at either
    // end is enough to refuse an address that parses without it.
    EXPECT_EQ(NSURL::URLWithString(kCases[i]), nullptr);
  }
}

TEST(NSURLTest, FileURLWithPathGivesThePathBackExactly) {
  const struct {
    std::string_view path;
    std::string_view absoluteString;  // empty: not checked
  } kCases[] = {
      {"/tmp/plain.jpg", "file:///tmp/plain.jpg"},
      {"/tmp/with space.jpg", "file:///tmp/with%20space.jpg"},
      {"/tmp/100%.jpg", "file:///tmp/100%25.jpg"},
      {"/tmp/a#b?c.jpg", "file:///tmp/a%23b%3Fc.jpg"},
      {"/tmp/caf\xc3\xa9/\xe2\x82\xac.jpg", "file:///tmp/caf%C3%A9/%E2%82%AC.jpg"},
      {"/tmp/a|b[c]{d}\\e\"f\"", ""},
      {"/tmp/semi;colon=eq&amp+plus:at@", "file:///tmp/semi;colon=eq&amp+plus:at@"},
      {"/tmp/line\nfeed\x7f", ""},
      {"//double/leading/slash", "file:////double/leading/slash"},
      {"/tmp/trailing/", "file:///tmp/trailing/"},
      {"/", "file:///"},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const auto url = NSURL::fileURLWithPath(kCases[i].path);
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->host(), "");
    EXPECT_EQ(url->path(), kCases[i].path);
    // An empty entry marks names whose exact escaped form is left open; their path must still
    // survive the round trip.
    if (!kCases[i].absoluteString.empty()) {
      EXPECT_EQ(url->absoluteString(), kCases[i].absoluteString);
    }
    // The text is itself a URL that names the same file.
    const auto reparsed = NSURL::URLWithString(url->absoluteString());
    // An unescaped "#" or "?" would show here: "/tmp/a#b?c.jpg" would parse as the path "/tmp/a".
    ASSERT_NE(reparsed, nullptr);
    EXPECT_EQ(reparsed->path(), kCases[i].path);
  }
}

TEST(NSURLTest, FileURLWithPathKeepsANulByteVisible) {
  // The sv suffix carries the literal's length. Without it the view would end at the zero byte and
  // hold just "/tmp/a".
  const auto url = NSURL::fileURLWithPath("/tmp/a\0b.jpg"sv);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->absoluteString(), "file:///tmp/a%00b.jpg");
  EXPECT_EQ(url->path(), "/tmp/a\0b.jpg"sv);
}

TEST(NSURLTest, FileURLWithPathResolvesARelativePathAgainstTheCurrentDirectory) {
  const std::string expected = (std::filesystem::current_path() / "sub dir/x.jpg").string();
  const auto url = NSURL::fileURLWithPath("sub dir/x.jpg");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->path(), expected);
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
  EXPECT_EQ(url->absoluteString().rfind("file:///", 0), 0u);
}

}  // namespace
}  // namespace platform
