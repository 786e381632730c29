#include "platform/host/content_extension_driver.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <CLI/Validators.hpp>
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>

#include "platform/foundation/ns_bundle.h"
#include "platform/host/content_view_state.h"
#include "platform/host/host_error.h"
#include "platform/host/host_message.h"
#include "platform/host/host_result.h"
#include "platform/render/constraint_layout.h"
#include "platform/render/device_screens.h"
#include "platform/render/expanded_notification.h"
#include "platform/render/view_renderer.h"
#include "platform/uikit/asset_catalog.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/ns_coder.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_view_controller.h"
#include "platform/usernotifications/un_notification_request.h"
#include "platform/usernotifications_ui/un_notification_content_extension.h"

namespace platform {
namespace {

// What the result reports of each outlet, in the document's order.
enum class OutletReport { kTextAndFont, kImage, kTextAndLayout };
constexpr struct {
  std::string_view outlet;
  OutletReport report;
} kReportedOutlets[] = {
    {"titleLabel", OutletReport::kTextAndFont},
    {"backgroundImage", OutletReport::kImage},
    {"contentLabel", OutletReport::kTextAndLayout},
};

int fail(const std::shared_ptr<NSError>& error) {
  writeHostMessage(error->localizedDescription());
  return static_cast<int>(error->code());
}

int brokenBundle(const std::string& what) {
  writeHostMessage("the bundle is broken: " + what);
  return kExitConfiguration;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The connected view of `outlet`, or null when the file does not connect it or the view
// is gone.
std::shared_ptr<UIView> connectedView(const UIViewController* controller, std::string_view outlet) {
  if (controller == nullptr) return nullptr;
  for (const UIOutletConnection& connection : controller->outletConnections()) {
    if (connection.outlet == outlet) return connection.view.lock();
  }
  return nullptr;
}

boost::json::object viewsState(bool shown, const UIViewController* controller) {
  boost::json::object state;
  state["shown"] = shown;
  for (const auto& reported : kReportedOutlets) {
    std::shared_ptr<UIView> view = connectedView(controller, reported.outlet);
    boost::json::value json = nullptr;
    switch (reported.report) {
      case OutletReport::kTextAndFont:
        if (auto label = std::dynamic_pointer_cast<UILabel>(view))
          json = labelTextAndFontJSON(*label);
        break;
      case OutletReport::kImage:
        if (auto image = std::dynamic_pointer_cast<UIImageView>(view)) {
          json = imageViewStateJSON(*image);
        }
        break;
      case OutletReport::kTextAndLayout:
        if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
          json = labelTextAndLayoutJSON(*label);
        }
        break;
    }
    state[reported.outlet] = std::move(json);
  }
  return state;
}

struct Delivery {
  std::string where;  // the file, as messages name it
  std::shared_ptr<UNNotificationContent> content;
};

}  // namespace

std::string_view ContentExtensionDriver::extensionPointIdentifier() const {
  return kNotificationContentExtensionPoint;
}

std::string_view ContentExtensionDriver::usage() const {
  return "--notification FILE [--notification FILE ...] [--result FILE] [--render PNG] "
         "[--appearance light|dark] [--contrast normal|high] [--device NAME] "
         "[--render-notification PNG] [--unavailable-face NAME ...] "
         "[--max-payload-bytes N]";
}

std::string_view ContentExtensionDriver::description() const {
  return "Shows remote notifications in this notification content extension's expanded view "
         "as the device does, one after the other on the same view controller, and reports "
         "what the view shows after each. Notifications of a category that is not the "
         "bundle's are not handed to the extension. The host's messages go to standard "
         "error; standard output stays empty.";
}

void ContentExtensionDriver::addOptions(CLI::App& app) {
  app.add_option("--notification", options_.notificationFiles,
                 "A notification payload as APNs delivers it, in JSON (- for standard input); "
                 "repeat for several, shown in order")
      ->required()
      ->type_name("FILE");
  app.add_option("--result", options_.resultFile,
                 "Write the views' state after each notification to this JSON file")
      ->type_name("FILE");
  app.add_option("--render", options_.renderFile,
                 "Draw the expanded view after the last notification into this PNG file, at "
                 "the screen's 2x scale; --result then says whether the body text was cut")
      ->type_name("PNG");
  app.add_option("--appearance", options_.appearance,
                 "The device's appearance, which chooses colour and picture variants")
      ->check(CLI::IsMember({"light", "dark"}))
      ->capture_default_str()
      ->type_name("light|dark");
  app.add_option("--contrast", options_.contrast,
                 "The device's Increase Contrast setting: high chooses high-contrast variants")
      ->check(CLI::IsMember({"normal", "high"}))
      ->capture_default_str()
      ->type_name("normal|high");
  std::string deviceNames;
  for (const UIDeviceScreen& device : UIDeviceScreens()) {
    deviceNames += (deviceNames.empty() ? "\"" : ", \"") + std::string(device.name) + "\"";
  }
  CLI::Option* device =
      app.add_option("--device", options_.device,
                     "Lay the view out as this iPhone shows it and draw at its scale: " +
                         deviceNames + " (or the name in lower case with dashes)")
          ->check(CLI::Validator(
              [deviceNames](std::string& name) {
                return UIDeviceScreenNamed(name) ? std::string()
                                                 : "\"" + name + "\" is not one of " + deviceNames;
              },
              "DEVICE"))
          ->type_name("NAME");
  app.add_option("--render-notification", options_.renderNotificationFile,
                 "Draw the expanded notification as the --device shows it (header, the "
                 "extension's view, the default content, the dimmed screen) into this PNG file")
      ->needs(device)
      ->type_name("PNG");
  app.add_option("--unavailable-face", options_.unavailableFaces,
                 "The device lacks this face (PostScript name); repeatable")
      ->type_name("NAME");
  app.add_option("--max-payload-bytes", options_.maximumPayloadBytes,
                 "Refuse a payload larger than this")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->capture_default_str()
      ->type_name("N");
  app.callback([this] {
    if (std::count(options_.notificationFiles.begin(), options_.notificationFiles.end(), "-") > 1) {
      throw CLI::ValidationError("--notification",
                                 "standard input (-) can be given only once, as it is read once");
    }
  });
}

int ContentExtensionDriver::run(const NSExtensionBundle& bundle,
                                std::span<const NSExtensionClass> classes) {
  const std::string plist = bundle.infoPlistPath.string();

  // 1. The bundle: interface file, class, outlets.
  std::optional<UIInterfaceFile> interface;
  if (bundle.mainStoryboard) {
    if (!isPlainFileName(*bundle.mainStoryboard)) {
      return brokenBundle(plist + ": NSExtension > NSExtensionMainStoryboard \"" +
                          *bundle.mainStoryboard + "\" is not the name of a file in the bundle");
    }
    std::shared_ptr<NSError> error;
    interface =
        readInterfaceFile(bundle.bundleDirectory / (*bundle.mainStoryboard + ".json"), &error);
    if (!interface) return brokenBundle("the interface file " + error->localizedDescription());
  }
  std::string className;
  std::optional<std::string> interfaceClass;
  if (interface && interface->viewController) {
    interfaceClass = std::string(unqualifiedClassName(*interface->viewController));
  }
  if (bundle.principalClass) {
    className = *bundle.principalClass;
    if (interfaceClass && *interfaceClass != className) {
      return brokenBundle(plist + ": NSExtension > NSExtensionPrincipalClass names \"" + className +
                          "\", but the interface file " + interface->name + " is for \"" +
                          *interfaceClass + "\"");
    }
  } else if (interfaceClass) {
    className = *interfaceClass;
  } else {
    return brokenBundle(plist +
                        ": NSExtension > NSExtensionPrincipalClass is missing, and no interface "
                        "file names a viewController");
  }
  const NSExtensionClass* principal = NSExtensionClassNamed(classes, className);
  if (principal == nullptr) {
    return brokenBundle(plist + ": the principal class \"" + className +
                        "\" is not a class the extension defines");
  }

  // 2. Every notification, before any extension code runs.
  std::vector<Delivery> deliveries;
  const NSLocalizableStrings strings = readLocalizableStrings(bundle);
  for (const std::string& file : options_.notificationFiles) {
    std::shared_ptr<NSError> error;
    auto payload = readNotificationPayload(file, options_.maximumPayloadBytes, &error);
    if (!payload) return fail(error);
    Delivery delivery{notificationFileName(file), nullptr};
    delivery.content = notificationContentFromPayload(payload, delivery.where, &error, &strings);
    if (!delivery.content) return fail(error);
    deliveries.push_back(std::move(delivery));
  }

  // 3. The device the extension runs on. The appearance comes first: the interface file's
  // colours and the catalogue's sets resolve by it as soon as they are read.
  setCurrentAppearance({options_.appearance == "dark", options_.contrast == "high"});
  setMainBundleAssetCatalog(
      std::make_shared<AssetCatalog>(bundle.bundleDirectory / "Assets.xcassets"));
  NSBundle::setMainBundle(std::make_shared<NSBundle>(bundle.bundleDirectory));
  for (const std::string& face : options_.unavailableFaces) {
    if (!UIFontIsFaceAvailable(face)) {
      writeHostMessage("--unavailable-face " + face + ": the device has no such face; ignored");
    }
  }
  UIFontSetUnavailableFaces(options_.unavailableFaces);

  // 4. The controller and its views.
  std::shared_ptr<NSObject> object = principal->alloc();
  auto controller = std::dynamic_pointer_cast<UIViewController>(object);
  if (!controller) {
    return brokenBundle(plist + ": the principal class \"" + className +
                        "\" is not a UIViewController");
  }
  if (!std::dynamic_pointer_cast<UNNotificationContentExtension>(object)) {
    return brokenBundle(plist + ": the principal class \"" + className +
                        "\" does not adopt UNNotificationContentExtension");
  }
  std::shared_ptr<NSError> error;
  if (interface &&
      !checkInterfaceFileOutlets(*interface, controller->outlets(), className, &error)) {
    return brokenBundle("the interface file " + error->localizedDescription());
  }
  std::shared_ptr<UIViewController> made;
  if (interface) {
    NSCoder coder(std::make_shared<const UIInterfaceFile>(std::move(*interface)),
                  NSBundle::mainBundle());
    made = controller->initWithCoder(coder);
  } else {
    made = controller->initWithNibName(std::nullopt, nullptr);
  }
  controller.reset();
  object.reset();
  auto extension = std::dynamic_pointer_cast<UNNotificationContentExtension>(made);
  if (!extension) {
    writeHostMessage("the initialiser of \"" + className +
                     "\" gave no content extension: the notifications are shown without it");
    made.reset();
  } else {
    made->loadViewIfNeeded();
  }
  std::optional<UIDeviceScreen> device;
  if (!options_.device.empty()) device = UIDeviceScreenNamed(options_.device);
  std::optional<boost::json::array> notFollowed;
  if (device && made) {
    // The device sizes the view, and Auto Layout lays its tree out, before the extension
    // sees a notification.
    const std::shared_ptr<UIView> root = made->view();
    const CGSize stored = root->frame().size;
    const double ratio = bundle.initialContentSizeRatio.value_or(
        stored.width > 0.0 ? stored.height / stored.width : 0.0);
    const CGSize size = UIContentExtensionInitialSize(*device, ratio);
    const UIViewController* madeController = made.get();
    const UILayoutReport layout = UILayoutViewTree(
        *root, CGRectMake(0.0, 0.0, size.width, size.height), [madeController](const UIView& view) {
          for (const UIOutletConnection& connection : madeController->outletConnections()) {
            if (connection.view.lock().get() == &view) return connection.outlet;
          }
          return std::string(view.className());
        });
    notFollowed.emplace();
    for (const std::string& constraint : layout.notFollowed) {
      writeHostMessage("--device: the constraint " + constraint +
                       " is not one the layout follows: its view keeps the interface's frame");
      notFollowed->emplace_back(constraint);
    }
  }
  if (bundle.notificationCategories.empty()) {
    writeHostMessage(plist +
                     ": NSExtension > NSExtensionAttributes names no "
                     "UNNotificationExtensionCategory: no notification is handed to the extension");
  }

  // 5. The notifications, in order, on the same controller.
  boost::json::array states;
  bool lastShown = false;
  for (std::size_t i = 0; i < deliveries.size(); ++i) {
    const Delivery& delivery = deliveries[i];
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
    } else if (extension) {
      auto request = notificationRequestWithContent(delivery.content);
      extension->didReceiveNotification(std::make_shared<UNNotification>(std::move(request)));
      shown = true;
    }
    states.emplace_back(viewsState(shown, made.get()));
    lastShown = shown;
  }

