// File: platform/render/notification_parts.cc

#include "platform/render/notification_parts.h"

#include <numbers>

#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_font.h"

namespace platform {

NotificationPalette notificationPaletteFor(UIAppearance appearance) {
  if (appearance.dark) {
    return appearance.highContrast
               ? NotificationPalette{{0.09, 0.09, 0.10, 1.0}, {0.76, 0.76, 0.80}}
               : NotificationPalette{{0.15, 0.15, 0.16, 0.97}, {0.60, 0.60, 0.64}};
  }
  return appearance.highContrast ? NotificationPalette{{1.0, 1.0, 1.0, 1.0}, {0.30, 0.30, 0.33}}
                                 : NotificationPalette{{0.96, 0.96, 0.97, 0.97}, {0.42, 0.42, 0.45}};
}

std::shared_ptr<UIColor> notificationLabelColor(UIAppearance appearance) {
  const auto label = systemColorNamed("labelColor", appearance);
  return std::make_shared<UIColor>("labelColor", label->colorSpace, label->rgba);
}

std::shared_ptr<UILabel> makeNotificationLabel(const std::string& text, std::string_view face,
                                               double size, double lineHeight,
                                               const std::shared_ptr<UIColor>& color, long lines) {
  auto label = std::make_shared<UILabel>();
  auto font = UIFont::fontWithName(face, size);
  if (!font) font = UIFont::systemFontOfSize(size);
  auto style = std::make_shared<NSMutableParagraphStyle>();
  style->setMinimumLineHeight(lineHeight);
  style->setMaximumLineHeight(lineHeight);
  label->setAttributedText(std::make_shared<NSAttributedString>(
      text,
      NSAttributeDictionary{.font = font, .foregroundColor = color, .paragraphStyle = style}));
  label->setFont(font);
  label->setTextColor(color);
  label->setNumberOfLines(lines);
  label->setLineBreakMode(NSLineBreakByTruncatingTail);
  return label;
}

void paintLockScreen(cairo_t* context, double screenHeight) {
  cairo_pattern_t* screen = cairo_pattern_create_linear(0.0, 0.0, 0.0, screenHeight);
  cairo_pattern_add_color_stop_rgb(screen, 0.0, 0.11, 0.15, 0.20);
  cairo_pattern_add_color_stop_rgb(screen, 1.0, 0.23, 0.18, 0.29);
  cairo_set_source(context, screen);
  cairo_paint(context);
  cairo_pattern_destroy(screen);
}

void addRoundedRectangle(cairo_t* context, const CGRect& rect, double radius) {
  const double x = rect.origin.x;
  const double y = rect.origin.y;
  const double w = rect.size.width;
  const double h = rect.size.height;
  constexpr double kQuarter = std::numbers::pi / 2.0;
  cairo_new_sub_path(context);
  cairo_arc(context, x + w - radius, y + radius, radius, -kQuarter, 0.0);
  cairo_arc(context, x + w - radius, y + h - radius, radius, 0.0, kQuarter);
  cairo_arc(context, x + radius, y + h - radius, radius, kQuarter, 2.0 * kQuarter);
  cairo_arc(context, x + radius, y + radius, radius, 2.0 * kQuarter, 3.0 * kQuarter);
  cairo_close_path(context);
}

}  // namespace platform
