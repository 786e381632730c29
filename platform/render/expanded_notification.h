// File: platform/render/expanded_notification.h
//
// The expanded notification as the device shows it when the person opens a notification
// of the content extension's category: the top of the screen, dimmed behind a platter 8
// points from its sides, below the safe area's top. On the platter, top to bottom:
//   - the header: the app's icon (a rounded square), the app's name and the time ("now");
//   - the content extension's view, at the platter's width, cut at the platter's corners
//     (none for a notification that the extension was not given: the device then shows
//     its own expanded view, the default content alone);
//   - the notification's default content (title and subtitle in the medium face, then
//     the whole body), unless the bundle sets UNNotificationExtensionDefaultContentHidden
//     and the extension's view is shown.
// The platter and its text follow the device's appearance (currentAppearance): a light
// platter with dark text, or a dark one with light text.
//
// Layout, in points: header 40 high, icon 20 x 20 at 12 from the platter's left, text 15
// points on lines of 20, default content padded 12 on every side; platter corner radius
// 18. The picture is the screen's width at the device's scale, and as high as the platter
// plus the larger of 8 points and the safe area's bottom.
//
// Callers: the content host (--render-notification) and the tests, on one thread. The
// views are only read.
//
// Example:
//   std::shared_ptr<platform::NSError> error;
//   auto drawn = platform::drawExpandedNotification(device, root.get(), content, &error);
//   if (!drawn || !drawn->picture.writePNG("notification.png", &error)) { /* say why */ }

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/render/device_screens.h"
#include "platform/render/render_report.h"
#include "platform/render/view_renderer.h"
#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_view.h"

namespace platform {

struct ExpandedNotificationContent {
  std::string appName;
  std::string title;
  std::string subtitle;
  std::string body;
  bool defaultContentHidden = false;  // UNNotificationExtensionDefaultContentHidden
};

// Where the parts stand, in the picture's points.
struct ExpandedNotificationLayout {
  CGRect platter;
  CGRect icon;
  CGRect appName;
  CGRect extensionView;   // the extension's root view on the platter; empty without one
  CGRect defaultContent;  // empty when hidden or when the content has no text
};

struct ExpandedNotification {
  UIRenderedPicture picture;  // its report covers the extension's labels too
  ExpandedNotificationLayout layout;
  // The system's own drawn labels, for the render report: "app" (the header's name),
  // "title", "subtitle", "body" (the default content's, when shown). The extension's
  // labels are its caller's to name.
  std::vector<UIRenderReportLabel> labels;
};

// Draws the extension's view `extensionRoot` (laid out already: its frame's size is what
// the platter shows; null when the extension does not show this notification) in the
// expanded notification of `content` on `device`. Absent with an error only when the
// picture cannot be made.
[[nodiscard]] std::optional<ExpandedNotification> drawExpandedNotification(
    const UIDeviceScreen& device, const UIView* extensionRoot,
    const ExpandedNotificationContent& content, std::shared_ptr<NSError>* error);

}  // namespace platform
