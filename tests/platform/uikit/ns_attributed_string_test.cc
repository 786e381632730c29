/*
 * Checks that attributed text keeps its bytes and a list of attribute runs in step. The tests
 * build strings by appending, then read the runs back through expectRuns, by index or by
 * enumeration. Two rules underlie the expectations: runs cover the text from byte 0 without gaps,
 * and neighbouring runs never have equal attributes. Those rules rest on dictionaries comparing by
 * value, so the helpers itemStyle and markStyle make new objects at each call.
 */
#include "platform/uikit/ns_attributed_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

// Attribute dictionaries made from scratch each time, so that equality has to compare
// values and cannot lean on shared objects.
NSAttributeDictionary itemStyle() {
  // Equal minimum and maximum pin the line height at 27. Since the paragraph style is a new object
  // each time, two results are equal only if its contents are compared.
  auto paragraph = std::make_shared<NSMutableParagraphStyle>();
  paragraph->setMinimumLineHeight(27.0);
  paragraph->setMaximumLineHeight(27.0);
  return {.font = UIFont::fontWithName("AppleSDGothicNeo-Regular", 16.0),
          .paragraphStyle = paragraph};
}

// Differs from itemStyle in its font and colour and leaves the paragraph style unset, so the two
// never merge into one run.
NSAttributeDictionary markStyle() {
  return {.font = UIFont::systemFontOfSize(17.0),
          .foregroundColor = UIColor::colorWithRed(1.0, 0.8, 0.2, 1.0)};
}

// One stretch of text with its attributes, used both as input to append and as an expected run.
struct Piece {
  std::string text;
  NSAttributeDictionary attributes;
};

// Walks the runs with a running offset: each must begin where the previous one ended. For "one", "
// * " and "two" the expected starts are 0, 3 and 6, and the offset ends at 9. The fatal size check
// leaves only this helper, so the calling test carries on after it.
void expectRuns(const NSAttributedString& text, const std::vector<Piece>& expected) {
  const auto runs = text.attributeRuns();
  ASSERT_EQ(runs.size(), expected.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].range.location, at);
    EXPECT_EQ(text.string().substr(runs[i].range.location, runs[i].range.length), expected[i].text);
    EXPECT_TRUE(*runs[i].attributes == expected[i].attributes);
    at += runs[i].range.length;
  }
  // Catches text after the last run that no run covers.
  EXPECT_EQ(at, text.length());
}

TEST(NSAttributedStringTest, EmptyTextHoldsNoRunWhateverItsAttributes) {
  const NSMutableAttributedString empty("", itemStyle());
  EXPECT_EQ(empty.string(), "");
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_TRUE(empty.attributeRuns().empty());
  // Starts with a value that is neither valid here nor the expected answer, so the check below
  // proves that the call wrote to it.
  NSRange range{1, 1};
  EXPECT_EQ(empty.attributesAtIndex(0, &range).count(), 0u);
  EXPECT_EQ(range, (NSRange{NSNotFound, 0}));
}

TEST(NSAttributedStringTest, InitWithStringGivesOneRunOverEveryByte) {
  // The hex escape ends at the letter l because that is no hex digit; a following digit or a
  // letter from a to f would be read as part of it.
  const NSAttributedString text("h\xC3\xA9llo", itemStyle());  // "héllo": 6 bytes.
  EXPECT_EQ(text.length(), 6u);
  expectRuns(text, {{"h\xC3\xA9llo", itemStyle()}});
  const NSAttributedString plain("abc");
  expectRuns(plain, {{"abc", NSAttributeDictionary{}}});
}

TEST(NSAttributedStringTest, AppendCopiesCharactersAndAttributes) {
  NSMutableAttributedString result("", itemStyle());
  {
    auto first = std::make_shared<NSAttributedString>("one", itemStyle());
    auto second = std::make_shared<NSMutableAttributedString>(" * ", markStyle());
    result.appendAttributedString(*first);
    result.appendAttributedString(*second);
    // Turns the source into " * one" after it was appended; the result must still hold just " * "
    // from it.
    second->appendAttributedString(*first);  // Changing the source later leaves the copy.
  }  // The sources are gone; the result keeps its own characters and attributes.
  result.appendAttributedString(NSAttributedString("two", itemStyle()));
  EXPECT_EQ(result.string(), "one * two");
  expectRuns(result, {{"one", itemStyle()}, {" * ", markStyle()}, {"two", itemStyle()}});
}

