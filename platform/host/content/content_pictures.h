// File: platform/host/content/content_pictures.h
//
// Private to platform_host_content: the pictures' side of a run of the content program
// (content_extension_driver.h gives the steps): --render, the root view as it stands after
// the last notification, and the expanded notification as one screen's device shows it,
// with its render report; then the files they are written to. Drawing reads the views only.
//
// Thread contract: the host's main thread, after the extension was shown the notifications.
//
// Example:
//   const ContentPictures pictures = drawContentPictures(bundle, deliveries, made, lastShown, asked);
//   states.emplace_back(viewsState(lastShown, made, pictures.cutReport(lastShown)));
//   return writeContentPictures(pictures, asked);

#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/host/content/content_bundle.h"
#include "platform/host/drawing/drawing_screen.h"
#include "platform/host/shared/extension_bundle.h"
#include "platform/render/expanded_notification.h"
#include "platform/render/render_report.h"
#include "platform/render/view_renderer.h"

namespace platform {

// The pictures one screen asks for.
struct ContentPictureRequest {
  std::filesystem::path viewFile;  // --render; empty: none
  const DrawingScreen* screen = nullptr;  // its picture: the expanded notification, on its device
  std::string appName;                    // --app-name; empty: the bundle's
};

// The expanded notification drawn on one screen, and the report of its labels.
struct NotificationScreen {
  ExpandedNotification drawn;
  UIRenderReportDocument report;
};

struct ContentPictures {
  std::optional<UIRenderedPicture> view;           // --render
  std::optional<NotificationScreen> notification;  // the screen's picture

  // The drawing that says which labels of the last state were cut: the expanded
  // notification's when it shows the extension's view, else --render's; null without one.
  [[nodiscard]] const UIRenderReport* cutReport(bool lastShown) const;
};

// The pictures `asked` names of the views after the last of `deliveries`; one that cannot
// be drawn is reported here and left out.
[[nodiscard]] ContentPictures drawContentPictures(const NSExtensionBundle& bundle,
                                                  std::span<const ContentDelivery> deliveries,
                                                  const ContentController& made, bool lastShown,
                                                  const ContentPictureRequest& asked);

// Writes the pictures, then the screen's report; the exit status, a failure reported.
[[nodiscard]] int writeContentPictures(const ContentPictures& pictures,
                                       const ContentPictureRequest& asked);

}  // namespace platform
