// File: platform/render/expanded_notification.cc

#include "platform/render/expanded_notification.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/render/notification_parts.h"
#include "platform/render/pictures/picture_file.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

constexpr double kPlatterRadius = 18.0;
constexpr double kHeaderHeight = 40.0;
constexpr double kPadding = 12.0;
constexpr double kIconSide = 20.0;
constexpr double kIconRadius = 5.0;
constexpr double kGap = 8.0;
constexpr double kTextSize = 15.0;
constexpr double kHeaderTextSize = 13.0;
constexpr double kLineHeight = 20.0;
// A body longer than this many points is cut, so that the picture stays within cairo's
// limits at 3x; a notification's body is far shorter on any real payload.
constexpr double kMaximumBodyHeight = 4000.0;

// How much the screen behind is dimmed while the notification is open.
double dimmingFor(UIAppearance appearance) { return appearance.dark ? 0.55 : 0.35; }

// Where the platter is across the screen.
struct PlatterSpan {
  double x;
  double y;
  double width;
  double right;
};

PlatterSpan platterSpanOn(const UIDeviceScreen& device) {
  const double screenWidth = device.size.width;
  PlatterSpan span;
  span.x = kUINotificationPlatterMargin;
  span.y = device.safeArea.top + kUINotificationPlatterMargin;
  span.width = screenWidth - 2.0 * kUINotificationPlatterMargin;
  span.right = span.x + span.width;
  return span;
}

// The system's labels by their report names, in drawing order.
using NamedLabels = std::vector<std::pair<std::string, std::shared_ptr<UILabel>>>;

// The header: the app's icon, and its name and the time as labels on `root`.
void layOutHeader(const PlatterSpan& platter, const std::string& appName,
                  const std::shared_ptr<UIColor>& secondary, UIView& root,
                  ExpandedNotificationLayout& layout, NamedLabels& labels) {
  layout.icon = CGRectMake(platter.x + kPadding, platter.y + (kHeaderHeight - kIconSide) / 2.0,
                           kIconSide, kIconSide);
  auto time = makeNotificationLabel("now", kNotificationBodyFace, kHeaderTextSize, kLineHeight,
                                    secondary, 1);
  const CGSize timeSize = UILabelSizeThatFits(*time, CGSize{100.0, kLineHeight});
  const double headerTextY = platter.y + (kHeaderHeight - kLineHeight) / 2.0;
  time->setFrame(CGRectMake(platter.right - kPadding - timeSize.width, headerTextY, timeSize.width,
                            kLineHeight));
  const double nameX = layout.icon.origin.x + kIconSide + kGap;
  layout.appName = CGRectMake(
      nameX, headerTextY, std::max(0.0, time->frame().origin.x - kGap - nameX), kLineHeight);
  auto name = makeNotificationLabel(appName, kNotificationTitleFace, kHeaderTextSize,
                                    kLineHeight, secondary, 1);
  name->setFrame(layout.appName);
  root.addSubview(name);
  if (!appName.empty()) labels.emplace_back("app", name);
  root.addSubview(time);
}

// The title, subtitle and body as labels on `root`, from `bottom` down (below a padding
// when they follow the extension's view); the platter's new bottom.
double layOutDefaultContent(const PlatterSpan& platter, const ExpandedNotificationContent& content,
                            bool belowExtension, double bottom,
                            const std::shared_ptr<UIColor>& primary, UIView& root,
                            ExpandedNotificationLayout& layout, NamedLabels& labels) {
  const double x = platter.x + kPadding;
  const double width = platter.width - 2.0 * kPadding;
  double y = belowExtension ? bottom + kPadding : bottom;
  const double top = y;
  for (const auto& [name, line] :
       {std::pair{"title", &content.title}, std::pair{"subtitle", &content.subtitle}}) {
    if (line->empty()) continue;
    auto label = makeNotificationLabel(*line, kNotificationTitleFace, kTextSize, kLineHeight,
                                       primary, 1);
    label->setFrame(CGRectMake(x, y, width, kLineHeight));
    root.addSubview(label);
    labels.emplace_back(name, label);
    y += kLineHeight;
  }
  if (!content.body.empty()) {
    auto body = makeNotificationLabel(content.body, kNotificationBodyFace, kTextSize, kLineHeight,
                                      primary, 0);
    const CGSize size = UILabelSizeThatFits(*body, CGSize{width, kMaximumBodyHeight});
    body->setFrame(CGRectMake(x, y, width, std::max(size.height, kLineHeight)));
    root.addSubview(body);
    labels.emplace_back("body", body);
    y += body->frame().size.height;
  }
  layout.defaultContent = CGRectMake(x, top, width, y - top);
  return y + kPadding;
}

