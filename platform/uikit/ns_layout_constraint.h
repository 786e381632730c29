// File: platform/uikit/ns_layout_constraint.h
//
// NSLayoutConstraint: one rule of Auto Layout between two items' attributes,
//
//   firstItem.firstAttribute  relation  multiplier × secondItem.secondAttribute + constant
//
// with a priority, as an interface file states it. Without a second item the rule is a
// constant one (`width = 120`). An item is a view, or one of the layout guides a view
// has (its safe area, its layout margins) or its controller has (the top and bottom
// layout guides of interface files from before safe areas). The attributes with a
// "Margin" suffix measure the item's layout margins rather than its edges, as UIKit's do.
//
// The enumerations keep UIKit's raw values, so that a value read from one tool reads the
// same in another.
//
// Ownership: a view keeps the constraints that its interface file placed on it
// (UIView::constraints(), usually on the nearest common superview of the two items, as
// Interface Builder places them). A constraint names its items weakly: it is held by a
// view of the same tree, and a strong reference from a subview's constraint back to its
// superview would make a cycle that nothing frees. An item whose view is gone reads as
// absent (view.lock() is null), and a layout should then ignore the constraint.
//
// Callers: the interface file loader makes them; whoever lays the views out (the host's
// renderer, at a device's width) reads them. Plain values, not thread-safe: like the views
// they belong to, they are made and read on the host's main thread.
//
// Example: the leading edge of a label 16 points inside its superview's safe area.
//   platform::NSLayoutConstraint leading;
//   leading.firstItem = {label, platform::NSLayoutItemGuide::kNone};
//   leading.firstAttribute = platform::NSLayoutAttributeLeading;
//   leading.secondItem = platform::NSLayoutItem{root, platform::NSLayoutItemGuide::kSafeArea};
//   leading.secondAttribute = platform::NSLayoutAttributeLeading;
//   leading.constant = 16.0;
//   root->addConstraint(leading);

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uikit/cg_geometry.h"

namespace platform {

class UIView;

// UIKit's raw values.
enum NSLayoutAttribute : long {
  NSLayoutAttributeNotAnAttribute = 0,
  NSLayoutAttributeLeft = 1,
  NSLayoutAttributeRight = 2,
  NSLayoutAttributeTop = 3,
  NSLayoutAttributeBottom = 4,
  NSLayoutAttributeLeading = 5,
  NSLayoutAttributeTrailing = 6,
  NSLayoutAttributeWidth = 7,
  NSLayoutAttributeHeight = 8,
  NSLayoutAttributeCenterX = 9,
  NSLayoutAttributeCenterY = 10,
  NSLayoutAttributeLastBaseline = 11,
  NSLayoutAttributeFirstBaseline = 12,
  NSLayoutAttributeLeftMargin = 13,
  NSLayoutAttributeRightMargin = 14,
  NSLayoutAttributeTopMargin = 15,
  NSLayoutAttributeBottomMargin = 16,
  NSLayoutAttributeLeadingMargin = 17,
  NSLayoutAttributeTrailingMargin = 18,
  NSLayoutAttributeCenterXWithinMargins = 19,
  NSLayoutAttributeCenterYWithinMargins = 20,
};

enum NSLayoutRelation : long {
  NSLayoutRelationLessThanOrEqual = -1,
  NSLayoutRelationEqual = 0,
  NSLayoutRelationGreaterThanOrEqual = 1,
};

// From 1 to 1000; a required constraint (1000) must hold, a lower one gives way to higher
// ones where they conflict.
using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000.0f;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750.0f;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250.0f;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50.0f;

// Which rectangle of the item's view a constraint measures.
enum class NSLayoutItemGuide {
  kNone,            // the view's own frame
  kSafeArea,        // view.safeAreaLayoutGuide (a storyboard's <viewLayoutGuide key="safeArea">)
  kLayoutMargins,   // view.layoutMarginsGuide (<viewLayoutGuide key="layoutMargins">)
  kTopLayoutGuide,  // the controller's topLayoutGuide; `view` is the controller's root view
  kBottomLayoutGuide,  // the controller's bottomLayoutGuide; likewise
};

struct NSLayoutItem {
  // Weak: see the file comment. Compared by identity.
  std::weak_ptr<UIView> view;
  NSLayoutItemGuide guide = NSLayoutItemGuide::kNone;
};

struct NSLayoutConstraint {
  NSLayoutItem firstItem;
  NSLayoutAttribute firstAttribute = NSLayoutAttributeNotAnAttribute;
  NSLayoutRelation relation = NSLayoutRelationEqual;
  // Absent for a constant rule (then secondAttribute is NotAnAttribute).
  std::optional<NSLayoutItem> secondItem;
  NSLayoutAttribute secondAttribute = NSLayoutAttributeNotAnAttribute;
  CGFloat multiplier = 1.0;
  CGFloat constant = 0.0;
  UILayoutPriority priority = UILayoutPriorityRequired;
  // The developer's name for it (Interface Builder's "Identifier"); empty when none.
  std::string identifier;
  // An inactive constraint is kept but takes no part in layout (a storyboard's
  // installed="NO" variations).
  bool active = true;
};

// Interface Builder's name of an attribute ("leading", "centerX", "topMargin",
// "lastBaseline"; "baseline" also reads as the last baseline), or absent for another text.
[[nodiscard]] std::optional<NSLayoutAttribute> NSLayoutAttributeFromName(std::string_view name);
// The name Interface Builder writes; "notAnAttribute" for NotAnAttribute.
[[nodiscard]] std::string_view NSLayoutAttributeName(NSLayoutAttribute attribute);

}  // namespace platform