TEST(NSAttributedStringTest, RunsStayMaximal) {
  // Each case lists the pieces to append and the runs they should leave. An empty piece adds no
  // run and doesn't separate its neighbours: "a", "" and "b" give a single run "ab" even though
  // the empty piece has other attributes.
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<Piece> runs;
  } kCases[] = {
      {"nothing", {}, {}},
      {"equal neighbours merge", {{"a", itemStyle()}, {"b", itemStyle()}}, {{"ab", itemStyle()}}},
      {"unequal stay apart",
       {{"a", itemStyle()}, {"b", markStyle()}},
       {{"a", itemStyle()}, {"b", markStyle()}}},
      {"an empty piece between equal ones",
       {{"a", itemStyle()}, {"", markStyle()}, {"b", itemStyle()}},
       {{"ab", itemStyle()}}},
      {"marks meet",
       {{"a", itemStyle()}, {" * ", markStyle()}, {" * ", markStyle()}, {"b", itemStyle()}},
       {{"a", itemStyle()}, {" *  * ", markStyle()}, {"b", itemStyle()}}},
      {"only empty pieces", {{"", itemStyle()}, {"", markStyle()}}, {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // Starts from empty text, so the first non-empty piece meets no run to merge with.
    NSMutableAttributedString result("");
    for (const auto& piece : test.pieces) {
      result.appendAttributedString(NSAttributedString(piece.text, piece.attributes));
    }
    expectRuns(result, test.runs);
  }
}

// The left side ends and the right side begins with itemStyle, so "y" and "z" join. Two runs plus
// two runs become three, and the outer markStyle runs stay as they were.
TEST(NSAttributedStringTest, AppendingManyRunsMergesOnlyAtTheSeam) {
  NSMutableAttributedString left("x", markStyle());
  left.appendAttributedString(NSAttributedString("y", itemStyle()));
  NSMutableAttributedString right("z", itemStyle());
  right.appendAttributedString(NSAttributedString("w", markStyle()));
  left.appendAttributedString(right);
  expectRuns(left, {{"x", markStyle()}, {"yz", itemStyle()}, {"w", markStyle()}});
}

TEST(NSAttributedStringTest, AppendingItselfDoublesIt) {
  NSMutableAttributedString text("a", itemStyle());
  text.appendAttributedString(NSAttributedString("b", markStyle()));
  // Source and target are the same object, so the append must not be misled by the text and runs
  // growing while it reads them. At the seam "b" and "a" have different attributes, which leaves
  // four runs.
  text.appendAttributedString(text);
  EXPECT_EQ(text.string(), "abab");
  expectRuns(text,
             {{"a", itemStyle()}, {"b", markStyle()}, {"a", itemStyle()}, {"b", markStyle()}});
}

TEST(NSAttributedStringTest, AttributesAtIndexGiveTheMaximalRun) {
  NSMutableAttributedString text("ab", itemStyle());
  text.appendAttributedString(NSAttributedString(" * ", markStyle()));
  text.appendAttributedString(NSAttributedString("cd", itemStyle()));
  // The text "ab * cd" has 7 bytes in runs starting at 0, 2 and 5. The indexes include the first
  // and last byte of each run, where an off-by-one would show.
  const struct {
    std::size_t index;
    NSRange range;
    bool mark;
  } kCases[] = {{0, {0, 2}, false}, {1, {0, 2}, false}, {2, {2, 3}, true},
                {4, {2, 3}, true},  {5, {5, 2}, false}, {6, {5, 2}, false}};
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.index);
    NSRange range;
    const auto attributes = text.attributesAtIndex(test.index, &range);
    EXPECT_EQ(range, test.range);
    EXPECT_TRUE(attributes == (test.mark ? markStyle() : itemStyle()));
  }
  NSRange past;
  // Index 7 equals the length and is already past the end: the answer is an empty dictionary and a
  // range of NSNotFound, not a failure.
  EXPECT_EQ(text.attributesAtIndex(7, &past).count(), 0u);
  EXPECT_EQ(past, (NSRange{NSNotFound, 0}));
  // The range is optional; callers who need only the attributes may pass null.
  EXPECT_TRUE(text.attributesAtIndex(3, nullptr) == markStyle());
}

