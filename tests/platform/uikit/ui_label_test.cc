#include "platform/uikit/ui_label.h"

#include <gtest/gtest.h>

#include <memory>

namespace platform {
namespace {

NSAttributeDictionary bold() {
  return NSAttributeDictionary{.font = UIFont::systemFontOfSize(30.0)};
}

TEST(UILabelTest, NewLabelHasUIKitsDefaults) {
  UILabel label(CGRectMake(0, 0, 100, 20));
  EXPECT_EQ(label.className(), "UILabel");
  EXPECT_EQ(label.text(), std::nullopt);
  EXPECT_EQ(label.attributedText(), nullptr);
  ASSERT_NE(label.font(), nullptr);
  EXPECT_TRUE(label.font()->isSystemFont());
  EXPECT_EQ(label.font()->pointSize(), 17.0);
  ASSERT_NE(label.textColor(), nullptr);
  EXPECT_EQ(label.textColor()->rgba(), (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_EQ(label.lineBreakMode(), NSLineBreakByTruncatingTail);
  EXPECT_EQ(label.numberOfLines(), 1);
  EXPECT_EQ(label.textAlignment(), NSTextAlignmentNatural);
}

TEST(UILabelTest, PlainAndAttributedTextReplaceEachOther) {
  UILabel label;
  label.setText("plain");
  EXPECT_EQ(label.text(), "plain");
  EXPECT_EQ(label.attributedText(), nullptr);

  auto styled = std::make_shared<NSMutableAttributedString>("styled", bold());
  label.setAttributedText(styled);
  EXPECT_EQ(label.text(), "styled");
  ASSERT_NE(label.attributedText(), nullptr);
  EXPECT_TRUE(label.attributedText()->isEqualToAttributedString(*styled));

  label.setText("plain again");
  EXPECT_EQ(label.text(), "plain again");
  EXPECT_EQ(label.attributedText(), nullptr);

  label.setAttributedText(styled);
  label.setAttributedText(nullptr);
  EXPECT_EQ(label.text(), std::nullopt);
  EXPECT_EQ(label.attributedText(), nullptr);

  label.setText("x");
  label.setText(std::nullopt);
  EXPECT_EQ(label.text(), std::nullopt);
}

TEST(UILabelTest, AttributedTextIsCopied) {
  UILabel label;
  auto styled = std::make_shared<NSMutableAttributedString>("A", bold());
  label.setAttributedText(styled);
  styled->appendAttributedString(NSAttributedString("B"));
  EXPECT_EQ(label.attributedText()->string(), "A");
  EXPECT_EQ(label.text(), "A");
  EXPECT_NE(label.attributedText(), styled);
  ASSERT_EQ(label.attributedText()->attributeRuns().size(), 1u);
  EXPECT_TRUE(label.attributedText()->attributeRuns()[0].attributes->font->isEqual(
      *UIFont::systemFontOfSize(30.0)));
}

TEST(UILabelTest, EmptyAttributedTextIsKeptAsSuch) {
  UILabel label;
  label.setText("before");
  label.setAttributedText(std::make_shared<NSMutableAttributedString>("", bold()));
  ASSERT_NE(label.attributedText(), nullptr);
  EXPECT_EQ(label.attributedText()->string(), "");
  EXPECT_EQ(label.text(), "");
}

TEST(UILabelTest, NullFontAndColourRestoreTheDefaults) {
  UILabel label;
  auto face = UIFont::fontWithName("AppleSDGothicNeo-Medium", 22.0);
  ASSERT_NE(face, nullptr);
  label.setFont(face);
  label.setTextColor(UIColor::colorWithRed(1, 1, 1, 1));
  EXPECT_EQ(label.font(), face);
  EXPECT_EQ(label.textColor()->rgba(), (std::array<double, 4>{1, 1, 1, 1}));
  label.setFont(nullptr);
  label.setTextColor(nullptr);
  EXPECT_TRUE(label.font()->isEqual(*UIFont::systemFontOfSize(17.0)));
  EXPECT_EQ(label.textColor()->rgba(), (std::array<double, 4>{0, 0, 0, 1}));
}

TEST(UILabelTest, LayoutSettingsAreKept) {
  UILabel label;
  label.setLineBreakMode(NSLineBreakByWordWrapping);
  label.setNumberOfLines(0);
  label.setTextAlignment(NSTextAlignmentCenter);
  EXPECT_EQ(label.lineBreakMode(), NSLineBreakByWordWrapping);
  EXPECT_EQ(label.numberOfLines(), 0);
  EXPECT_EQ(label.textAlignment(), NSTextAlignmentCenter);
  label.setNumberOfLines(-3);  // no meaning: as many as fit
  EXPECT_EQ(label.numberOfLines(), 0);
}

}  // namespace
}  // namespace platform
