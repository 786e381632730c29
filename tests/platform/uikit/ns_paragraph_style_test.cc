#include "platform/uikit/ns_paragraph_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace platform {
namespace {

TEST(NSParagraphStyleTest, NewStyleHasTheFrameworkDefaults) {
  const NSMutableParagraphStyle style;
  EXPECT_EQ(style.lineSpacing(), 0.0);
  EXPECT_EQ(style.paragraphSpacing(), 0.0);
  EXPECT_EQ(style.alignment(), NSTextAlignmentNatural);
  EXPECT_EQ(style.firstLineHeadIndent(), 0.0);
  EXPECT_EQ(style.headIndent(), 0.0);
  EXPECT_EQ(style.tailIndent(), 0.0);
  EXPECT_EQ(style.lineBreakMode(), NSLineBreakByWordWrapping);
  EXPECT_EQ(style.minimumLineHeight(), 0.0);
  EXPECT_EQ(style.maximumLineHeight(), 0.0);
  EXPECT_EQ(style.baseWritingDirection(), NSWritingDirectionNatural);
  EXPECT_EQ(style.lineHeightMultiple(), 0.0);
  EXPECT_EQ(style.paragraphSpacingBefore(), 0.0);
  EXPECT_EQ(style.hyphenationFactor(), 0.0f);
  EXPECT_FALSE(style.allowsDefaultTighteningForTruncation());
  EXPECT_TRUE(style.isDefault());
  EXPECT_TRUE(style.isEqual(*NSParagraphStyle::defaultParagraphStyle()));
}

TEST(NSParagraphStyleTest, RawValuesMatchTheFramework) {
  EXPECT_EQ(static_cast<long>(NSLineBreakByTruncatingTail), 4);
  EXPECT_EQ(static_cast<long>(NSLineBreakByClipping), 2);
  EXPECT_EQ(static_cast<long>(NSTextAlignmentCenter), 1);
  EXPECT_EQ(static_cast<long>(NSTextAlignmentNatural), 4);
}

TEST(NSParagraphStyleTest, LineHeightsAreSetAndNothingElseChanges) {
  auto style = std::make_shared<NSMutableParagraphStyle>();
  style->setMinimumLineHeight(27.0);
  style->setMaximumLineHeight(27.0);
  EXPECT_EQ(style->minimumLineHeight(), 27.0);
  EXPECT_EQ(style->maximumLineHeight(), 27.0);
  EXPECT_FALSE(style->isDefault());

  // Undoing the two settings gives a default style again: nothing else moved.
  auto undone = style->mutableCopy();
  undone->setMinimumLineHeight(0.0);
  undone->setMaximumLineHeight(0.0);
  EXPECT_TRUE(undone->isDefault());
}

TEST(NSParagraphStyleTest, LengthsThatCannotBeNegativeBecomeZero) {
  const struct {
    double given;
    double stored;
  } kCases[] = {
      {27.0, 27.0},
      {-3.0, 0.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.0},
      {std::numeric_limits<double>::infinity(), 0.0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.given);
    NSMutableParagraphStyle style;
    style.setMinimumLineHeight(test.given);
    style.setLineSpacing(test.given);
    EXPECT_EQ(style.minimumLineHeight(), test.stored);
    EXPECT_EQ(style.lineSpacing(), test.stored);
  }
}

TEST(NSParagraphStyleTest, EqualityComparesEverySetting) {
  const auto base = [] {
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->setMinimumLineHeight(27.0);
    style->setMaximumLineHeight(27.0);
    return style;
  };
  const struct {
    const char* name;
    void (*change)(NSMutableParagraphStyle&);
  } kCases[] = {
      {"minimum", [](NSMutableParagraphStyle& s) { s.setMinimumLineHeight(26.0); }},
      {"maximum", [](NSMutableParagraphStyle& s) { s.setMaximumLineHeight(28.0); }},
      {"alignment", [](NSMutableParagraphStyle& s) { s.setAlignment(NSTextAlignmentCenter); }},
      {"break", [](NSMutableParagraphStyle& s) { s.setLineBreakMode(NSLineBreakByClipping); }},
      {"spacing", [](NSMutableParagraphStyle& s) { s.setLineSpacing(1.0); }},
      {"tail", [](NSMutableParagraphStyle& s) { s.setTailIndent(-4.0); }},
      {"hyphen", [](NSMutableParagraphStyle& s) { s.setHyphenationFactor(0.5f); }},
      {"tighten",
       [](NSMutableParagraphStyle& s) { s.setAllowsDefaultTighteningForTruncation(true); }},
  };
  EXPECT_TRUE(base()->isEqual(*base()));
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    auto changed = base();
    test.change(*changed);
    EXPECT_FALSE(changed->isEqual(*base()));
    EXPECT_FALSE(base()->isEqual(*changed));
  }
}

TEST(NSParagraphStyleTest, MutableCopyIsSeparate) {
  NSMutableParagraphStyle original;
  original.setMinimumLineHeight(27.0);
  auto copy = original.mutableCopy();
  EXPECT_TRUE(copy->isEqual(original));
  copy->setMinimumLineHeight(10.0);
  EXPECT_EQ(original.minimumLineHeight(), 27.0);
}

}  // namespace
}  // namespace platform