TEST(NSAttributedStringTest, EnumerationClipsToTheRangeAndStops) {
  NSMutableAttributedString text("ab", itemStyle());
  text.appendAttributedString(NSAttributedString(" * ", markStyle()));
  text.appendAttributedString(NSAttributedString("cd", itemStyle()));
  // Ranges are cut to both the request and the text. Asking for {1, 3} covers bytes 1 to 3 and
  // gives {1, 1} and {2, 2}; {3, 100} ends at byte 7. A range that starts at the end or has no
  // length calls the block not at all. A stopAfter of 99 is never reached.
  const struct {
    NSRange range;
    std::size_t stopAfter;
    std::vector<NSRange> seen;
  } kCases[] = {
      {{0, 7}, 99, {{0, 2}, {2, 3}, {5, 2}}},
      {{1, 3}, 99, {{1, 1}, {2, 2}}},
      {{3, 100}, 99, {{3, 2}, {5, 2}}},
      {{0, 7}, 1, {{0, 2}}},
      {{7, 1}, 99, {}},
      {{2, 0}, 99, {}},
  };
  for (const auto& test : kCases) {
    // Packs the range into one number for the trace: {1, 3} shows as 103.
    SCOPED_TRACE(test.range.location * 100 + test.range.length);
    std::vector<NSRange> seen;
    text.enumerateAttributesInRange(test.range,
                                    [&](const NSAttributeDictionary&, NSRange range, bool* stop) {
                                      seen.push_back(range);
                                      // The run is recorded before the stop is set, so the one
                                      // that stops the enumeration still counts as seen.
                                      if (seen.size() == test.stopAfter) *stop = true;
                                    });
    EXPECT_EQ(seen, test.seen);
  }
}

TEST(NSAttributedStringTest, DictionaryEqualityComparesValues) {
  auto other = std::make_shared<NSMutableParagraphStyle>();
  other->setMinimumLineHeight(26.0);
  // Each unequal pair differs in a single respect; the colours, for example, differ only in alpha.
  const struct {
    const char* name;
    NSAttributeDictionary a;
    NSAttributeDictionary b;
    bool equal;
  } kCases[] = {
      {"both empty", {}, {}, true},
      {"same values, other objects", itemStyle(), itemStyle(), true},
      {"set and not set", {.font = UIFont::systemFontOfSize(17.0)}, {}, false},
      {"font size",
       {.font = UIFont::systemFontOfSize(17.0)},
       {.font = UIFont::systemFontOfSize(16.0)},
       false},
      {"font face",
       {.font = UIFont::fontWithName("Helvetica", 17.0)},
       {.font = UIFont::fontWithName("Georgia", 17.0)},
       false},
      {"colour",
       {.foregroundColor = UIColor::colorWithRed(1, 0, 0, 1)},
       {.foregroundColor = UIColor::colorWithRed(1, 0, 0, 0.5)},
       false},
      {"paragraph",
       {.paragraphStyle = std::make_shared<NSMutableParagraphStyle>()},
       {.paragraphStyle = other},
       false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(test.a == test.b, test.equal);
    // Compared in both directions, since equality must not depend on which side has a value set.
    EXPECT_EQ(test.b == test.a, test.equal);
  }
  // Unset attributes aren't counted: markStyle has a font and a colour but no paragraph style.
  EXPECT_EQ(markStyle().count(), 2u);
  EXPECT_EQ(markStyle().allKeys(), (std::vector<NSAttributedStringKey>{
                                       NSFontAttributeName, NSForegroundColorAttributeName}));
}

TEST(NSAttributedStringTest, KeysHaveTheFrameworkValues) {
  EXPECT_EQ(NSFontAttributeName, "NSFont");
  EXPECT_EQ(NSForegroundColorAttributeName, "NSColor");
  EXPECT_EQ(NSParagraphStyleAttributeName, "NSParagraphStyle");
}

TEST(NSAttributedStringTest, EqualityNeedsEqualTextAndAttributes) {
  NSMutableAttributedString a("ab", itemStyle());
  NSMutableAttributedString b("a", itemStyle());
  // Reaches the same text in two steps. The appended piece merges, so how a string was built
  // doesn't affect equality.
  b.appendAttributedString(NSAttributedString("b", itemStyle()));
  EXPECT_TRUE(a.isEqualToAttributedString(b));
  NSMutableAttributedString c("a", itemStyle());
  // Same text as a, but its second byte has other attributes.
  c.appendAttributedString(NSAttributedString("b", markStyle()));
  EXPECT_FALSE(a.isEqualToAttributedString(c));
  EXPECT_FALSE(a.isEqualToAttributedString(NSAttributedString("ab")));
}

}  // namespace
}  // namespace platform
