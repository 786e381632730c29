/*
 * Carries a content extension from its bundle to the notifications it is shown: the storyboard and
 * the payloads are read, the bundle's resources are put in the process context, the controller is
 * made, its view is laid out, and each notification of a matching category is handed over. The
 * resources must be in place before the controller is made, because its coder takes the main
 * bundle from the context, and layout must come before the first notification. Faults that end the
 * run come back as a HostError, while those it can live with become host messages.
 */
#include "platform/host/content/content_bundle.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/plain_file_name.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/regular_file.h"
#include "platform/host/content/content_view_state.h"
#include "platform/host/shared/host_message.h"
#include "platform/host/shared/localizable_strings.h"
#include "platform/host/shared/notification_payload.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/constraint_layout.h"
#include "platform/uikit/ns_coder.h"
#include "platform/uikit/storyboard/storyboard_reader.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_resources.h"
#include "platform/usernotifications/un_notification_request.h"

namespace platform {
namespace {

constexpr std::string_view kMainStoryboardKey = "NSExtension > NSExtensionMainStoryboard";

HostError brokenBundle(FileFault fault) {
  return HostError::of(HostInput::kBundle, std::move(fault));
}

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Where NSExtensionMainStoryboard's storyboard is looked for, in order: the bundle root,
// the development region's .lproj, Base.lproj.
std::vector<std::filesystem::path> storyboardPlaces(const NSExtensionBundle& bundle,
                                                    const std::string& fileName) {
  std::vector<std::filesystem::path> places{bundle.bundleDirectory / fileName};
  // The region comes from the bundle and becomes part of a path, so only a plain name is used.
  // "Base" is left out because its folder is added below anyway. With the region "en", the places
  // are the root, en.lproj and Base.lproj.
  if (isPlainFileName(bundle.developmentRegion) && bundle.developmentRegion != "Base") {
    places.push_back(bundle.bundleDirectory / (bundle.developmentRegion + ".lproj") / fileName);
  }
  places.push_back(bundle.bundleDirectory / "Base.lproj" / fileName);
  return places;
}

}  // namespace

HostResult<std::optional<UIInterfaceFile>> readContentInterface(const NSExtensionBundle& bundle) {
  const std::string plist = bundle.infoPlistPath.string();
  // No storyboard is an answer, not a fault: the empty optional tells the caller that the
  // controller is to be made without one.
  if (!bundle.mainStoryboard) return std::optional<UIInterfaceFile>();
  const std::string& name = *bundle.mainStoryboard;
  const std::string key(kMainStoryboardKey);
  // Checked before the name is joined to any path, so that a name with a directory in it cannot
  // lead the search elsewhere.
  if (!isPlainFileName(name)) {
    return brokenBundle(
        FileFault::unexpected(plist, key, "the name of a file in the bundle", inQuotes(name)));
  }
  const std::string fileName = name + ".storyboard";
  const std::vector<std::filesystem::path> places = storyboardPlaces(bundle, fileName);
  // A storyboard that links outside the bundle is not the bundle's: as on the device,
  // which has nothing outside the bundle to follow the link to, it counts as missing.
  std::string outside;
  // The first place that exists and resolves inside the bundle wins. One that links outside is
  // noted and the search goes on, so the note reaches the user only when no later place will do.
  const auto found = std::find_if(places.begin(), places.end(), [&](const auto& place) {
    if (!os().fileStatus(place).ok()) return false;
    if (resolvesInside(place, bundle.bundleDirectory)) return true;
    outside += "; " + place.string() + " links outside the bundle";
    return false;
  });
  if (found == places.end()) {
    std::string looked;
    for (const auto& place : places) looked += (looked.empty() ? "" : ", ") + place.string();
    return brokenBundle(FileFault::unexpected(
        plist, key, "the name of a storyboard in the bundle (there is no " + fileName + " at " +
                        looked + outside + ")",
        inQuotes(name)));
  }
  std::shared_ptr<NSError> error;
  std::optional<UIInterfaceFile> interface = readStoryboard(*found, &error);
  if (!interface) return HostError::fromFrameworkError(HostInput::kBundle, *error);
  return interface;
}

// All or nothing: the first payload that cannot be read or turned into content ends the call with
// its error, and the deliveries made before it are dropped. Otherwise they stand in the order of
// the files.
HostResult<std::vector<ContentDelivery>> readContentNotifications(
    const NSExtensionBundle& bundle, std::span<const std::string> files,
    std::size_t maximumPayloadBytes, const std::optional<std::string>& standardInput) {
  const NSLocalizableStrings strings = readLocalizableStrings(bundle);
  std::vector<ContentDelivery> deliveries;
  for (const std::string& file : files) {
    // The null object is only a starting value; each path below replaces it or returns.
    HostResult<NotificationPayload> payload = std::shared_ptr<const boost::json::object>();
    if (file == "-" && standardInput) {
      // As readNotificationPayload reads standard input, from the text given.
      if (standardInput->size() > maximumPayloadBytes) {
        // Filled in by hand so that text already in memory is refused through the same kind of
        // fault as an unreadable file. A text of exactly the limit passes; one byte more does not.
        FileBytes tooLarge;
        tooLarge.tooLarge = true;
        return HostError::of(HostInput::kNotificationFile,
                             FileFault::unreadable(notificationFileName(file), tooLarge,
                                                   maximumPayloadBytes,
                                                   "the limit; see --max-payload-bytes"));
      }
      payload = parseNotificationPayload(*standardInput, notificationFileName(file));
    } else {
      payload = readNotificationPayload(file, maximumPayloadBytes);
    }
    if (!payload) return payload.error();
    ContentDelivery delivery{notificationFileName(file), nullptr};
    HostResult<std::shared_ptr<UNNotificationContent>> content =
        notificationContentFromPayload(*payload, delivery.where, &strings);
    if (!content) return content.error();
    delivery.content = std::move(content).value();
    deliveries.push_back(std::move(delivery));
  }
  return deliveries;
}

// Both resources are installed before the interface is looked at, so they stay in the context even
// when a missing colour makes the call fail. A null interface skips the colour check.
HostResult<void> useBundleResources(const NSExtensionBundle& bundle,
                                    const UIInterfaceFile* interface) {
  // The appearance is set for each screen before its views are made: the storyboard's
  // colours and the catalogue's sets resolve by it as soon as they are.
  ProcessContext& context = ProcessContext::current();
  const auto catalog = std::make_shared<AssetCatalog>(bundle.bundleDirectory / "Assets.xcassets");
  setAssetCatalog(context, catalog);
  context.setMainBundle(std::make_shared<NSBundle>(bundle.bundleDirectory));
  if (interface == nullptr) return {};
  // Looked up in the catalogue the run uses, so that a broken set is reported once.
  const UIInterfaceColor* missing = nullptr;
  // Keeps the first missing colour only; once it is set, no further name is looked up. The pointer
  // is into the interface, which outlives the check.
  const auto check = [&](const std::optional<UIInterfaceColor>& color) {
    if (missing == nullptr && color && color->kind == UIInterfaceColor::Kind::kNamed &&
        !catalog->colorNamed(color->name)) {
      missing = &*color;
    }
  };
  // A lambda cannot name itself, so it is passed to itself to recurse. A view's own colours come
  // before those of its subviews, which settles which missing colour is the first.
  const auto walk = [&](const auto& self, const UIInterfaceView& view) -> void {
    check(view.backgroundColor);
    check(view.tintColor);
    check(view.textColor);
    for (const UIInterfaceView& subview : view.subviews) self(self, subview);
  };
  walk(walk, interface->view);
  if (missing == nullptr) return {};
  // A negative line is raised to 0 before the cast, which would otherwise turn -1 into a huge
  // unsigned number.
  return brokenBundle(
      FileFault::unexpected(interface->name, "name=" + inQuotes(missing->name),
                            "the name of a colour set in " + catalog->root().string() +
                                ", as Xcode's build requires")
          .at(static_cast<std::size_t>(std::max(missing->line, 0L))));
}

void useUnavailableFaces(std::span<const std::string> faces) {
  for (const std::string& face : faces) {
    if (!UIFontIsFaceAvailable(face)) {
      writeHostMessage("--unavailable-face " + face + ": the device has no such face; ignored");
    }
  }
  setUnavailableFaces(ProcessContext::current(), std::vector<std::string>(faces.begin(), faces.end()));
}

HostResult<ContentController> makeContentController(
    const NSExtensionBundle& bundle, const PrincipalClass& principal,
    const std::shared_ptr<const UIInterfaceFile>& interface) {
  ContentController made;
  const std::string plist = bundle.infoPlistPath.string();
  // The class is checked on the allocated object, before any initialiser is called. A null object
  // fails the first cast and is refused as not being a view controller.
  std::shared_ptr<NSObject> object = principal.cls->alloc();
  auto controller = std::dynamic_pointer_cast<UIViewController>(object);
  if (!controller) {
    return brokenBundle(FileFault::unexpected(plist, std::string(kPrincipalClassKey),
                                              "a class that is a UIViewController",
                                              inQuotes(principal.name)));
  }
  if (!std::dynamic_pointer_cast<UNNotificationContentExtension>(object)) {
    return brokenBundle(FileFault::unexpected(
        plist, std::string(kPrincipalClassKey),
        "a class that adopts UNNotificationContentExtension", inQuotes(principal.name)));
  }
  std::shared_ptr<NSError> error;
  // Outlets are compared with the storyboard before the coder is used, so a mismatch is reported
  // as a fault of the bundle rather than met while the views are made.
  if (interface &&
      !checkInterfaceFileOutlets(*interface, controller->outlets(), principal.name, &error)) {
    return HostError::fromFrameworkError(HostInput::kBundle, *error);
  }
  if (interface) {
    NSCoder coder(interface, NSBundle::mainBundle());
    made.controller = controller->initWithCoder(coder);
  } else {
    made.controller = controller->initWithNibName(std::nullopt, nullptr);
  }
  // An initialiser may return another object than the one allocated. The old references are let go
  // here, and the cast below looks at what was returned, so the checks above do not vouch for it.
  controller.reset();
  object.reset();
  made.extension = std::dynamic_pointer_cast<UNNotificationContentExtension>(made.controller);
  if (!made.extension) {
    writeHostMessage("the initialiser of \"" + principal.name +
                     "\" gave no content extension: the notifications are shown without it");
    // This still counts as success. With no controller, layOutForDevice does nothing,
    // showNotifications hands nothing over and viewsState has no outlets to list.
    made.controller.reset();
  } else {
    // Loaded now, so that the view exists before layout and before the first notification. The
    // outlets are kept for viewsState, which reports on each by name.
    made.controller->loadViewIfNeeded();
    made.outlets = made.controller->outlets();
  }
  // Only a message, because the run can go on: with an empty list, every category fails the match
  // in showNotifications.
  if (bundle.notificationCategories.empty()) {
    writeHostMessage(plist +
                     ": NSExtension > NSExtensionAttributes names no "
                     "UNNotificationExtensionCategory: no notification is handed to the extension");
  }
  return made;
}

// An absent result means that no layout was run, for want of a device or a controller; an empty
// array means that it ran and followed every constraint.
std::optional<boost::json::array> layOutForDevice(const NSExtensionBundle& bundle,
                                                  const ContentController& made,
                                                  const std::optional<UIDeviceScreen>& device) {
  if (!device || !made.controller) return std::nullopt;
  // The device sizes the view, and Auto Layout lays its tree out, before the extension
  // sees a notification.
  const std::shared_ptr<UIView> root = made.controller->view();
  const CGSize stored = root->frame().size;
  // The bundle's own ratio wins. Without one, the stored frame gives height over width, so 320 by
  // 240 makes 0.75; a frame with no width gives 0 instead of a division by zero.
  const double ratio = bundle.initialContentSizeRatio.value_or(
      stored.width > 0.0 ? stored.height / stored.width : 0.0);
  const CGSize size = UIContentExtensionInitialSize(*device, ratio);
  const UIViewController* controller = made.controller.get();
  const UILayoutReport layout = UILayoutViewTree(
      *root, CGRectMake(0.0, 0.0, size.width, size.height), [controller](const UIView& view) {
        // Names a view for the report by the outlet connected to it, else by its class. Views are
        // compared by address, and a connection whose view is gone locks to null, which matches
        // nothing.
        for (const UIOutletConnection& connection : controller->outletConnections()) {
          if (connection.view.lock().get() == &view) return connection.outlet;
        }
        return std::string(view.className());
      });
  boost::json::array notFollowed;
  for (const std::string& constraint : layout.notFollowed) {
    writeHostMessage("--device: the constraint " + constraint +
                     " is not one the layout follows: its view keeps the storyboard's frame");
    notFollowed.emplace_back(constraint);
  }
  return notFollowed;
}

// Returns whether the last notification was handed over, false when there are none. States are
// added only for the notifications before the last; the caller can write the last one's with the
// returned value.
bool showNotifications(const NSExtensionBundle& bundle, std::span<const ContentDelivery> deliveries,
                       const ContentController& made, boost::json::array* states) {
  bool lastShown = false;
  for (const ContentDelivery& delivery : deliveries) {
    // The state after the one before, now that there is a later one.
    if (states != nullptr && &delivery != &deliveries.front()) {
      // Taken before this notification is handed over, while the views still show what the
      // previous one left. Three deliveries add two states, at the start of the second and third
      // rounds.
      states->emplace_back(viewsState(lastShown, made, nullptr));
    }
    const std::string& category = delivery.content->categoryIdentifier();
    const bool ours =
        !category.empty() &&
        std::find(bundle.notificationCategories.begin(), bundle.notificationCategories.end(),
                  category) != bundle.notificationCategories.end();
    bool shown = false;
    if (!ours) {
      writeHostMessage(delivery.where + ": " +
                       (category.empty()
                            ? std::string("aps.category is missing")
                            : "aps.category \"" + category + "\" is not the bundle's") +
                       ": not handed to the extension");
    } else if (made.extension) {
      // A matching category without an extension falls through silently, since
      // makeContentController has already said that the notifications are shown without it.
      auto request = notificationRequestWithContent(delivery.content);
      made.extension->didReceiveNotification(std::make_shared<UNNotification>(std::move(request)));
      shown = true;
    }
    lastShown = shown;
  }
  return lastShown;
}

// Null covers three cases: no controller, no connection of that name, and a connected view that no
// longer exists. The first connection with the name decides.
std::shared_ptr<UIView> connectedView(const UIViewController* controller, std::string_view outlet) {
  if (controller == nullptr) return nullptr;
  for (const UIOutletConnection& connection : controller->outletConnections()) {
    if (connection.outlet == outlet) return connection.view.lock();
  }
  return nullptr;
}

// An outlet with no live view is written as null rather than left out, so a reader can tell it
// from one that was never declared.
boost::json::object viewsState(bool shown, const ContentController& made,
                               const UIRenderReport* drawn) {
  boost::json::object state;
  state["shown"] = shown;
  for (const UIOutlet& outlet : made.outlets) {
    std::shared_ptr<UIView> view = connectedView(made.controller.get(), outlet.name);
    if (!view) {
      state[outlet.name] = nullptr;
      continue;
    }
    boost::json::object json = viewStateJSON(*view);
    // Truncation is known only from a drawing, so the key appears just for labels and only when a
    // render report is given; the states added by showNotifications never have it.
    if (drawn != nullptr) {
      if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
        json["truncated"] = drawn->wasTruncated(*label);
      }
    }
    state[outlet.name] = std::move(json);
  }
  return state;
}

}  // namespace platform
