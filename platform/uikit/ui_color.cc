// File: platform/uikit/ui_color.cc

#include "platform/uikit/ui_color.h"

#include <cmath>
#include <utility>

#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_resources.h"

namespace platform {

UIColor::UIColor(std::optional<std::string> name, std::string colorSpace,
                 std::array<double, 4> rgba)
    : name_(std::move(name)), colorSpace_(std::move(colorSpace)), rgba_(rgba) {}

std::shared_ptr<UIColor> UIColor::colorNamed(std::string_view name) {
  const auto catalog = mainBundleAssetCatalog();
  if (catalog == nullptr) return nullptr;
  auto color = catalog->colorNamed(name);
  if (!color) return nullptr;
  return std::make_shared<UIColor>(std::string(name), std::move(color->colorSpace), color->rgba);
}

std::shared_ptr<UIColor> UIColor::systemColorNamed(std::string_view name) {
  auto color = platform::systemColorNamed(name, currentAppearance());
  if (!color) return nullptr;
  return std::make_shared<UIColor>(std::string(name), std::move(color->colorSpace), color->rgba);
}

std::shared_ptr<UIColor> UIColor::colorWithRed(double red, double green, double blue,
                                               double alpha) {
  std::array<double, 4> rgba = {red, green, blue, alpha};
  bool extended = false;
  for (double& component : rgba) {
    if (!std::isfinite(component)) component = 0.0;
    if (component < 0.0 || component > 1.0) extended = true;
  }
  return std::make_shared<UIColor>(std::nullopt, extended ? "extended-srgb" : "srgb", rgba);
}

bool UIColor::isEqual(const UIColor& other) const {
  return name_ == other.name_ && colorSpace_ == other.colorSpace_ && rgba_ == other.rgba_;
}

}  // namespace platform
