// File: platform/uikit/ui_image.cc

#include "platform/uikit/ui_image.h"

#include <utility>

#include "platform/uikit/asset_catalog.h"

namespace platform {

UIImage::UIImage(std::string assetName, std::filesystem::path filePath, double scale,
                 std::uint32_t pixelWidth, std::uint32_t pixelHeight)
    : assetName_(std::move(assetName)),
      filePath_(std::move(filePath)),
      scale_(scale),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight) {}

std::shared_ptr<UIImage> UIImage::imageNamed(std::string_view name) {
  const auto catalog = mainBundleAssetCatalog();
  if (catalog == nullptr) return nullptr;
  auto image = catalog->imageNamed(name);
  if (!image) return nullptr;
  return std::make_shared<UIImage>(std::move(image->name), std::move(image->file), image->scale,
                                   image->pixelWidth, image->pixelHeight);
}

}  // namespace platform
