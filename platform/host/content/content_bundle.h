// File: platform/host/content/content_bundle.h
//
// Private to platform_host_content: the bundle's side of a run of the content program
// (content_extension_driver.h gives the steps): the storyboard NSExtensionMainStoryboard
// names, the notification files, the controller made from the principal class, laid out
// for the device, the notifications handed to it and the state of its outlets' views.
//
// Thread contract: the host's main thread, which makes every call into the extension.
//
// Example:
//   HostResult<ContentController> made = makeContentController(bundle, principal, storyboard);
//   const bool lastShown = showNotifications(bundle, deliveries, *made, record ? &states : nullptr);

#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/shared/extension_bundle.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_result.h"
#include "platform/host/shared/principal_class.h"
#include "platform/render/device_screens.h"
#include "platform/render/view_renderer.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/ui_view_controller.h"
#include "platform/usernotifications/un_notification_content.h"
#include "platform/usernotifications_ui/un_notification_content_extension.h"

namespace platform {

// A notification file read, as its run shows it.
struct ContentDelivery {
  std::string where;  // the file, as messages name it
  std::shared_ptr<UNNotificationContent> content;
};

// The extension's controller for one screen.
struct ContentController {
  std::shared_ptr<UIViewController> controller;  // null when the initialiser gave none
  std::shared_ptr<UNNotificationContentExtension> extension;
  std::span<const UIOutlet> outlets;  // the class's outlet properties
};

// The storyboard, when the bundle names one, with its reader's notes (not yet written).
[[nodiscard]] HostResult<std::optional<UIInterfaceFile>> readContentInterface(
    const NSExtensionBundle& bundle);

// Every one of `files`, read before any extension code runs, localised by the bundle's
// Localizable.strings. "-" is standard input, or `standardInput` when given (a serving
// worker's request carries the payload's text).
[[nodiscard]] HostResult<std::vector<ContentDelivery>> readContentNotifications(
    const NSExtensionBundle& bundle, std::span<const std::string> files,
    std::size_t maximumPayloadBytes, const std::optional<std::string>& standardInput);

// The bundle's catalogue and folder as the process's main ones, for every run after. A
// colour of `interface` named by name= that the catalogue does not hold is a broken bundle,
// as Xcode's build refuses it, not a colour drawn from the file's own copy.
[[nodiscard]] HostResult<void> useBundleResources(const NSExtensionBundle& bundle,
                                                  const UIInterfaceFile* interface);

// The device lacks `faces` (PostScript names) from now on, each unknown face noted.
void useUnavailableFaces(std::span<const std::string> faces);

// A new controller of the principal class, from the storyboard when there is one, its view
// loaded and outlets connected. A class that is no content extension's controller, or
// whose outlets the storyboard does not match, is a broken bundle.
[[nodiscard]] HostResult<ContentController> makeContentController(
    const NSExtensionBundle& bundle, const PrincipalClass& principal,
    const std::shared_ptr<const UIInterfaceFile>& interface);

// On a device: the root view at the size that device gives a content extension, laid out
// from its constraints; the constraints the layout did not follow (each also a message).
[[nodiscard]] std::optional<boost::json::array> layOutForDevice(
    const NSExtensionBundle& bundle, const ContentController& made,
    const std::optional<UIDeviceScreen>& device);

// Hands each delivery of the bundle's categories to the extension, in order; with
// `states`, the views' state after each but the last is appended (the last is recorded
// after the pictures, which say what they cut). Whether the last was handed over.
bool showNotifications(const NSExtensionBundle& bundle, std::span<const ContentDelivery> deliveries,
                       const ContentController& made, boost::json::array* states);

// The state of the outlets' views: "shown", and one entry per outlet property of the
// controller's class, in its declaration order, null for a view not connected (or gone).
// With `drawn`, each label's entry gets "truncated": whether that drawing cut its text.
[[nodiscard]] boost::json::object viewsState(bool shown, const ContentController& made,
                                             const UIRenderReport* drawn);

// The connected view of `outlet`, or null when the file does not connect it or the view
// is gone.
[[nodiscard]] std::shared_ptr<UIView> connectedView(const UIViewController* controller,
                                                    std::string_view outlet);

}  // namespace platform
