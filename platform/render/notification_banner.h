// File: platform/render/notification_banner.h
//
// The notification as it arrives: the banner that slides in at the top of the screen,
// drawn from what the service program's --result says the device displays, in the light or
// dark appearance. A rounded card (light or dark) on a dark screen top, with the app's icon at the left; the title and the subtitle in a
// medium face on one line each, the body in the regular face on up to four lines, each cut
// at the tail with an ellipsis; "now" at the top right; and, when the first attachment is a
// picture, its thumbnail at the right, filling a rounded square (an audio or video
// attachment shows a tile marked with its kind, a picture that cannot be read a tile
// marked "?").
//
// Layout, in points (the picture is drawn at the screen's scale, kUIScreenScale unless a
// device's screen is given):
//   screen width 375 (or the device's); card 8 from the screen's edges and below the safe
//   area's top, corner radius 18, padding 12;
//   icon 38 x 38; thumbnail 44 x 44; text 15 points on lines of 20.
//
// Callers: the NotificationBanner tool (tools/notification_banner/notification_banner_main.cc) and
// the tests, on one thread. No state of its own.
//
// Example:
//   platform::NotificationBannerContent content{.title = "Sunflower season", .body = "..."};
//   auto picture = platform::drawNotificationBanner(content, &error);

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/render/render_report.h"
#include "platform/render/view_renderer.h"
#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_appearance.h"

namespace platform {

struct NotificationBannerAttachment {
  std::filesystem::path file;  // the attachment's file (from its file URL)
  std::string type;            // its uniform type identifier: "public.jpeg", ...
};

struct NotificationBannerContent {
  std::string title;
  std::string subtitle;
  std::string body;
  std::optional<NotificationBannerAttachment> attachment;  // the first one, if any
  // Light or dark, normal or increased contrast: the card's and the text's colours.
  UIAppearance appearance{};
};

// Where the parts of a banner stand, in the picture's points, for callers that check them.
struct NotificationBannerLayout {
  CGRect card;
  CGRect icon;
  std::optional<CGRect> thumbnail;
  CGRect title;     // empty when there is no title
  CGRect subtitle;  // empty when there is no subtitle
  CGRect body;      // empty when there is no body
};

inline constexpr double kNotificationBannerScreenWidth = 375.0;

// The screen the banner slides onto: its width in points, its scale, and the safe area's
// top, below which the card sits. The default is the 375-point screen at 2x.
struct NotificationBannerScreen {
  double width = kNotificationBannerScreenWidth;
  double scale = kUIScreenScale;
  double safeAreaTop = 0.0;
};

struct NotificationBanner {
  UIRenderedPicture picture;
  NotificationBannerLayout layout;
  // The body did not fit its four lines and ends in an ellipsis.
  bool bodyTruncated = false;
  // The drawn text labels, for the render report: "title", "subtitle", "body" (those the
  // content has). The banner shows no app name: only the app's icon.
  std::vector<UIRenderReportLabel> labels;
  // What could not be drawn as given (an attachment picture that cannot be read).
  std::vector<std::string> problems;
  // What the thumbnail shows, and why it is a tile; absent without an attachment.
  std::optional<UIRenderReportThumbnail> thumbnail;
};

// Draws the banner of `content`. Absent with an error only when the picture cannot be made.
[[nodiscard]] std::optional<NotificationBanner> drawNotificationBanner(
    const NotificationBannerContent& content, std::shared_ptr<NSError>* error,
    const NotificationBannerScreen& screen = {});

}  // namespace platform