// The picture of the whole screen at the device's scale; false, with the error set, when
// it is too large to draw or to hold.
bool makeScreenPicture(const UIDeviceScreen& device, CGSize screen, double extensionHeight,
                       UIRenderedPicture& picture, std::shared_ptr<NSError>* error) {
  const double scale = device.scale;
  const double pixelWidth = std::ceil(screen.width * scale);
  const double pixelHeight = std::ceil(screen.height * scale);
  if (pixelHeight > kUIRenderMaxPixels || pixelWidth > kUIRenderMaxPixels) {
    setError(error, NSError::errorWithDomain(
                        kPictureFileErrorDomain, EINVAL,
                        "the expanded notification is too tall to draw: the extension's view is " +
                            std::to_string(extensionHeight) + " points high"));
    return false;
  }
  picture.surface.reset(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(pixelWidth), static_cast<int>(pixelHeight)));
  if (cairo_surface_status(picture.surface.get()) != CAIRO_STATUS_SUCCESS) {
    setError(error, NSError::errorWithDomain(kPictureFileErrorDomain, ENOMEM,
                                             "the expanded notification cannot be held in memory"));
    return false;
  }
  return true;
}

// The screen behind, dimmed while the notification is open.
void drawScreenBehind(cairo_t* cr, double screenHeight, UIAppearance appearance) {
  paintLockScreen(cr, screenHeight);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, dimmingFor(appearance));
  cairo_paint(cr);
}

// The platter and everything on it, cut at its rounded corners: its card, the icon, the
// extension's view at its place, and the header and default content's labels.
void drawPlatter(cairo_t* cr, const ExpandedNotificationLayout& layout,
                 const NotificationPalette& palette, const UIView* extensionRoot,
                 const UIView& root, UIRenderReport* report) {
  cairo_save(cr);
  addRoundedRectangle(cr, layout.platter, kPlatterRadius);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, palette.card[0], palette.card[1], palette.card[2], palette.card[3]);
  cairo_paint(cr);

  addRoundedRectangle(cr, layout.icon, kIconRadius);
  cairo_set_source_rgb(cr, 0.96, 0.70, 0.16);
  cairo_fill(cr);

  if (extensionRoot) {
    cairo_save(cr);
    cairo_rectangle(cr, layout.extensionView.origin.x, layout.extensionView.origin.y,
                    layout.extensionView.size.width, layout.extensionView.size.height);
    cairo_clip(cr);
    cairo_translate(cr, layout.extensionView.origin.x - extensionRoot->frame().origin.x,
                    layout.extensionView.origin.y - extensionRoot->frame().origin.y);
    UIDrawView(cr, *extensionRoot, report);
    cairo_restore(cr);
  }

  UIDrawView(cr, root, report);
  cairo_restore(cr);
}

}  // namespace

std::optional<ExpandedNotification> drawExpandedNotification(
    const UIDeviceScreen& device, const UIView* extensionRoot,
    const ExpandedNotificationContent& content, std::shared_ptr<NSError>* error) {
  const UIAppearance appearance = currentAppearance();
  const NotificationPalette palette = notificationPaletteFor(appearance);
  const std::shared_ptr<UIColor> primary = notificationLabelColor(appearance);
  const std::shared_ptr<UIColor> secondary = UIColor::colorWithRed(
      palette.secondaryText[0], palette.secondaryText[1], palette.secondaryText[2], 1.0);
  ExpandedNotification drawn;
  ExpandedNotificationLayout& layout = drawn.layout;
  const PlatterSpan platter = platterSpanOn(device);

  auto root = std::make_shared<UIView>();
  NamedLabels labels;
  layOutHeader(platter, content.appName, secondary, *root, layout, labels);

  // The extension's view, at its own size, under the header.
  const CGSize extensionSize = extensionRoot ? extensionRoot->frame().size : CGSize{};
  layout.extensionView = CGRectMake(platter.x, platter.y + kHeaderHeight,
                                    extensionRoot ? std::min(extensionSize.width, platter.width) : 0.0,
                                    std::max(0.0, extensionSize.height));
  double bottom = layout.extensionView.origin.y + layout.extensionView.size.height;

  // The default content below it.
  const bool hasText = !content.title.empty() || !content.subtitle.empty() || !content.body.empty();
  if ((!content.defaultContentHidden || !extensionRoot) && hasText) {
    bottom = layOutDefaultContent(platter, content, extensionRoot != nullptr, bottom, primary,
                                  *root, layout, labels);
  }
  layout.platter = CGRectMake(platter.x, platter.y, platter.width, bottom - platter.y);
  const double screenWidth = device.size.width;
  const double screenHeight = bottom + std::max(kUINotificationPlatterMargin, device.safeArea.bottom);
  root->setFrame(CGRectMake(0.0, 0.0, screenWidth, screenHeight));

  if (!makeScreenPicture(device, CGSize{screenWidth, screenHeight}, extensionSize.height,
                         drawn.picture, error)) {
    return std::nullopt;
  }
  CairoContext context(cairo_create(drawn.picture.surface.get()));
  cairo_t* cr = context.get();
  cairo_scale(cr, device.scale, device.scale);
  drawScreenBehind(cr, screenHeight, appearance);
  drawPlatter(cr, layout, palette, extensionRoot, *root, &drawn.picture.report);
  context.reset();
  cairo_surface_flush(drawn.picture.surface.get());
  for (const auto& [name, label] : labels) {
    if (const UILabelDrawing* drawing = drawn.picture.report.drawingOf(*label)) {
      drawn.labels.push_back(UIRenderReportLabelOf(name, *label, *drawing));
    }
  }
  return drawn;
}

}  // namespace platform
