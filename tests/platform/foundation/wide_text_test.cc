// The one wide-text decoder: what each encoding reads, and where a bad unit stops it or
// what it becomes.

#include "platform/foundation/wide_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(WideTextTest, DecodesEachEncodingAndMeetsABadUnitAsAsked) {
  const struct {
    const char* name;
    WideEncoding encoding;
    std::string bytes;
    std::string stopped;                  // BadUnits::kStop: what decoded before the stop
    std::optional<std::size_t> stoppedAt;  // and where it stopped
    std::string replaced;                 // BadUnits::kReplace: the whole text
  } kCases[] = {
      {"UTF-16LE, a pair and a two-byte character", WideEncoding::kUTF16LE,
       "A\0\xE9\0\x3D\xD8\x00\xDE"s, "A\u00E9\U0001F600", std::nullopt, "A\u00E9\U0001F600"},
      {"UTF-16BE", WideEncoding::kUTF16BE, "\0A\0="s, "A=", std::nullopt, "A="},
      {"UTF-32LE", WideEncoding::kUTF32LE, "A\0\0\0\x00\xF6\x01\0"s, "A\U0001F600", std::nullopt,
       "A\U0001F600"},
      {"UTF-32BE", WideEncoding::kUTF32BE, "\0\0\0A"s, "A", std::nullopt, "A"},
      {"a byte-order mark is a character", WideEncoding::kUTF16LE, "\xFF\xFE" "A\0"s,
       "\uFEFFA", std::nullopt, "\uFEFFA"},
      {"a lone low surrogate", WideEncoding::kUTF16LE, "A\0\x00\xDC" "B\0"s, "A", 2,
       "A\uFFFDB"},
      {"a high surrogate before a letter", WideEncoding::kUTF16BE, "\0A\xD8\x3D\0B"s, "A", 2,
       "A\uFFFDB"},
      {"a high surrogate at the end", WideEncoding::kUTF16LE, "A\0B\0\x3D\xD8"s, "AB", 4,
       "AB\uFFFD"},
      {"a unit cut short", WideEncoding::kUTF16LE, "A\0B"s, "A", 2, "A\uFFFD"},
      {"UTF-32 past U+10FFFF", WideEncoding::kUTF32BE, "\0\0\0A\0\x11\0\0\0\0\0B"s, "A", 4,
       "A\uFFFDB"},
      {"UTF-32 surrogate", WideEncoding::kUTF32LE, "\0\xD8\0\0" "A\0\0\0"s, "", 0,
       "\uFFFDA"},
      {"nothing", WideEncoding::kUTF32LE, "", "", std::nullopt, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const WideText stopped = wideTextToUTF8(c.bytes, c.encoding, BadUnits::kStop);
    EXPECT_EQ(stopped.utf8, c.stopped);
    EXPECT_EQ(stopped.stoppedAt, c.stoppedAt);
    const WideText replaced = wideTextToUTF8(c.bytes, c.encoding, BadUnits::kReplace);
    EXPECT_EQ(replaced.utf8, c.replaced);
    EXPECT_EQ(replaced.stoppedAt, std::nullopt);
  }
}

TEST(WideTextTest, ATextLongerThanOneBufferDecodesWhole) {
  // Past the converter's output buffer, so that a refill in the middle loses nothing.
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 20'000; ++i) {
    bytes += "\xE9\0"s;  // é: two bytes of UTF-8 for each unit
    expected += "\u00E9";
  }
  bytes += "\x00\xDC"s;
  const WideText text = wideTextToUTF8(bytes, WideEncoding::kUTF16LE, BadUnits::kStop);
  EXPECT_EQ(text.utf8, expected);
  EXPECT_EQ(text.stoppedAt, 40'000u);
}

}  // namespace
}  // namespace platform