  // 6. The pictures, drawn before the record is written so that the record can say what
  // the drawing cut, and written after it, so that a picture that cannot be written does
  // not lose the record.
  std::shared_ptr<UIView> root = made ? made->view() : nullptr;
  auto contentLabel = std::dynamic_pointer_cast<UILabel>(connectedView(made.get(), "contentLabel"));
  const auto noView = [] {
    return NSExtensionHostError(kExitCannotCreate,
                                "the extension gave no view controller, so there is no view");
  };
  const auto recordTruncation = [&](const UIRenderReport& report) {
    if (!contentLabel || states.empty()) return;
    if (boost::json::object* state = states.back().if_object()) {
      if (boost::json::object* label = (*state)["contentLabel"].if_object()) {
        (*label)["truncated"] = report.wasTruncated(*contentLabel);
      }
    }
  };
  std::optional<UIRenderedPicture> picture;
  if (!options_.renderFile.empty()) {
    if (root) {
      picture = UIRenderView(*root, device ? device->scale : kUIScreenScale, &error);
    } else {
      error = noView();
    }
    if (!picture) {
      writeHostMessage("--render " + options_.renderFile + ": " + error->localizedDescription());
    } else {
      for (const std::string& problem : picture->report.problems) {
        writeHostMessage("--render: " + problem);
      }
      recordTruncation(picture->report);
    }
  }
  std::optional<ExpandedNotification> notification;
  if (!options_.renderNotificationFile.empty() && device) {
    if (root) {
      const UNNotificationContent& shown = *deliveries.back().content;
      ExpandedNotificationContent content{
          .appName = bundle.displayName,
          .title = shown.title().value_or(""),
          .subtitle = shown.subtitle().value_or(""),
          .body = shown.body().value_or(""),
          .defaultContentHidden = bundle.defaultContentHidden,
      };
      // A notification the extension was not given shows the device's own expanded view.
      notification =
          drawExpandedNotification(*device, lastShown ? root.get() : nullptr, content, &error);
    } else {
      error = noView();
    }
    if (!notification) {
      writeHostMessage("--render-notification " + options_.renderNotificationFile + ": " +
                       error->localizedDescription());
    } else {
      if (!picture) {
        for (const std::string& problem : notification->picture.report.problems) {
          writeHostMessage("--render-notification: " + problem);
        }
      }
      if (lastShown) recordTruncation(notification->picture.report);
    }
  }

  // 7. The record, then the picture.
  if (!options_.resultFile.empty()) {
    boost::json::object document;
    document["appearance"] = options_.appearance;
    document["contrast"] = options_.contrast;
    document["states"] = std::move(states);
    if (notFollowed) document["constraintsNotLaidOut"] = std::move(*notFollowed);
    if (!writeResultDocument(options_.resultFile, document, &error)) return fail(error);
  }
  if (!options_.renderFile.empty()) {
    if (!picture) return kExitCannotCreate;
    if (!picture->writePNG(options_.renderFile, &error)) {
      writeHostMessage("--render: " + error->localizedDescription());
      return kExitCannotCreate;
    }
  }
  if (!options_.renderNotificationFile.empty()) {
    if (!notification) return kExitCannotCreate;
    if (!notification->picture.writePNG(options_.renderNotificationFile, &error)) {
      writeHostMessage("--render-notification: " + error->localizedDescription());
      return kExitCannotCreate;
    }
  }
  return kExitSuccess;
}

std::unique_ptr<NSExtensionHostDriver> NSExtensionHostDriverForProgram() {
  return std::make_unique<ContentExtensionDriver>();
}

}  // namespace platform
