// Auto Layout of a view tree made for the test, as an interface file would state it: every
// constraint form the layout follows, two it does not, and a view kept by its autoresizing
// mask. At the tree's own size the frames are the stored ones; at each device's width they
// follow the rules exactly. The same tree comes once from code and once from a storyboard
// made for the test (fixtures/layout-forms.storyboard), read by the host's reader.

#include "platform/uikit/constraint_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/render/device_screens.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/storyboard/storyboard_reader.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

NSLayoutItem item(const std::shared_ptr<UIView>& view,
                  NSLayoutItemGuide guide = NSLayoutItemGuide::kNone) {
  return NSLayoutItem{view, guide};
}

NSLayoutConstraint rule(NSLayoutItem first, NSLayoutAttribute a, std::optional<NSLayoutItem> second,
                        NSLayoutAttribute b, double constant, double multiplier = 1.0,
                        NSLayoutRelation relation = NSLayoutRelationEqual) {
  NSLayoutConstraint c;
  c.firstItem = std::move(first);
  c.firstAttribute = a;
  c.secondItem = std::move(second);
  c.secondAttribute = b;
  c.constant = constant;
  c.multiplier = multiplier;
  c.relation = relation;
  return c;
}

struct Tree {
  std::shared_ptr<UIView> root;
  std::map<std::string, std::shared_ptr<UIView>> views;
};

// A 375 x 300 root whose views' stored frames satisfy every rule below at that size.
Tree makeTree() {
  Tree tree;
  tree.root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 300));
  tree.root->setLayoutMargins(UIEdgeInsets{8, 16, 8, 16});
  const auto add = [&](const std::string& name, CGRect frame, bool constrained = true) {
    auto view = std::make_shared<UIView>(frame);
    view->setTranslatesAutoresizingMaskIntoConstraints(!constrained);
    tree.root->addSubview(view);
    tree.views[name] = view;
    return view;
  };
  auto& root = tree.root;
  auto image = add("image", CGRectMake(0, 0, 375, 300));
  auto title = add("title", CGRectMake(16, 16, 343, 30));
  auto body = add("body", CGRectMake(24, 56, 335, 160));
  auto badge = add("badge", CGRectMake(167.5, 136, 40, 20));
  auto half = add("half", CGRectMake(0, 226, 187.5, 40));
  auto stray = add("stray", CGRectMake(300, 240, 50, 10));
  auto footer = add("footer", CGRectMake(10, 280, 355, 12), false);
  footer->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);

  using enum NSLayoutAttribute;
  // Edges pinned to the superview, in both orders.
  root->addConstraint(rule(item(image), NSLayoutAttributeTop, item(root), NSLayoutAttributeTop, 0));
  root->addConstraint(rule(item(image), NSLayoutAttributeLeading, item(root), NSLayoutAttributeLeading, 0));
  root->addConstraint(rule(item(root), NSLayoutAttributeTrailing, item(image), NSLayoutAttributeTrailing, 0));
  root->addConstraint(rule(item(root), NSLayoutAttributeBottom, item(image), NSLayoutAttributeBottom, 0));
  // To the safe area with constants; the height is left to the view (its stored one).
  const auto safe = item(root, NSLayoutItemGuide::kSafeArea);
  root->addConstraint(rule(item(title), NSLayoutAttributeTop, safe, NSLayoutAttributeTop, 16));
  root->addConstraint(rule(item(title), NSLayoutAttributeLeading, safe, NSLayoutAttributeLeading, 16));
  root->addConstraint(rule(safe, NSLayoutAttributeTrailing, item(title), NSLayoutAttributeTrailing, 16));
  // Sibling spacing; the layout margins guide and a margin attribute; the bottom edge.
  root->addConstraint(rule(item(body), NSLayoutAttributeTop, item(title), NSLayoutAttributeBottom, 10));
  root->addConstraint(rule(item(body), NSLayoutAttributeLeading, item(root, NSLayoutItemGuide::kLayoutMargins),
                           NSLayoutAttributeLeading, 8));
  root->addConstraint(rule(item(root), NSLayoutAttributeTrailingMargin, item(body), NSLayoutAttributeTrailing, 0));
  root->addConstraint(rule(item(root), NSLayoutAttributeBottom, item(body), NSLayoutAttributeBottom, 84));
  // A fixed width, an aspect ratio, centring (one within the margins).
  root->addConstraint(rule(item(badge), NSLayoutAttributeWidth, std::nullopt, NSLayoutAttributeNotAnAttribute, 40));
  root->addConstraint(rule(item(badge), NSLayoutAttributeHeight, item(badge), NSLayoutAttributeWidth, 0, 0.5));
  root->addConstraint(rule(item(badge), NSLayoutAttributeCenterX, item(root), NSLayoutAttributeCenterX, 0));
  root->addConstraint(rule(item(badge), NSLayoutAttributeCenterY, item(root), NSLayoutAttributeCenterYWithinMargins, -4));
  // Equal widths with a multiplier (to the superview), equal heights to a sibling.
  root->addConstraint(rule(item(half), NSLayoutAttributeWidth, item(root), NSLayoutAttributeWidth, 0, 0.5));
  root->addConstraint(rule(item(half), NSLayoutAttributeHeight, item(badge), NSLayoutAttributeHeight, 0, 2.0));
  root->addConstraint(rule(item(half), NSLayoutAttributeLeading, item(root), NSLayoutAttributeLeading, 0));
  root->addConstraint(rule(item(half), NSLayoutAttributeTop, item(body), NSLayoutAttributeBottom, 10));
  // Forms the layout does not follow: the stray view keeps its stored frame.
  root->addConstraint(rule(item(stray), NSLayoutAttributeWidth, std::nullopt, NSLayoutAttributeNotAnAttribute, 50,
                           1.0, NSLayoutRelationGreaterThanOrEqual));
  auto baseline = rule(item(stray), NSLayoutAttributeLastBaseline, item(title), NSLayoutAttributeLastBaseline, 0);
  baseline.identifier = "strayBaseline";
  root->addConstraint(baseline);
  return tree;
}

