#include "platform/uikit/ns_layout_constraint.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/uikit/ui_view.h"

namespace platform {
namespace {

TEST(NSLayoutConstraintTest, InterfaceBuilderNamesReadAsUIKitsRawValues) {
  const struct {
    std::string_view name;
    std::optional<NSLayoutAttribute> attribute;
  } kCases[] = {
      {"left", NSLayoutAttributeLeft},
      {"top", NSLayoutAttributeTop},
      {"leading", NSLayoutAttributeLeading},
      {"trailing", NSLayoutAttributeTrailing},
      {"width", NSLayoutAttributeWidth},
      {"centerY", NSLayoutAttributeCenterY},
      {"lastBaseline", NSLayoutAttributeLastBaseline},
      {"baseline", NSLayoutAttributeLastBaseline},
      {"firstBaseline", NSLayoutAttributeFirstBaseline},
      {"leadingMargin", NSLayoutAttributeLeadingMargin},
      {"bottomMargin", NSLayoutAttributeBottomMargin},
      {"centerXWithinMargins", NSLayoutAttributeCenterXWithinMargins},
      {"centerYWithinMargins", NSLayoutAttributeCenterYWithinMargins},
      {"notAnAttribute", std::nullopt},
      {"Leading", std::nullopt},
      {"", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(NSLayoutAttributeFromName(kCases[i].name), kCases[i].attribute);
  }
  EXPECT_EQ(static_cast<long>(NSLayoutAttributeCenterYWithinMargins), 20);
  EXPECT_EQ(static_cast<long>(NSLayoutAttributeLastBaseline), 11);
}

TEST(NSLayoutConstraintTest, EveryAttributeNameReadsBackAsItsAttribute) {
  for (long raw = NSLayoutAttributeLeft; raw <= NSLayoutAttributeCenterYWithinMargins; ++raw) {
    SCOPED_TRACE(raw);
    const auto attribute = static_cast<NSLayoutAttribute>(raw);
    EXPECT_EQ(NSLayoutAttributeFromName(NSLayoutAttributeName(attribute)), attribute);
  }
}

TEST(NSLayoutConstraintTest, AViewKeepsItsConstraintsInOrderAndTheirItemsOnlyWeakly) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 300));
  auto label = std::make_shared<UIView>(CGRectMake(16, 16, 343, 30));
  root->addSubview(label);
  NSLayoutConstraint leading;
  leading.firstItem = {label, NSLayoutItemGuide::kNone};
  leading.firstAttribute = NSLayoutAttributeLeading;
  leading.secondItem = NSLayoutItem{root, NSLayoutItemGuide::kSafeArea};
  leading.secondAttribute = NSLayoutAttributeLeading;
  leading.constant = 16.0;
  NSLayoutConstraint height;
  height.firstItem = {label, NSLayoutItemGuide::kNone};
  height.firstAttribute = NSLayoutAttributeHeight;
  height.constant = 30.0;
  height.priority = UILayoutPriorityDefaultHigh;
  root->addConstraint(leading);
  root->addConstraint(height);

  ASSERT_EQ(root->constraints().size(), 2u);
  EXPECT_EQ(root->constraints()[0].firstItem.view.lock(), label);
  EXPECT_EQ(root->constraints()[0].secondItem->view.lock(), root);
  EXPECT_EQ(root->constraints()[0].secondItem->guide, NSLayoutItemGuide::kSafeArea);
  EXPECT_EQ(root->constraints()[0].multiplier, 1.0);
  EXPECT_EQ(root->constraints()[1].secondItem, std::nullopt);
  EXPECT_EQ(root->constraints()[1].priority, UILayoutPriorityDefaultHigh);

  // The root's constraint does not keep the label alive once it leaves the tree.
  std::weak_ptr<UIView> watchRoot = root;
  label->removeFromSuperview();
  label.reset();
  EXPECT_TRUE(root->constraints()[0].firstItem.view.expired());
  // Nor does a constraint naming the root keep the root alive.
  root->addConstraint(leading);
  root.reset();
  EXPECT_TRUE(watchRoot.expired());
}

TEST(NSLayoutConstraintTest, NewViewHasUIKitsLayoutDefaults) {
  UIView view;
  EXPECT_TRUE(view.constraints().empty());
  EXPECT_TRUE(view.translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(view.autoresizingMask(), UIViewAutoresizingNone);
  EXPECT_EQ(view.layoutMargins(), kUIViewDefaultLayoutMargins);
  EXPECT_EQ(view.contentHuggingPriorityHorizontal(), UILayoutPriorityDefaultLow);
  EXPECT_EQ(view.compressionResistancePriorityVertical(), UILayoutPriorityDefaultHigh);
  EXPECT_EQ(view.alpha(), 1.0);
  view.setAlpha(1.5);
  EXPECT_EQ(view.alpha(), 1.0);
  view.setAlpha(-1.0);
  EXPECT_EQ(view.alpha(), 0.0);
}

}  // namespace
}  // namespace platform
