// File: tests/platform/host/localizable_strings_test.cc

#include "platform/host/shared/localizable_strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/shared/extension_bundle.h"
#include "platform/testing/binary_plist.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

// `utf8` (ASCII and two-byte characters only) as UTF-16 with its byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    // Each unit is split into two bytes and written in the chosen order: U+00E9 becomes 00 E9 in
    // big-endian and E9 00 in little-endian.
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// Serves both the XML row and, through binaryPropertyList, the binary one, so the two must give
// the same entries. The reference &#233; is decoded to the UTF-8 bytes C3 A9.
const char kXMLPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>GREETING</key><string>Hello %@</string>
  <key>CAFE</key><string>Caf&#233;</string>
</dict>
</plist>
)";

TEST(LocalizableStringsTest, ReadsEveryFormXcodeWrites) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // In the escapes row \U takes four hexadecimal digits and names a UTF-16 unit, so \UD83D\UDE00
  // is one surrogate pair: 3D shifted by ten bits is F400, plus 200, plus 10000 gives U+1F600.
  // \101 is octal for 65, the letter A. An empty file, or one with just a comment, is an empty
  // table and not an error.
  const struct {
    const char* label;
    std::string bytes;
    Entries expected;
  } kCases[] = {
      {"one entry", R"("GREETING" = "Hello %@";)", {{"GREETING", "Hello %@"}}},
      {"comments and spacing",
       "/* The greeting. */\n\"A\"\t=  \"1\" ;\n// a line comment\n\"B\"=\"2\";/**/\n",
       {{"A", "1"}, {"B", "2"}}},
      {"escapes",
       R"("E" = "line\nnext\ttab \"q\" back\\slash \U00E9 \u263A \UD83D\UDE00 \101\'";)",
       {{"E", "line\nnext\ttab \"q\" back\\slash \u00E9 \u263A \U0001F600 A'"}}},
      {"bare words", "KEY = value_1.2;", {{"KEY", "value_1.2"}}},
      {"a key alone is its own value", R"("HELLO";)", {{"HELLO", "HELLO"}}},
      {"the later of two equal keys", R"("K" = "first"; "K" = "second";)", {{"K", "second"}}},
      {"UTF-8 with its mark and raw characters", "\xEF\xBB\xBF\"CAFE\" = \"Caf\xC3\xA9\";",
       {{"CAFE", "Caf\xC3\xA9"}}},
      {"a value over several lines", "\"M\" = \"one\ntwo\";", {{"M", "one\ntwo"}}},
      {"nothing but a comment", "/* empty */\n", {}},
      {"an empty file", "", {}},
      {"UTF-16, little-endian", utf16(u"\"CAFE\" = \"Caf\u00E9\";", false),
       {{"CAFE", "Caf\xC3\xA9"}}},
      {"UTF-16, big-endian", utf16(u"\"A\" = \"1\";", true), {{"A", "1"}}},
      {"an XML property list", kXMLPlist, {{"CAFE", "Caf\xC3\xA9"}, {"GREETING", "Hello %@"}}},
      {"a binary property list", testing::binaryPropertyList(kXMLPlist),
       {{"CAFE", "Caf\xC3\xA9"}, {"GREETING", "Hello %@"}}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    std::shared_ptr<NSError> error;
    const auto table = parseStringsFile(test.bytes, "Localizable.strings", &error);
    ASSERT_TRUE(table.has_value()) << error->localizedDescription();
    // The table is walked in key order, so the expected lists are sorted: the property list names
    // GREETING before CAFE, yet CAFE comes first here.
    EXPECT_EQ(Entries(table->begin(), table->end()), test.expected);
  }
}

