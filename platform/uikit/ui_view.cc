#include "platform/uikit/ui_view.h"

#include <algorithm>

namespace platform {

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  if (!view || isDescendantOfView(*view)) return;
  // Held across the removal, which may drop the old superview's last reference to it.
  std::shared_ptr<UIView> keep = view;
  keep->removeFromSuperview();
  keep->superview_ = selfAs<UIView>();
  subviews_.push_back(std::move(keep));
}

void UIView::removeFromSuperview() {
  std::shared_ptr<UIView> parent = superview_.lock();
  superview_.reset();
  if (!parent) return;
  auto& siblings = parent->subviews_;
  auto it =
      std::find_if(siblings.begin(), siblings.end(),
                   [this](const std::shared_ptr<UIView>& child) { return child.get() == this; });
  if (it == siblings.end()) return;
  // The erase may drop the last reference to this view; keep it until the call returns.
  std::shared_ptr<UIView> self = std::move(*it);
  siblings.erase(it);
}

std::shared_ptr<const UIColor> UIView::tintColor() const {
  if (tintColor_) return tintColor_;
  for (std::shared_ptr<UIView> ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
    if (ancestor->tintColor_) return ancestor->tintColor_;
  }
  // UIKit's default tint, for the current appearance.
  return UIColor::systemBlueColor();
}

bool UIView::isDescendantOfView(const UIView& view) const {
  if (&view == this) return true;
  for (std::shared_ptr<UIView> ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
    if (ancestor.get() == &view) return true;
  }
  return false;
}

}  // namespace platform