std::string nameIn(const Tree& tree, const UIView& view) {
  for (const auto& [name, candidate] : tree.views) {
    if (candidate.get() == &view) return name;
  }
  return std::string(view.className());
}

// Lays `tree` out at the size both trees were drawn at (375 x 300), where the rules must
// give every view the frame it was stored with.
void expectStoredFramesAtOwnSize(const Tree& tree) {
  std::map<std::string, CGRect> stored;
  for (const auto& [name, view] : tree.views) stored[name] = view->frame();
  UILayoutViewTree(*tree.root, CGRectMake(0, 0, 375, 300));
  for (const auto& [name, view] : tree.views) {
    SCOPED_TRACE(name);
    EXPECT_EQ(view->frame(), stored[name]);
  }
}

TEST(ConstraintLayoutTest, AtTheTreesOwnSizeEveryFrameIsTheStoredOne) {
  expectStoredFramesAtOwnSize(makeTree());
}

// The frames the rules give each view for a root of width w and height h.
struct ExpectedFrame {
  const char* view;
  std::function<CGRect(double w, double h)> frame;
};
const ExpectedFrame kExpectedFrames[] = {
    {"image", [](double w, double h) { return CGRectMake(0, 0, w, h); }},
    {"title", [](double w, double) { return CGRectMake(16, 16, w - 32, 30); }},
    {"body", [](double w, double h) { return CGRectMake(24, 56, w - 16 - 24, h - 84 - 56); }},
    // centerY = (h + 8 - 8) / 2 - 4 within the margins
    {"badge", [](double w, double h) { return CGRectMake(w / 2 - 20, h / 2 - 4 - 10, 40, 20); }},
    {"half", [](double w, double h) { return CGRectMake(0, h - 84 + 10, w / 2, 40); }},
    {"stray", [](double, double) { return CGRectMake(300, 240, 50, 10); }},
    // Flexible width and top margin: the width takes the whole change across, the top
    // margin the whole change down.
    {"footer", [](double w, double h) { return CGRectMake(10, 280 + (h - 300), 355 + (w - 375), 12); }},
};

void expectFramesAt(const Tree& tree, CGSize size) {
  for (const auto& c : kExpectedFrames) {
    SCOPED_TRACE(c.view);
    const CGRect expected = c.frame(size.width, size.height);
    const CGRect got = tree.views.at(c.view)->frame();
    EXPECT_DOUBLE_EQ(got.origin.x, expected.origin.x);
    EXPECT_DOUBLE_EQ(got.origin.y, expected.origin.y);
    EXPECT_DOUBLE_EQ(got.size.width, expected.size.width);
    EXPECT_DOUBLE_EQ(got.size.height, expected.size.height);
  }
}

TEST(ConstraintLayoutTest, EachFormFollowsTheRootAtEveryDeviceWidth) {
  for (const UIDeviceScreen& device : UIDeviceScreens()) {
    SCOPED_TRACE(std::string(device.name));
    const CGSize size = UIContentExtensionInitialSize(device, 0.8);
    Tree tree = makeTree();
    const UILayoutReport report =
        UILayoutViewTree(*tree.root, CGRectMake(0, 0, size.width, size.height),
                         [&tree](const UIView& view) { return nameIn(tree, view); });
    EXPECT_EQ(tree.root->frame(), CGRectMake(0, 0, size.width, size.height));
    expectFramesAt(tree, size);
    EXPECT_THAT(report.notFollowed,
                ElementsAre("stray.width >= 50",
                            "stray.lastBaseline == title.lastBaseline (identifier \"strayBaseline\")"));
  }
}

