// File: platform/uikit/ui_view.h
//
// UIView: a rectangle of the screen with a background colour and subviews. A view owns its
// subviews (strong references, back to front) and knows its superview only weakly, so
// that a tree of views lives exactly as long as its root's owner keeps the root (a view
// controller keeps its root view) and a view taken out of the tree goes as soon as nobody
// else holds it. This is what lets a controller hold its outlets weakly: the tree keeps
// them alive, and a weak outlet reads as absent once its view has left the tree.
//
// Callers: the interface-file loader makes the views; the content extension changes them
// inside the host's calls; the host's result writer and renderer read them afterwards.
// Like UIKit, views are not thread-safe: every call is on the host's main thread.
//
// Example:
//   auto root = std::make_shared<platform::UIView>(platform::CGRectMake(0, 0, 375, 300));
//   auto label = std::make_shared<platform::UILabel>(platform::CGRectMake(16, 16, 343, 30));
//   root->addSubview(label);  // the root now owns the label

#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_object.h"
#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ns_layout_constraint.h"
#include "platform/uikit/ui_color.h"

namespace platform {

// How a view's content (an image view's picture) fills its bounds; UIKit's raw values.
enum UIViewContentMode : long {
  UIViewContentModeScaleToFill = 0,
  UIViewContentModeScaleAspectFit = 1,
  UIViewContentModeScaleAspectFill = 2,
  UIViewContentModeRedraw = 3,
  UIViewContentModeCenter = 4,
  UIViewContentModeTop = 5,
  UIViewContentModeBottom = 6,
  UIViewContentModeLeft = 7,
  UIViewContentModeRight = 8,
  UIViewContentModeTopLeft = 9,
  UIViewContentModeTopRight = 10,
  UIViewContentModeBottomLeft = 11,
  UIViewContentModeBottomRight = 12,
};

// Which of a view's margins and sizes follow its superview's size when the superview
// resizes and the view's frame is kept by its autoresizing mask rather than by
// constraints; UIKit's bits. Interface Builder writes them as <autoresizingMask
// flexibleMinX widthSizable flexibleMaxX flexibleMinY heightSizable flexibleMaxY>.
enum UIViewAutoresizing : unsigned long {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleRightMargin = 1 << 2,
  UIViewAutoresizingFlexibleTopMargin = 1 << 3,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
  UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

struct UIEdgeInsets {
  CGFloat top = 0.0;
  CGFloat left = 0.0;
  CGFloat bottom = 0.0;
  CGFloat right = 0.0;
  friend bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};

// UIKit's default layout margins of a view that is not a controller's root view.
inline constexpr UIEdgeInsets kUIViewDefaultLayoutMargins{8.0, 8.0, 8.0, 8.0};

class UIView : public NSObject {
 public:
  // init: a view with a zero frame.
  UIView() = default;
  // initWithFrame:
  explicit UIView(CGRect frame) : frame_(frame) {}

  // The class as UIKit names it ("UIView", "UILabel", "UIImageView"), for messages and
  // for the host's records.
  [[nodiscard]] virtual std::string_view className() const { return "UIView"; }

  const CGRect& frame() const { return frame_; }
  void setFrame(CGRect frame) { frame_ = frame; }
  // The view's own coordinate space: origin 0, the frame's size.
  [[nodiscard]] CGRect bounds() const { return CGRect{CGPoint{}, frame_.size}; }

  // Null (the default) draws nothing behind the content: the view is transparent.
  const std::shared_ptr<const UIColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const UIColor> color) {
    backgroundColor_ = std::move(color);
  }

  // tintColor: the view's own tint, else its nearest ancestor's, else the system's
  // (systemBlue for the current appearance); never null. A template picture is drawn in it.
  [[nodiscard]] std::shared_ptr<const UIColor> tintColor() const;
  // Null makes the view take its superview's tint again.
  void setTintColor(std::shared_ptr<const UIColor> color) { tintColor_ = std::move(color); }

