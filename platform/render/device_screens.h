// File: platform/render/device_screens.h
//
// The iPhones a campaign is reviewed on: each screen's size in points, its scale (pixels
// per point) and its safe area in portrait, and the width the device gives a notification
// content extension's view. The figures are the devices' published ones:
//
//   device                       screen (points)  scale  safe area top, bottom
//   iPhone SE (3rd generation)   375 x 667        2      20, 0   (status bar, home button)
//   iPhone 15                    393 x 852        3      59, 34  (Dynamic Island, home indicator)
//   iPhone 15 Pro Max            430 x 932        3      59, 34
//
// A notification, banner or expanded, is a platter inset 8 points from the screen's
// sides; the content extension's view spans the platter's width (359 points on a
// 375-point screen), and its first height is that width times the bundle's
// UNNotificationExtensionInitialContentSizeRatio.
//
// Callers: the content host (--device), the banner tool and the preview's page, which
// lists the table (NotificationBanner --list-devices). Constant data.

#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_view.h"

namespace platform {

struct UIDeviceScreen {
  std::string_view name;  // as the maker names the model: "iPhone 15"
  std::string_view slug;  // for file names: "iphone-15"
  CGSize size;            // portrait, points
  double scale;           // pixels per point
  UIEdgeInsets safeArea;  // portrait
};

// The gap between a notification platter and the screen's sides, in points.
inline constexpr CGFloat kUINotificationPlatterMargin = 8.0;

// The table, smallest screen first.
[[nodiscard]] std::span<const UIDeviceScreen> UIDeviceScreens();

// The device of that name or slug, or absent.
[[nodiscard]] std::optional<UIDeviceScreen> UIDeviceScreenNamed(std::string_view nameOrSlug);

// The width the device gives a notification content extension's view.
[[nodiscard]] CGFloat UIContentExtensionWidth(const UIDeviceScreen& device);

// The content extension's first frame on the device: its width, and that width times
// `ratio` (UNNotificationExtensionInitialContentSizeRatio) as its height.
[[nodiscard]] CGSize UIContentExtensionInitialSize(const UIDeviceScreen& device, double ratio);

}  // namespace platform