// The same tree as Interface Builder writes it, through the host's storyboard reader.
Tree storyboardTree() {
  std::shared_ptr<NSError> error;
  auto file = readStoryboard(
      std::filesystem::path(NE_SOURCE_DIR) / "tests/platform/uikit/fixtures/layout-forms.storyboard",
      &error);
  if (!file) {
    ADD_FAILURE() << error->localizedDescription();
    return {};
  }
  UIInterfaceInstance made = instantiateInterfaceFile(*file);
  Tree tree{made.view, {}};
  for (const auto& connection : made.connections) tree.views[connection.outlet] = connection.view;
  return tree;
}

TEST(ConstraintLayoutTest, AStoryboardMadeForTheTestLaysOutAtItsOwnAndEveryDeviceWidth) {
  {
    SCOPED_TRACE("the storyboard's own size");
    Tree tree = storyboardTree();
    ASSERT_TRUE(tree.root);
    ASSERT_EQ(tree.views.size(), std::size(kExpectedFrames));
    expectStoredFramesAtOwnSize(tree);
    expectFramesAt(tree, CGSize{375, 300});
  }
  for (const UIDeviceScreen& device : UIDeviceScreens()) {
    SCOPED_TRACE(std::string(device.name));
    const CGSize size = UIContentExtensionInitialSize(device, 1.0);
    Tree tree = storyboardTree();
    ASSERT_TRUE(tree.root);
    const UILayoutReport report =
        UILayoutViewTree(*tree.root, CGRectMake(0, 0, size.width, size.height),
                         [&tree](const UIView& view) { return nameIn(tree, view); });
    expectFramesAt(tree, size);
    EXPECT_THAT(report.notFollowed,
                ElementsAre("stray.width >= 50",
                            "stray.lastBaseline == title.lastBaseline (identifier \"strayBaseline\")"));
  }
}

TEST(ConstraintLayoutTest, ALowerPriorityAndAStrangerAreNotFollowed) {
  Tree tree = makeTree();
  auto other = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  tree.views["other"] = other;
  auto lower = rule(item(tree.views["stray"]), NSLayoutAttributeHeight, std::nullopt,
                    NSLayoutAttributeNotAnAttribute, 99);
  lower.priority = UILayoutPriorityDefaultHigh;
  tree.root->addConstraint(lower);
  // A view of no tree: neither superview nor sibling.
  tree.root->addConstraint(rule(item(tree.views["stray"]), NSLayoutAttributeLeading, item(other),
                                NSLayoutAttributeLeading, 0));
  const UILayoutReport report = UILayoutViewTree(*tree.root, CGRectMake(0, 0, 414, 331),
                                                 [&tree](const UIView& view) { return nameIn(tree, view); });
  EXPECT_THAT(report.notFollowed, ::testing::Contains("stray.height == 99 @750"));
  EXPECT_THAT(report.notFollowed, ::testing::Contains("stray.leading == other.leading"));
  EXPECT_EQ(tree.views["stray"]->frame(), CGRectMake(300, 240, 50, 10));
}

TEST(DeviceScreensTest, TheTableGivesEachIPhonesFiguresAndTheContentExtensionsWidth) {
  const struct {
    const char* name;
    const char* slug;
    double width, height, scale, top, bottom, extensionWidth;
  } kCases[] = {
      {"iPhone SE (3rd generation)", "iphone-se-3", 375, 667, 2, 20, 0, 359},
      {"iPhone 15", "iphone-15", 393, 852, 3, 59, 34, 377},
      {"iPhone 15 Pro Max", "iphone-15-pro-max", 430, 932, 3, 59, 34, 414},
  };
  ASSERT_EQ(UIDeviceScreens().size(), std::size(kCases));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const char* key : {c.name, c.slug}) {
      auto device = UIDeviceScreenNamed(key);
      ASSERT_TRUE(device.has_value());
      EXPECT_EQ(device->size, (CGSize{c.width, c.height}));
      EXPECT_EQ(device->scale, c.scale);
      EXPECT_EQ(device->safeArea, (UIEdgeInsets{c.top, 0, c.bottom, 0}));
      EXPECT_EQ(UIContentExtensionWidth(*device), c.extensionWidth);
      EXPECT_EQ(UIContentExtensionInitialSize(*device, 0.5), (CGSize{c.extensionWidth, c.extensionWidth / 2}));
    }
  }
  EXPECT_FALSE(UIDeviceScreenNamed("iPhone 99").has_value());
  EXPECT_FALSE(UIDeviceScreenNamed("").has_value());
}

}  // namespace
}  // namespace platform
