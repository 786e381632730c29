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

  // A hidden view and its subviews are not drawn; they stay in the tree.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  UIViewContentMode contentMode() const { return contentMode_; }
  void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }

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
  bool hidden_ = false;
  UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
  // Strong: the tree owns its views.
  std::vector<std::shared_ptr<UIView>> subviews_;
  // Weak: a subview must not keep its superview alive, or no tree would ever be freed.
  std::weak_ptr<UIView> superview_;
};

}  // namespace platform
