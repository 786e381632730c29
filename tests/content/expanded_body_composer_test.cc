#include "content/expanded_body_composer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_resources.h"

namespace {

using platform::AssetCatalog;
using platform::NSAttributeDictionary;
using platform::NSMutableAttributedString;

// The separator as bytes: space, U+2022 BULLET in UTF-8, space.
const std::string kSep = "\x20\xE2\x80\xA2\x20";

std::string colorSet(std::string_view red, std::string_view green, std::string_view blue) {
  return R"({
  "colors" : [ { "color" : { "color-space" : "srgb", "components" : {
    "alpha" : "1.000", "blue" : ")" +
         std::string(blue) + R"(", "green" : ")" + std::string(green) + R"(", "red" : ")" +
         std::string(red) + R"(" } }, "idiom" : "universal" } ],
  "info" : { "author" : "xcode", "version" : 1 }
})";
}

class ExpandedBodyComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fault tests run the test again in a new process, which has to rebuild this.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    useCatalogue(colorSet("0.996", "0.812", "0.188"));
  }

  // A new bundle catalogue with this colorset for "sunflowerYellowThree" (none if empty).
  void useCatalogue(const std::string& contents) {
    const auto root = dir_.makeDirectory("Assets" + std::to_string(++catalogues_) + ".xcassets");
    if (!contents.empty()) {
      dir_.writeFile(root.filename().string() + "/sunflowerYellowThree.colorset/Contents.json",
                     contents);
    }
    platform::setAssetCatalog(platform::ProcessContext::current(),
                              std::make_shared<AssetCatalog>(root));
  }

  // The catalogue and the faces of each test go with its environment.
  platform::ScopedProcessContext environment_;
  platform::testing::TempDir dir_;
  int catalogues_ = 0;
};

enum class Style { kItem, kSeparator };

void expectItemStyle(const NSAttributeDictionary& attributes) {
  EXPECT_EQ(attributes.count(), 2u);  // Font and paragraph style, nothing else.
  ASSERT_NE(attributes.font, nullptr);
  EXPECT_EQ(attributes.font->fontName(), "AppleSDGothicNeo-Regular");
  EXPECT_EQ(attributes.font->pointSize(), 16.0);
  EXPECT_FALSE(attributes.font->isSystemFont());
  EXPECT_EQ(attributes.foregroundColor, nullptr);
  ASSERT_NE(attributes.paragraphStyle, nullptr);
  EXPECT_EQ(attributes.paragraphStyle->minimumLineHeight(), 27.0);
  EXPECT_EQ(attributes.paragraphStyle->maximumLineHeight(), 27.0);
  platform::NSMutableParagraphStyle expected;  // Every other setting at its default.
  expected.setMinimumLineHeight(27.0);
  expected.setMaximumLineHeight(27.0);
  EXPECT_TRUE(attributes.paragraphStyle->isEqual(expected));
}

void expectSeparatorStyle(const NSAttributeDictionary& attributes) {
  EXPECT_EQ(attributes.count(), 2u);  // Font and colour, nothing else.
  ASSERT_NE(attributes.font, nullptr);
  EXPECT_TRUE(attributes.font->isSystemFont());
  EXPECT_EQ(attributes.font->fontName(), platform::kUIFontSystemFontName);
  EXPECT_EQ(attributes.font->pointSize(), 17.0);
  ASSERT_NE(attributes.foregroundColor, nullptr);
  EXPECT_EQ(attributes.foregroundColor->name(), "sunflowerYellowThree");
  EXPECT_EQ(attributes.foregroundColor->colorSpace(), "srgb");
  EXPECT_EQ(attributes.foregroundColor->rgba(), (std::array<double, 4>{0.996, 0.812, 0.188, 1.0}));
  EXPECT_EQ(attributes.paragraphStyle, nullptr);
}

struct ExpectedRun {
  std::string text;
  Style style;
};