  // A hidden view and its subviews are not drawn; they stay in the tree.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  UIViewContentMode contentMode() const { return contentMode_; }
  void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
  // From 0 (invisible) to 1 (opaque); the view and its subviews are drawn at it.
  CGFloat alpha() const { return alpha_; }
  void setAlpha(CGFloat alpha) { alpha_ = alpha < 0.0 ? 0.0 : (alpha > 1.0 ? 1.0 : alpha); }
  // Whether subviews are cut at the view's bounds (Interface Builder's clipsSubviews).
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  // Recorded as the interface file sets them; nothing here takes touches or composites.
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

  // Layout. The views keep what their interface file says of it; the frames stay as the
  // file gives them until something lays them out (platform/uikit/ns_layout_constraint.h
  // says how to read the constraints).
  //
  // The constraints placed on this view, in the file's order. Their items are this view,
  // its subviews, their descendants or guides of them.
  const std::vector<NSLayoutConstraint>& constraints() const { return constraints_; }
  void addConstraint(NSLayoutConstraint constraint) {
    constraints_.push_back(std::move(constraint));
  }
  // True: the frame is kept by the autoresizing mask, and constraints should not move the
  // view; Interface Builder writes NO for every view it lays out with constraints.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesMask_ = translates; }
  unsigned long autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned long mask) { autoresizingMask_ = mask; }
  // What the *Margin attributes and the layoutMargins guide measure from the bounds.
  const UIEdgeInsets& layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(UIEdgeInsets margins) { layoutMargins_ = margins; }
  // How strongly the view keeps to its content's natural size, per axis: hugging resists
  // growing, compression resistance shrinking (UIKit's defaults 250 and 750; a label from
  // Interface Builder hugs at 251).
  UILayoutPriority contentHuggingPriorityHorizontal() const { return hugging_[0]; }
  UILayoutPriority contentHuggingPriorityVertical() const { return hugging_[1]; }
  void setContentHuggingPriority(UILayoutPriority horizontal, UILayoutPriority vertical) {
    hugging_[0] = horizontal;
    hugging_[1] = vertical;
  }
  UILayoutPriority compressionResistancePriorityHorizontal() const { return resistance_[0]; }
  UILayoutPriority compressionResistancePriorityVertical() const { return resistance_[1]; }
  void setCompressionResistancePriority(UILayoutPriority horizontal, UILayoutPriority vertical) {
    resistance_[0] = horizontal;
    resistance_[1] = vertical;
  }

  // Back to front; the view owns them.
  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  // Null for a root view, or once the superview is gone.
  [[nodiscard]] std::shared_ptr<UIView> superview() const { return superview_.lock(); }

  // Puts `view` in front of the other subviews, first taking it out of its old superview
  // (this one too). Null, this view itself and any of its ancestors are ignored, since
  // adding them would make a cycle that nothing could free (UIKit raises there).
  void addSubview(const std::shared_ptr<UIView>& view);
  // Takes this view out of its superview, which lets go of it; no effect on a root view.
  void removeFromSuperview();
  // Whether `view` is this view or one of its ancestors.
  [[nodiscard]] bool isDescendantOfView(const UIView& view) const;

 private:
  CGRect frame_;
  std::shared_ptr<const UIColor> backgroundColor_;
  std::shared_ptr<const UIColor> tintColor_;  // null: inherited
  bool hidden_ = false;
  UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
  CGFloat alpha_ = 1.0;
  bool clipsToBounds_ = false;
  bool userInteractionEnabled_ = true;
  bool opaque_ = true;
  std::vector<NSLayoutConstraint> constraints_;
  bool translatesMask_ = true;
  unsigned long autoresizingMask_ = UIViewAutoresizingNone;
  UIEdgeInsets layoutMargins_ = kUIViewDefaultLayoutMargins;
  UILayoutPriority hugging_[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
  UILayoutPriority resistance_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
  // Strong: the tree owns its views.
  std::vector<std::shared_ptr<UIView>> subviews_;
  // Weak: a subview must not keep its superview alive, or no tree would ever be freed.
  std::weak_ptr<UIView> superview_;
};

}  // namespace platform