// The property-list rows test two separate bounds, on depth and on the number of elements. Forty
// levels that each refer twice to the next stay within the depth bound yet unfold to 2^40 nodes,
// so only the count can stop that file.
TEST(LocalizableStringsTest, ABrokenFileSaysWhatIsWrongAndWhere) {
  // Positions count from 1. In the first row the ';' is missed only when the next key turns up,
  // hence 2:1; nine characters that end too early give column 10. An unclosed string or comment is
  // reported where it opens. In the row with two-byte characters the third string starts at column
  // 12, though it is the 14th byte, because each character counts once.
  const struct {
    const char* label;
    // A std::string keeps its own length, which the UTF-16 rows need: they contain zero bytes that
    // would end a C string early.
    std::string bytes;
    const char* message;
  } kCases[] = {
      {"a missing semicolon", "\"A\" = \"B\"\n\"C\" = \"D\";",
       "en.lproj/Localizable.strings:2:1: is not valid strings-file text (expected ';' after the "
       "entry of \"A\")"},
      {"the end before the semicolon", "\"A\" = \"B\"", ":1:10: is not valid strings-file text (the entry of \"A\" has no closing ';')"},
      {"an unclosed string", "\"A\" = \"B;\n\n", ":1:7: is not valid strings-file text (a string that opens here has no closing"},
      {"an unclosed comment", "\"A\" = \"B\";\n  /* never ends", ":2:3: is not valid strings-file text (a comment that opens here does not end)"},
      {"no value after the sign", "\"A\" = ;", ":1:7: is not valid strings-file text (expected a string, found ';')"},
      {"the end after the sign", "\"A\" =", ":1:6: is not valid strings-file text (the file ends where a string was expected)"},
      {"a column counted in characters", "\"\xC3\xA9\xC3\xA9\" = \"B\" \"C\";", ":1:12: is not valid strings-file text (expected ';'"},
      {"a short \\U escape", R"("A" = "\U00Z9";)", "a \\U escape needs four hexadecimal digits"},
      {"an unpaired surrogate escape", R"("A" = "\UD83D";)", "unpaired surrogate"},
      {"UTF-16 cut in a unit", std::string("\xFF\xFE\x41\x00\x42", 5), "odd number of bytes"},
      {"UTF-16 with a lone surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), "unpaired surrogate"},
      {"a property list that is no dictionary",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>A</string></array></plist>",
       ": expected a dictionary at the top"},
      {"a value that is not a string",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>N</key><integer>1</integer></dict></plist>",
       ": \"N\": expected a string"},
      {"a broken binary property list", "bplist00\x01\x02", ": is not valid XML or binary property-list data"},
      // libplist refuses without a place; libxml2 gives it.
      {"a property list that is not XML",
       "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>A</key><string>B</strng></dict></plist>",
       "Localizable.strings:2:57: is not valid XML (Opening and ending tag mismatch: string line 2 "
       "and strng)"},
      // The shape is bounded before libplist reads it; one level less is read (and then
      // refused for its value, which is no string).
      {"arrays nested 64 levels in the dictionary", testing::nestedXMLArrays(64),
       "Localizable.strings:3: expected a property list nested at most 64 levels deep"},
      {"arrays nested 63 levels in the dictionary", testing::nestedXMLArrays(63),
       ": \"a\": expected a string"},
      {"arrays nested 50,000 deep (binary)", testing::nestedBinaryArrays(50'000, 1),
       "Localizable.strings: expected a property list nested at most 64 levels deep"},
      {"arrays nested 50,000 deep (UTF-16 XML)",
       [] {
         const std::string xml = testing::nestedXMLArrays(50'000);
         std::string out = "\xFF\xFE";
         for (char c : xml) out += std::string{c, '\0'};
         return out;
       }(),
       "Localizable.strings:3: expected a property list nested at most 64 levels deep"},
      {"2^40 shared nodes (binary)", testing::nestedBinaryArrays(40, 2),
       "Localizable.strings: expected a property list of at most 250000 elements"},
      {"250,001 elements (XML)",
       "<plist><dict><key>a</key><array>" + [] {
         // 250,000 items inside their containers go past the bound on elements while the nesting
         // stays shallow.
         std::string items;
         for (int i = 0; i < 250'000; ++i) items += "<true/>";
         return items;
       }() + "</array></dict></plist>",
       "Localizable.strings:1: expected a property list of at most 250000 elements"},
      {"a cycle of references (binary)",
       [] {
         // The innermost array's reference turned back to the outermost one.
         std::string bytes = testing::nestedBinaryArrays(3, 1);
         // A binary property list ends with a 32-byte trailer, and the offset table before it has
         // six entries of four bytes here. Entry 4 belongs to the innermost array.
         const std::size_t table = bytes.size() - 32 - 6 * 4;
         // Entries are big-endian, so bytes 2 and 3 are the low half of the offset, which is
         // enough for a file this small.
         const std::size_t lastArray =
             std::size_t{static_cast<unsigned char>(bytes[table + 4 * 4 + 2])} << 8 |
             std::size_t{static_cast<unsigned char>(bytes[table + 4 * 4 + 3])};
         // Past the array's one-byte marker comes its reference, whose lowest byte is at +4.
         // Setting it to 2, the outermost array, makes the nesting endless, so the depth bound
         // must stop the reader.
         bytes[lastArray + 4] = 2;
         return bytes;
       }(),
       "Localizable.strings: expected a property list nested at most 64 levels deep"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(parseStringsFile(test.bytes, "en.lproj/Localizable.strings", &error).has_value());
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
  }
}

TEST(LocalizableStringsTest, FormatsTakeOnlyTheArgumentsThereAre) {
  // Positions count from 1, so %0$@ is no placeholder and stays as text, while %3$@ with one
  // argument is a placeholder with nothing to show. The very long position must also count as out
  // of range and not wrap round to a real one. Inserted arguments are not scanned again, so
  // placeholders inside them come out unchanged.
  const struct {
    const char* format;
    std::vector<std::string> arguments;
    const char* expected;
  } kCases[] = {
      {"%@ and %@", {"a", "b"}, "a and b"},
      {"%2$@ then %1$@", {"a", "b"}, "b then a"},
      {"%1$@ and %1$@ again", {"a"}, "a and a again"},
      {"100%% sure", {}, "100% sure"},
      {"%@ %@ %@", {"a"}, "a  "},
      {"%3$@|", {"a"}, "|"},
      {"%99999999999999999999999$@|", {"a"}, "|"},
      {"%0$@", {"a"}, "%0$@"},
      {"%d items, %s", {"a"}, "%d items, %s"},
      {"trailing %", {}, "trailing %"},
      {"%@", {"%@ %1$@ %%"}, "%@ %1$@ %%"},
      {"extra arguments", {"a", "b"}, "extra arguments"},
      {"", {"a"}, ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.format);
    EXPECT_EQ(formatLocalizedString(test.format, test.arguments), test.expected);
  }
}

// One argument repeated by its position cannot make a text past what the device shows:
// the text is cut at the bound, at a character's start, and says it was.
TEST(LocalizableStringsTest, AnExpandedTextIsCutAtTheBound) {
  // The format below is 5000 copies of a four-byte placeholder, which would grow to 5000 * 3900 =
  // 19.5 million bytes without the bound.
  const std::string argument(3900, 'x');
  std::string manyTimes;
  for (int i = 0; i < 5000; ++i) manyTimes += "%1$@";
  // The first byte of the é would be the last to fit, so the whole character is dropped and the
  // text ends one byte short of the bound. The z after it must not fill the gap.
  const std::string accented = std::string(kMaximumLocalizedTextBytes - 1, 'a') + "\xC3\xA9z";
  const struct {
    const char* label;
    std::string format;
    std::vector<std::string> arguments;
    std::size_t size;
    bool cut;
  } kCases[] = {
      {"20 KB of %1$@ with a 3.9 KB argument", manyTimes, {argument}, kMaximumLocalizedTextBytes,
       true},
      {"%@ repeated past the bound", std::string(20000, '.') + "%@", {"a"},
       kMaximumLocalizedTextBytes, true},
      {"exactly the bound", std::string(kMaximumLocalizedTextBytes - 1, '.') + "%@", {"a"},
       kMaximumLocalizedTextBytes, false},
      {"a two-byte character across the bound", accented, {}, kMaximumLocalizedTextBytes - 1,
       true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    // A text that exactly fills the bound loses nothing and must leave this false.
    bool cut = false;
    const std::string text = formatLocalizedString(test.format, test.arguments, &cut);
    EXPECT_EQ(text.size(), test.size);
    EXPECT_EQ(cut, test.cut);
  }
}

TEST(LocalizableStringsTest, TheDevelopmentRegionComesBeforeBase) {
  testing::TempDir dir;
  // Both tables have BOTH, so its text shows which comes first, while EN_ONLY and BASE_ONLY show
  // that the lookup goes on key by key. One table is text and the other binary, so the format is
  // settled for each file.
  dir.writeFile("Bundle.appex/en.lproj/Localizable.strings",
                R"("BOTH" = "from en"; "EN_ONLY" = "en %@";)");
  dir.writeFile("Bundle.appex/Base.lproj/Localizable.strings",
                testing::binaryPropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>BOTH</key><string>from Base</string>
<key>BASE_ONLY</key><string>base</string></dict></plist>)"));
  NSExtensionBundle bundle;
  bundle.bundleDirectory = dir.path() / "Bundle.appex";
  bundle.developmentRegion = "en";
  const NSLocalizableStrings strings = readLocalizableStrings(bundle);
  EXPECT_EQ(strings.stringForKey("BOTH"), "from en");
  EXPECT_EQ(strings.stringForKey("BASE_ONLY"), "base");
  EXPECT_EQ(strings.stringForKey("NEITHER"), std::nullopt);
  const std::vector<std::string> arguments{"x"};
  EXPECT_EQ(strings.localizedText("EN_ONLY", arguments), "en x");
  // A key in neither table is used as its own format, so its %@ still takes the argument.
  EXPECT_EQ(strings.localizedText("NEITHER %@", arguments), "NEITHER x");

  // Another region, or one that is no folder name, leaves Base alone.
  for (const char* region : {"fr", "", "../Base", "."}) {
    SCOPED_TRACE(region);
    bundle.developmentRegion = region;
    EXPECT_EQ(readLocalizableStrings(bundle).stringForKey("BOTH"), "from Base");
  }
}

TEST(LocalizableStringsTest, ABrokenTableIsSkippedForTheNext) {
  testing::TempDir dir;
  // The text has 18 characters and no semicolon, so the error is at column 19. The broken file
  // loses its own entries but not those of Base.
  dir.writeFile("Bundle.appex/en.lproj/Localizable.strings", R"("BOTH" = "from en")");
  dir.writeFile("Bundle.appex/Base.lproj/Localizable.strings", R"("BOTH" = "from Base";)");
  NSExtensionBundle bundle;
  bundle.bundleDirectory = dir.path() / "Bundle.appex";
  bundle.developmentRegion = "en";
  ::testing::internal::CaptureStderr();
  const NSLocalizableStrings strings = readLocalizableStrings(bundle);
  // This ends the capture, which must surround the read because the warning goes to standard error
  // while the tables load.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(strings.stringForKey("BOTH"), "from Base");
  EXPECT_THAT(err, HasSubstr("en.lproj/Localizable.strings:1:19: is not valid strings-file text"));
  EXPECT_THAT(err, HasSubstr("its localisation keys are shown as they are"));
}

}  // namespace
}  // namespace platform