void expectComposition(const NSMutableAttributedString& result, const std::string& text,
                       const std::vector<ExpectedRun>& runs) {
  EXPECT_EQ(result.string(), text);
  EXPECT_EQ(result.length(), text.size());
  const auto actual = result.attributeRuns();
  ASSERT_EQ(actual.size(), runs.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(actual[i].range.location, at);
    EXPECT_EQ(text.substr(actual[i].range.location, actual[i].range.length), runs[i].text);
    if (runs[i].style == Style::kItem) {
      expectItemStyle(*actual[i].attributes);
    } else {
      expectSeparatorStyle(*actual[i].attributes);
    }
    at += actual[i].range.length;
  }
  EXPECT_EQ(at, text.size());
}

TEST_F(ExpandedBodyComposerTest, ComposesItemsAndSeparators) {
  constexpr Style kI = Style::kItem;
  constexpr Style kS = Style::kSeparator;
  const struct {
    const char* name;
    std::vector<std::string> items;  // Owned: some are made from kSep.
    std::string text;
    std::vector<ExpectedRun> runs;
  } kCases[] = {
      {"empty list", {}, "", {}},
      {"one item", {"A"}, "A", {{"A", kI}}},
      {"three items",
       {"A", "B", "C"},
       "A" + kSep + "B" + kSep + "C",
       {{"A", kI}, {kSep, kS}, {"B", kI}, {kSep, kS}, {"C", kI}}},
      {"separators meet",
       {"A", "", "B"},
       "A" + kSep + kSep + "B",
       {{"A", kI}, {kSep + kSep, kS}, {"B", kI}}},
      {"ends with a separator", {"A", ""}, "A" + kSep, {{"A", kI}, {kSep, kS}}},
      {"begins with a separator", {"", "B"}, kSep + "B", {{kSep, kS}, {"B", kI}}},
      {"one empty item", {""}, "", {}},
      {"only empty items", {"", "", ""}, kSep + kSep, {{kSep + kSep, kS}}},
      {"an item holding the separator",
       {"x" + kSep + "y"},
       "x" + kSep + "y",
       {{"x" + kSep + "y", kI}}},
      {"an item that is the separator",
       {kSep, "z"},
       kSep + kSep + "z",
       {{kSep, kI}, {kSep, kS}, {"z", kI}}},
      {"order kept",
       {"third", "first", "second"},
       "third" + kSep + "first" + kSep + "second",
       {{"third", kI}, {kSep, kS}, {"first", kI}, {kSep, kS}, {"second", kI}}},
      {"items used unchanged",
       {"  lead", "line\nbreak", "tab\t "},
       "  lead" + kSep + "line\nbreak" + kSep + "tab\t ",
       {{"  lead", kI}, {kSep, kS}, {"line\nbreak", kI}, {kSep, kS}, {"tab\t ", kI}}},
      {"multi-byte items",
       {"\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"},
       "\xC3\xA9t\xC3\xA9" + kSep + "\xE6\x97\xA5\xE6\x9C\xAC",
       {{"\xC3\xA9t\xC3\xA9", kI}, {kSep, kS}, {"\xE6\x97\xA5\xE6\x9C\xAC", kI}}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const std::vector<std::string_view> items(test.items.begin(), test.items.end());
    const auto result = composeExpandedBody(items);
    ASSERT_NE(result, nullptr);
    expectComposition(*result, test.text, test.runs);
  }
}

TEST_F(ExpandedBodyComposerTest, SeparatorIsSpaceBulletSpace) {
  EXPECT_EQ(kExpandedBodySeparator, "\x20\xE2\x80\xA2\x20");
  const std::vector<std::string_view> items = {"", ""};
  const auto result = composeExpandedBody(items);
  const std::string& bytes = result->string();
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()),
            (std::vector<unsigned char>{0x20, 0xE2, 0x80, 0xA2, 0x20}));
}

