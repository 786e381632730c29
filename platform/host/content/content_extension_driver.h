// File: platform/host/content/content_extension_driver.h
//
// The host's driver for the notification content extension point
// (com.apple.usernotifications.content-extension): it shows notification files in the
// extension's expanded view the way the device does, and reports what the view shows.
//
//   1. The bundle: the storyboard that NSExtensionMainStoryboard names (NAME.storyboard
//      in the bundle root, else in the CFBundleDevelopmentRegion's .lproj, else in
//      Base.lproj), the principal class (NSExtensionPrincipalClass, else the initial view
//      controller's customClass; the two must agree when both are given), and the class's
//      outlet properties against the storyboard's outlets. Any fault is a broken bundle
//      (78); the reader's notes go to standard error.
//   2. Every notification file is read before the extension runs (66 or 65 on a bad
//      one), so that a bad input never leaves half the notifications shown.
//   3. The device: its appearance (--appearance light or dark, --contrast high) is set
//      for every colour and picture resolved from then on; the bundle's Assets.xcassets
//      becomes the main asset catalogue and its folder the main bundle; the faces of
//      --unavailable-face are taken away.
//   4. The controller is made by name from the extension's table and sent initWithCoder
//      with the storyboard (initWithNibName with no name and no bundle when the bundle
//      names none); its view is loaded, which connects the outlets in the storyboard's
//      order.
//   5. Each notification in turn whose aps.category is one of the bundle's
//      UNNotificationExtensionCategory values is handed to didReceiveNotification on the
//      same controller; the others are not, and the views stay as they stood. After each
//      one the state of the outlets' views is recorded.
//   6. --result is written: {"appearance": "light" | "dark", "contrast": "normal" | "high",
//      "states": [{"shown", OUTLET: VIEW, ...}, ...]}, one entry per outlet property of
//      the controller's class, named by it (platform/host/content/content_view_state.h gives the
//      forms), with null for an outlet the storyboard does not connect. The host names no
//      outlet of its own.
//   7. --render draws the root view after the last notification (platform/render); each
//      label of the last state, recorded after the drawing, then says whether the drawn
//      text was cut ("truncated").
//      --render-notification draws the whole expanded notification as the device shows
//      it (platform/render/expanded_notification.h), on the --device given. The record is
//      written first, so a picture that cannot be written (73) loses no record. Rendering
//      only reads the views.
//
// --device NAME: the root view gets the frame that device gives a content extension's
// view (platform/render/device_screens.h: the platter's width, and that width times
// UNNotificationExtensionInitialContentSizeRatio, else the storyboard's own ratio, as its
// height) before the first notification, and the pictures are drawn at the device's
// scale; the tree is laid out from its constraints at that size
// (platform/uikit/constraint_layout.h), and --result gets "constraintsNotLaidOut": the
// descriptions of the constraints the layout did not follow (each also a host message).
// Without --device the view keeps the storyboard's frames, drawn at 2x.
//
// A fatal configuration fault of the extension (a missing outlet, face or colour) ends the
// process with SIGABRT inside step 5: no result is written then.
//
// --serve: steps 1 and 3 once, then for each request on standard input the steps 2 and 4
// to 7 of the run it names (platform/host/drawing/drawing_server.h; the protocol in
// docs/content-program.md), each screen on a controller made for it.
//
// The steps are split by side: the bundle's (content_bundle.h: steps 1, 2, 4, 5) and the
// pictures' (content_pictures.h: step 7); every screen is one turn of the drawing
// programs' loop (platform/host/drawing/drawing_screen.h), on options read only.
//
// The host makes every call into the extension on the main thread.

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/drawing/drawing_options.h"
#include "platform/host/drawing/drawing_server.h"
#include "platform/host/shared/extension_class.h"
#include "platform/host/shared/extension_driver.h"
#include "platform/host/shared/notification_payload.h"

namespace platform {

struct ContentExtensionOptions {
  std::vector<std::string> notificationFiles;  // at least one; "-" at most once
  std::string resultFile;                      // empty: none
  std::string renderFile;                      // PNG of the view after the last; empty: none
  std::string renderNotificationFile;          // PNG of the expanded notification; empty: none
  std::string renderReportFile;  // JSON report of the expanded notification's labels; empty: none
  std::string appName;           // --app-name: the header's app name; empty: the bundle's
  std::string renderNotificationDir;  // every screen's, in SLUG-APPEARANCE/; empty: none
  std::vector<std::string> unavailableFaces;
  std::size_t maximumPayloadBytes = kDefaultMaximumPayloadBytes;
  DrawingOptions drawing;  // --device, --appearance, --contrast (drawing_options.h)
  // What "-" reads instead of standard input: a serving worker's request's payload text.
  std::optional<std::string> standardInput;
};

class ContentExtensionDriver final : public NSExtensionHostDriver {
 public:
  std::string_view extensionPointIdentifier() const override;
  std::string_view usage() const override;
  std::string_view description() const override;
  void addOptions(CLI::App& app) override;
  int run(const NSExtensionBundle& bundle, std::span<const NSExtensionClass> classes) override;

  const ContentExtensionOptions& options() const { return options_; }

 private:
  // Written by the command-line parser before run(), read only after.
  ContentExtensionOptions options_;
  DrawingServeOptions serve_;
};

}  // namespace platform
