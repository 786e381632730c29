// File: platform/uikit/ui_image.h
//
// UIImage: a picture from the main bundle's asset catalogue (an `.imageset` folder; see
// platform/uikit/asset_catalog/asset_catalog.h). It remembers the asset name it was loaded by, for the
// host's record of what a view shows, and the picture file that the catalogue chose for
// the device and the appearance, for the renderer, which reads the file only when it
// draws it (PNG, JPEG, HEIF, PDF or SVG), at the size it is drawn.
//
// The rendering mode says whether a view draws the picture as it is or as a template: its
// shape (alpha) in the view's tintColor. Automatic follows the set's
// template-rendering-intent; an image view draws an automatic picture as it is unless
// the set asks for a template.
//
// Images are immutable. Callers: the content extension's view controller, on the host's
// thread; the host's renderer. Every function here may be called from any thread.
//
// Example:
//   backgroundImage->setImage(platform::UIImage::imageNamed("bg_man_pt"));  // null: none

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/ns_object.h"

namespace platform {

// UIKit's raw values.
enum UIImageRenderingMode : long {
  UIImageRenderingModeAutomatic = 0,
  UIImageRenderingModeAlwaysOriginal = 1,
  UIImageRenderingModeAlwaysTemplate = 2,
};

class UIImage final : public NSObject {
 public:
  // The picture of that name, or null when the catalogue has none (or it is broken, which
  // the catalogue reports).
  [[nodiscard]] static std::shared_ptr<UIImage> imageNamed(std::string_view name);

  const std::string& assetName() const { return assetName_; }
  const std::filesystem::path& filePath() const { return filePath_; }
  // Pixels per point: 1, 2 or 3.
  double scale() const { return scale_; }
  // Size in pixels from the file's header; 0 when the format does not say (only PNG
  // headers are read).
  std::uint32_t pixelWidth() const { return pixelWidth_; }
  std::uint32_t pixelHeight() const { return pixelHeight_; }

  // As imageWithRenderingMode gave it; Automatic for a picture fresh from the catalogue.
  UIImageRenderingMode renderingMode() const { return renderingMode_; }
  // The set's template-rendering-intent is "template".
  bool isTemplateByIntent() const { return templateByIntent_; }
  // Whether a view draws this picture as a template, in its tintColor.
  [[nodiscard]] bool drawsAsTemplate() const {
    return renderingMode_ == UIImageRenderingModeAlwaysTemplate ||
           (renderingMode_ == UIImageRenderingModeAutomatic && templateByIntent_);
  }
  // A vector file (PDF, SVG) is drawn from its vector form at whatever size it is drawn;
  // otherwise it is a bitmap of its own size at the screen's scale, as Xcode makes it.
  bool preservesVectorRepresentation() const { return preservesVector_; }

  // imageWithRenderingMode: the same picture in another mode.
  [[nodiscard]] std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;

  // What the catalogue says of the picture beside its file.
  struct AssetProperties {
    bool templateByIntent = false;
    bool preservesVectorRepresentation = false;
    UIImageRenderingMode renderingMode = UIImageRenderingModeAutomatic;
  };

  // Public for std::make_shared; use imageNamed.
  UIImage(std::string assetName, std::filesystem::path filePath, double scale,
          std::uint32_t pixelWidth, std::uint32_t pixelHeight);
  UIImage(std::string assetName, std::filesystem::path filePath, double scale,
          std::uint32_t pixelWidth, std::uint32_t pixelHeight, AssetProperties properties);

 private:
  const std::string assetName_;
  const std::filesystem::path filePath_;
  const double scale_;
  const std::uint32_t pixelWidth_;
  const std::uint32_t pixelHeight_;
  const bool templateByIntent_;
  const bool preservesVector_;
  const UIImageRenderingMode renderingMode_;
};

}  // namespace platform