TEST_F(ExpandedBodyComposerTest, EveryCallMakesItsOwnResultAndLooksTheColourUpAfresh) {
  const std::vector<std::string_view> items = {"A", "B"};
  const auto first = composeExpandedBody(items);
  const auto second = composeExpandedBody(items);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->isEqualToAttributedString(*second));

  // A bundle with another value for the colour: the next call shows it.
  useCatalogue(colorSet("0x00", "0x80", "0xFF"));
  const auto recoloured = composeExpandedBody(items);
  const auto& color = recoloured->attributesAtIndex(1, nullptr).foregroundColor;
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->rgba(), (std::array<double, 4>{0.0, 128.0 / 255, 1.0, 1.0}));
  expectSeparatorStyle(*first->attributeRuns()[1].attributes);  // The earlier one is intact.
}

TEST_F(ExpandedBodyComposerTest, NoListContentStopsTheProcess) {
  const std::string longItem(1 << 16, 'x');
  const struct {
    const char* name;
    std::vector<std::string_view> items;
  } kCases[] = {
      {"the resource names", {"sunflowerYellowThree", "AppleSDGothicNeo-Regular"}},
      {"control characters", {std::string_view("\0\x1b[31m\x7f", 6), "\r\n"}},
      {"invalid UTF-8", {"\xFF\xFE", "\xE2\x80"}},
      {"a long item", {longItem, longItem}},
      {"many empty items", std::vector<std::string_view>(1000, "")},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const auto result = composeExpandedBody(test.items);
    ASSERT_NE(result, nullptr);
    std::string joined;
    for (std::size_t i = 0; i < test.items.size(); ++i) {
      if (i > 0) joined += kSep;
      joined += test.items[i];
    }
    EXPECT_EQ(result->string(), joined);
  }
}

using ExpandedBodyComposerDeathTest = ExpandedBodyComposerTest;

const std::vector<std::vector<std::string_view>> kFaultLists = {{}, {"A"}, {"A", "", "B"}};

TEST_F(ExpandedBodyComposerDeathTest, MissingColourStopsTheProcess) {
  const struct {
    const char* name;
    std::string contents;
  } kCases[] = {
      {"no colorset", ""},
      {"a malformed colorset", "{ \"colors\" : [ "},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    useCatalogue(test.contents);
    for (const auto& items : kFaultLists) {
      SCOPED_TRACE(items.size());
      EXPECT_EXIT((void)composeExpandedBody(items), ::testing::KilledBySignal(SIGABRT),
                  "Fatal configuration fault: the asset catalogue has no colour "
                  "\"sunflowerYellowThree\"");
    }
  }
  platform::setAssetCatalog(platform::ProcessContext::current(),
                            nullptr);  // A process without any catalogue.
  EXPECT_EXIT((void)composeExpandedBody({}), ::testing::KilledBySignal(SIGABRT),
              "no colour \"sunflowerYellowThree\"");
}

TEST_F(ExpandedBodyComposerDeathTest, MissingFaceStopsTheProcess) {
  platform::setUnavailableFaces(platform::ProcessContext::current(), {"AppleSDGothicNeo-Regular"});
  for (const auto& items : kFaultLists) {
    SCOPED_TRACE(items.size());
    EXPECT_EXIT((void)composeExpandedBody(items), ::testing::KilledBySignal(SIGABRT),
                "Fatal configuration fault: the device has no face \"AppleSDGothicNeo-Regular\"");
  }
  // Another face gone does not matter to the body.
  platform::setUnavailableFaces(platform::ProcessContext::current(), {"AppleSDGothicNeo-Medium"});
  EXPECT_NE(composeExpandedBody(kFaultLists[2]), nullptr);
}

TEST_F(ExpandedBodyComposerDeathTest, ColourIsNeededBeforeTheFace) {
  useCatalogue("");
  platform::setUnavailableFaces(platform::ProcessContext::current(), {"AppleSDGothicNeo-Regular"});
  EXPECT_EXIT((void)composeExpandedBody(kFaultLists[1]), ::testing::KilledBySignal(SIGABRT),
              ::testing::AllOf(::testing::HasSubstr("no colour \"sunflowerYellowThree\""),
                               ::testing::Not(::testing::HasSubstr("face"))));
}

}  // namespace
