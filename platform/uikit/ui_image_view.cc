#include "platform/uikit/ui_image_view.h"

namespace platform {

UIImageView::UIImageView(std::shared_ptr<const UIImage> image) : image_(std::move(image)) {
  if (image_ && image_->scale() > 0.0) {
    setFrame(CGRectMake(0.0, 0.0, image_->pixelWidth() / image_->scale(),
                        image_->pixelHeight() / image_->scale()));
  }
}

}  // namespace platform
