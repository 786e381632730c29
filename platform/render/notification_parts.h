// File: platform/render/notification_parts.h
//
// What the system's notification pictures (the banner, the expanded notification) are
// made of: labels in device faces with a fixed line height, and rounded rectangles.
// Internal to platform/render.

#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_label.h"

namespace platform {

// The system's faces for notifications, as device faces so that they go through the same
// substitution as an extension's: a medium sans for titles, the regular sans for the rest.
inline constexpr std::string_view kNotificationTitleFace = "HelveticaNeue-Medium";
inline constexpr std::string_view kNotificationBodyFace = "HelveticaNeue";

// The colours of a notification in one appearance. The platter stands for the system's
// notification material, a blur the host does not draw: a flat colour of about its light or
// dark tone. The text is UIKit's label colour for the appearance; the time and the app's
// name are a grey of about the secondary label colour over the platter.
struct NotificationPalette {
  double card[4];
  double secondaryText[3];
};

[[nodiscard]] NotificationPalette notificationPaletteFor(UIAppearance appearance);
// UIKit's labelColor in `appearance`.
[[nodiscard]] std::shared_ptr<UIColor> notificationLabelColor(UIAppearance appearance);

// A label of `text` in `face` at `size` points on lines of `lineHeight`, cut at the tail
// after `lines` lines (0: as many as its height holds). The system font stands in for a
// face the host took away.
[[nodiscard]] std::shared_ptr<UILabel> makeNotificationLabel(const std::string& text,
                                                             std::string_view face, double size,
                                                             double lineHeight,
                                                             const std::shared_ptr<UIColor>& color,
                                                             long lines);

// Paints the whole context with the dark lock screen that both pictures stand on, a
// gradient `screenHeight` points tall.
void paintLockScreen(cairo_t* context, double screenHeight);

// Adds a rounded rectangle to the context's path as a closed sub-path.
void addRoundedRectangle(cairo_t* context, const CGRect& rect, double radius);

}  // namespace platform
