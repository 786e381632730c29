// File: platform/uikit/ui_image_view.h
//
// UIImageView: a view that shows one picture, or none. The picture fills the view as its
// contentMode says (the host's renderer draws it; scale to fill by default).
//
// Callers: the interface-file loader, the content extension inside the host's calls, the
// host's result writer and renderer. Main thread only, like every view.
//
// Example:
//   imageView->setImage(platform::UIImage::imageNamed("bg_man_pt"));  // null: no picture

#pragma once

#include <memory>
#include <string_view>

#include "platform/uikit/ui_image.h"
#include "platform/uikit/ui_view.h"

namespace platform {

class UIImageView : public UIView {
 public:
  UIImageView() = default;
  explicit UIImageView(CGRect frame) : UIView(frame) {}
  // initWithImage: a view as large as the picture, in points.
  explicit UIImageView(std::shared_ptr<const UIImage> image);

  std::string_view className() const override { return "UIImageView"; }

  // Null when the view shows no picture.
  const std::shared_ptr<const UIImage>& image() const { return image_; }
  // Null leaves the view without a picture.
  void setImage(std::shared_ptr<const UIImage> image) { image_ = std::move(image); }

 private:
  std::shared_ptr<const UIImage> image_;
};

}  // namespace platform
