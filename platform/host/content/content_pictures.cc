#include "platform/host/content/content_pictures.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/ns_error.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_message.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

// The exit status of a picture that was not made or not written: an output's (73).
int pictureNotMade() { return hostExitStatus(HostInput::kOutput, FileFault::Kind::kUnwritable); }

// A picture that the renderer could not write, after the option that asked for it.
int pictureNotWritten(std::string_view option, const NSError& error) {
  const HostError failure = HostError::fromFrameworkError(HostInput::kOutput, error);
  writeHostMessage(std::string(option) + ": " + failure.line());
  return failure.exitStatus;
}

// The name the expanded notification's header shows.
std::string headerAppName(const NSExtensionBundle& bundle, const std::string& asked) {
  if (!asked.empty()) return asked;
  // The device shows its app's name; an extension that is not inside its app and names
  // itself only as its executable does has no name to show there.
  if (bundle.appDisplayName != hostProgramName()) return bundle.appDisplayName;
  return {};
}

// The expanded notification of the last notification on `screen`'s device, in the current
// appearance, with its report; absent with the error set when it cannot be drawn.
std::optional<NotificationScreen> drawNotificationScreen(
    const NSExtensionBundle& bundle, std::span<const ContentDelivery> deliveries,
    const ContentController& made, bool lastShown, const ContentPictureRequest& asked,
    std::shared_ptr<NSError>* error) {
  const UIDeviceScreen& device = *asked.screen->device;
  const std::shared_ptr<UIView> root = made.controller->view();
  const UNNotificationContent& shown = *deliveries.back().content;
  ExpandedNotificationContent content{
      .appName = headerAppName(bundle, asked.appName),
      .title = shown.title().value_or(""),
      .subtitle = shown.subtitle().value_or(""),
      .body = shown.body().value_or(""),
      .defaultContentHidden = bundle.defaultContentHidden,
  };
  // A notification the extension was not given shows the device's own expanded view.
  std::optional<ExpandedNotification> drawn =
      drawExpandedNotification(device, lastShown ? root.get() : nullptr, content, error);
  if (!drawn) return std::nullopt;
  NotificationScreen screen{std::move(*drawn), {}};
  UIRenderReportDocument& report = screen.report;
  report.picture = "notification";
  report.device = std::string(device.slug);
  report.appearance = asked.screen->appearance;
  report.width = screen.drawn.picture.pixelWidth();
  report.height = screen.drawn.picture.pixelHeight();
  // The header first, then the extension's labels by their outlets' names, then the
  // default content below them.
  std::vector<UIRenderReportLabel>& system = screen.drawn.labels;
  auto header = std::find_if(system.begin(), system.end(),
                             [](const UIRenderReportLabel& label) { return label.name == "app"; });
  if (header != system.end()) report.labels.push_back(*header);
  if (lastShown) {
    for (const UIOutlet& outlet : made.outlets) {
      auto label =
          std::dynamic_pointer_cast<UILabel>(connectedView(made.controller.get(), outlet.name));
      if (!label) continue;
      if (const UILabelDrawing* drawing = screen.drawn.picture.report.drawingOf(*label)) {
        report.labels.push_back(UIRenderReportLabelOf(std::string(outlet.name), *label, *drawing));
      }
    }
  }
  for (const UIRenderReportLabel& label : system) {
    if (label.name != "app") report.labels.push_back(label);
  }
  return screen;
}

}  // namespace

const UIRenderReport* ContentPictures::cutReport(bool lastShown) const {
  if (notification && lastShown) return &notification->drawn.picture.report;
  if (view) return &view->report;
  return nullptr;
}

ContentPictures drawContentPictures(const NSExtensionBundle& bundle,
                                    std::span<const ContentDelivery> deliveries,
                                    const ContentController& made, bool lastShown,
                                    const ContentPictureRequest& asked) {
  ContentPictures pictures;
  std::shared_ptr<NSError> error;
  std::shared_ptr<UIView> root = made.controller ? made.controller->view() : nullptr;
  const std::optional<UIDeviceScreen>& device = asked.screen->device;
  const auto noView = [] {
    return NSErrorWithFileFault(FileFault::unwritable(
        {}, "the extension gave no view controller, so there is no view"));
  };
  if (!asked.viewFile.empty()) {
    if (root) {
      pictures.view = UIRenderView(*root, device ? device->scale : kUIScreenScale, &error);
    } else {
      error = noView();
    }
    if (!pictures.view) {
      writeHostMessage("--render " + asked.viewFile.string() + ": " + error->localizedDescription());
    } else {
      for (const std::string& problem : pictures.view->report.problems) {
        writeHostMessage("--render: " + problem);
      }
    }
  }
  if (!asked.screen->pictureFile.empty() && device) {
    if (root) {
      pictures.notification =
          drawNotificationScreen(bundle, deliveries, made, lastShown, asked, &error);
    } else {
      error = noView();
    }
    if (!pictures.notification) {
      writeHostMessage("--render-notification " + asked.screen->pictureFile.string() + ": " +
                       error->localizedDescription());
    } else if (!pictures.view) {
      for (const std::string& problem : pictures.notification->drawn.picture.report.problems) {
        writeHostMessage("--render-notification: " + problem);
      }
    }
  }
  return pictures;
}

int writeContentPictures(const ContentPictures& pictures, const ContentPictureRequest& asked) {
  std::shared_ptr<NSError> error;
  // A picture that was not made has been reported where it was drawn.
  if (!asked.viewFile.empty()) {
    if (!pictures.view) return pictureNotMade();
    if (!pictures.view->writePNG(asked.viewFile, &error)) {
      return pictureNotWritten("--render", *error);
    }
  }
  const DrawingScreen& screen = *asked.screen;
  if (screen.pictureFile.empty()) return kExitSuccess;
  if (!pictures.notification) return pictureNotMade();
  if (!pictures.notification->drawn.picture.writePNG(screen.pictureFile, &error)) {
    return pictureNotWritten("--render-notification", *error);
  }
  if (!screen.reportFile.empty() &&
      !UIWriteRenderReport(pictures.notification->report, screen.reportFile, &error)) {
    return pictureNotWritten("--render-report", *error);
  }
  return kExitSuccess;
}

}  // namespace platform
