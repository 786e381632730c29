#include "platform/uikit/ui_view.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

TEST(UIViewTest, NewViewHasUIKitsDefaults) {
  auto view = std::make_shared<UIView>(CGRectMake(1, 2, 30, 40));
  EXPECT_EQ(view->className(), "UIView");
  EXPECT_EQ(view->frame(), CGRectMake(1, 2, 30, 40));
  EXPECT_EQ(view->bounds(), CGRectMake(0, 0, 30, 40));
  EXPECT_EQ(view->backgroundColor(), nullptr);
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(view->contentMode(), UIViewContentModeScaleToFill);
  EXPECT_TRUE(view->subviews().empty());
  EXPECT_EQ(view->superview(), nullptr);
  EXPECT_EQ(std::make_shared<UIView>()->frame(), CGRectZero);
}

TEST(UIViewTest, SuperviewOwnsItsSubviewsAndSubviewsDoNotOwnIt) {
  auto root = std::make_shared<UIView>();
  auto child = std::make_shared<UIView>();
  std::weak_ptr<UIView> watchChild = child;
  std::weak_ptr<UIView> watchRoot = root;
  root->addSubview(child);
  EXPECT_EQ(child->superview(), root);
  child.reset();
  ASSERT_FALSE(watchChild.expired());  // the root holds it
  root.reset();
  EXPECT_TRUE(watchRoot.expired());  // the child did not hold the root
  EXPECT_TRUE(watchChild.expired());
}

TEST(UIViewTest, AddingMovesTheViewToTheFrontOfItsNewSuperview) {
  auto first = std::make_shared<UIView>();
  auto second = std::make_shared<UIView>();
  auto a = std::make_shared<UIView>();
  auto b = std::make_shared<UIView>();
  first->addSubview(a);
  first->addSubview(b);
  first->addSubview(a);  // again: brought to the front
  ASSERT_EQ(first->subviews().size(), 2u);
  EXPECT_EQ(first->subviews()[0], b);
  EXPECT_EQ(first->subviews()[1], a);
  second->addSubview(a);
  ASSERT_EQ(first->subviews().size(), 1u);
  EXPECT_EQ(first->subviews()[0], b);
  EXPECT_EQ(a->superview(), second);
}

TEST(UIViewTest, CyclesAreRefused) {
  auto root = std::make_shared<UIView>();
  auto child = std::make_shared<UIView>();
  auto grandchild = std::make_shared<UIView>();
  root->addSubview(child);
  child->addSubview(grandchild);
  grandchild->addSubview(root);
  grandchild->addSubview(grandchild);
  child->addSubview(nullptr);
  EXPECT_TRUE(grandchild->subviews().empty());
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(child->subviews().size(), 1u);
  EXPECT_TRUE(grandchild->isDescendantOfView(*root));
  EXPECT_TRUE(root->isDescendantOfView(*root));
  EXPECT_FALSE(root->isDescendantOfView(*grandchild));
}

TEST(UIViewTest, RemovingFromTheSuperviewReleasesAViewNobodyElseHolds) {
  auto root = std::make_shared<UIView>();
  std::weak_ptr<UIView> watch;
  {
    auto child = std::make_shared<UIView>();
    watch = child;
    root->addSubview(child);
  }
  watch.lock()->removeFromSuperview();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(root->subviews().empty());
  root->removeFromSuperview();  // a root: no effect
  EXPECT_EQ(root->superview(), nullptr);
}

TEST(UIViewTest, LooksAreKept) {
  auto view = std::make_shared<UIView>();
  auto colour = UIColor::colorWithRed(0.1, 0.2, 0.3, 1.0);
  view->setBackgroundColor(colour);
  view->setHidden(true);
  view->setContentMode(UIViewContentModeScaleAspectFill);
  view->setFrame(CGRectMake(5, 6, 7, 8));
  EXPECT_EQ(view->backgroundColor(), colour);
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->contentMode(), UIViewContentModeScaleAspectFill);
  EXPECT_EQ(view->bounds(), CGRectMake(0, 0, 7, 8));
}

TEST(UIViewTest, TintComesFromTheViewElseItsNearestAncestorElseTheSystem) {
  auto root = std::make_shared<UIView>();
  auto middle = std::make_shared<UIView>();
  auto leaf = std::make_shared<UIView>();
  root->addSubview(middle);
  middle->addSubview(leaf);
  const struct {
    UIAppearance appearance;
    std::array<double, 4> rgba;
  } kSystemBlue[] = {
      {{}, {0.0, 122 / 255.0, 1.0, 1.0}},
      {{.dark = true}, {10 / 255.0, 132 / 255.0, 1.0, 1.0}},
      {{.highContrast = true}, {0.0, 64 / 255.0, 221 / 255.0, 1.0}},
      {{.dark = true, .highContrast = true}, {64 / 255.0, 156 / 255.0, 1.0, 1.0}},
  };
  for (const auto& c : kSystemBlue) {
    SCOPED_TRACE(std::to_string(c.appearance.dark) + std::to_string(c.appearance.highContrast));
    const ScopedProcessContext environment;
    setAppearance(*environment, c.appearance);
    EXPECT_EQ(leaf->tintColor()->rgba(), c.rgba);
  }

  const auto red = UIColor::colorWithRed(1, 0, 0, 1);
  const auto green = UIColor::colorWithRed(0, 1, 0, 1);
  root->setTintColor(red);
  EXPECT_EQ(leaf->tintColor(), red);
  middle->setTintColor(green);
  EXPECT_EQ(leaf->tintColor(), green);
  EXPECT_EQ(root->tintColor(), red);
  leaf->setTintColor(red);
  EXPECT_EQ(leaf->tintColor(), red);
  leaf->setTintColor(nullptr);
  EXPECT_EQ(leaf->tintColor(), green);
  leaf->removeFromSuperview();
  EXPECT_EQ(leaf->tintColor()->rgba(), (std::array<double, 4>{0.0, 122 / 255.0, 1.0, 1.0}));
}

}  // namespace
}  // namespace platform
