// File: platform/uikit/ui_image.cc

#include "platform/uikit/ui_image.h"

#include <utility>

#include "platform/uikit/asset_catalog/asset_catalog.h"

namespace platform {

UIImage::UIImage(std::string assetName, std::filesystem::path filePath, double scale,
                 std::uint32_t pixelWidth, std::uint32_t pixelHeight)
    : UIImage(std::move(assetName), std::move(filePath), scale, pixelWidth, pixelHeight,
              AssetProperties{}) {}

UIImage::UIImage(std::string assetName, std::filesystem::path filePath, double scale,
                 std::uint32_t pixelWidth, std::uint32_t pixelHeight, AssetProperties properties)
    : assetName_(std::move(assetName)),
      filePath_(std::move(filePath)),
      scale_(scale),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      templateByIntent_(properties.templateByIntent),
      preservesVector_(properties.preservesVectorRepresentation),
      renderingMode_(properties.renderingMode) {}

std::shared_ptr<UIImage> UIImage::imageNamed(std::string_view name) {
  const auto catalog = mainBundleAssetCatalog();
  if (catalog == nullptr) return nullptr;
  auto image = catalog->imageNamed(name);
  if (!image) return nullptr;
  return std::make_shared<UIImage>(
      std::move(image->name), std::move(image->file), image->scale, image->pixelWidth,
      image->pixelHeight,
      AssetProperties{image->renderingIntent == ImageRenderingIntent::kTemplate,
                      image->preservesVectorRepresentation, UIImageRenderingModeAutomatic});
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
  return std::make_shared<UIImage>(assetName_, filePath_, scale_, pixelWidth_, pixelHeight_,
                                   AssetProperties{templateByIntent_, preservesVector_, mode});
}

}  // namespace platform
