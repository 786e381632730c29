// File: platform/render/device_screens.cc

#include "platform/render/device_screens.h"

namespace platform {
namespace {

constexpr UIDeviceScreen kDevices[] = {
    {"iPhone SE (3rd generation)", "iphone-se-3", {375.0, 667.0}, 2.0, {20.0, 0.0, 0.0, 0.0}},
    {"iPhone 15", "iphone-15", {393.0, 852.0}, 3.0, {59.0, 0.0, 34.0, 0.0}},
    {"iPhone 15 Pro Max", "iphone-15-pro-max", {430.0, 932.0}, 3.0, {59.0, 0.0, 34.0, 0.0}},
};

}  // namespace

std::span<const UIDeviceScreen> UIDeviceScreens() { return kDevices; }

std::optional<UIDeviceScreen> UIDeviceScreenNamed(std::string_view nameOrSlug) {
  for (const UIDeviceScreen& device : kDevices) {
    if (device.name == nameOrSlug || device.slug == nameOrSlug) return device;
  }
  return std::nullopt;
}

CGFloat UIContentExtensionWidth(const UIDeviceScreen& device) {
  return device.size.width - 2.0 * kUINotificationPlatterMargin;
}

CGSize UIContentExtensionInitialSize(const UIDeviceScreen& device, double ratio) {
  const CGFloat width = UIContentExtensionWidth(device);
  return CGSize{width, width * ratio};
}

}  // namespace platform
