// File: platform/uikit/ui_image.h
//
// UIImage: a picture from the main bundle's asset catalogue (an `.imageset` folder; see
// platform/uikit/asset_catalog.h). It remembers the asset name it was loaded by, for the
// host's record of what a view shows, and the picture file that the catalogue chose for
// the device, for the renderer.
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

  // Public for std::make_shared; use imageNamed.
  UIImage(std::string assetName, std::filesystem::path filePath, double scale,
          std::uint32_t pixelWidth, std::uint32_t pixelHeight);

 private:
  const std::string assetName_;
  const std::filesystem::path filePath_;
  const double scale_;
  const std::uint32_t pixelWidth_;
  const std::uint32_t pixelHeight_;
};

}  // namespace platform
