#include "platform/host/content/content_extension_driver.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <CLI/Validators.hpp>
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/plain_file_name.h"
#include "platform/foundation/process_context.h"
#include "platform/host/content/content_view_state.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_message.h"
#include "platform/host/shared/host_result.h"
#include "platform/host/shared/host_signals.h"
#include "platform/render/device_screens.h"
#include "platform/render/expanded_notification.h"
#include "platform/render/screen_list.h"
#include "platform/render/view_renderer.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/constraint_layout.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/ns_coder.h"
#include "platform/uikit/storyboard/storyboard_reader.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_resources.h"
#include "platform/uikit/ui_view_controller.h"
#include "platform/usernotifications/un_notification_request.h"
#include "platform/usernotifications_ui/un_notification_content_extension.h"

namespace platform {
namespace {

constexpr std::string_view kMainStoryboardKey = "NSExtension > NSExtensionMainStoryboard";

HostError brokenBundle(FileFault fault) {
  return HostError::of(HostInput::kBundle, std::move(fault));
}

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The exit status of a picture that was not made or not written: an output's (73).
int pictureNotMade() { return hostExitStatus(HostInput::kOutput, FileFault::Kind::kUnwritable); }

// A picture that the renderer could not write, after the option that asked for it.
int pictureNotWritten(std::string_view option, const NSError& error) {
  const HostError failure = HostError::fromFrameworkError(HostInput::kOutput, error);
  writeHostMessage(std::string(option) + ": " + failure.line());
  return failure.exitStatus;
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

// One entry per outlet property of the controller's class, in its declaration order: the
// state of its view, or null when the view is not connected (or gone).
boost::json::object viewsState(bool shown, const UIViewController* controller,
                               std::span<const UIOutlet> outlets) {
  boost::json::object state;
  state["shown"] = shown;
  for (const UIOutlet& outlet : outlets) {
    std::shared_ptr<UIView> view = connectedView(controller, outlet.name);
    state[outlet.name] = view ? boost::json::value(viewStateJSON(*view)) : boost::json::value();
  }
  return state;
}

}  // namespace

std::string_view ContentExtensionDriver::extensionPointIdentifier() const {
  return kNotificationContentExtensionPoint;
}

std::string_view ContentExtensionDriver::usage() const {
  return "--notification FILE [--notification FILE ...] [--result FILE] [--render PNG] "
         "[--appearance light|dark|all|light,dark] [--contrast normal|high] "
         "[--device NAME|all|NAME,NAME...] "
         "[--render-notification PNG [--render-report JSON] | --render-notification-dir DIR] "
         "[--app-name NAME] [--unavailable-face NAME ...] "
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
  CLI::Option* device =
      addDrawingOptions(app, options_.drawing,
                        "Lay the view out as this iPhone shows it and draw at its scale",
                        "--render-notification-dir")
          .device;
  CLI::Option* renderNotification =
      app.add_option("--render-notification", options_.renderNotificationFile,
                     "Draw the expanded notification as the --device shows it (header, the "
                     "extension's view, the default content, the dimmed screen) into this PNG "
                     "file")
          ->needs(device)
          ->type_name("PNG");
  app.add_option("--render-report", options_.renderReportFile,
                 "Write what each label of the --render-notification picture shows (the text "
                 "given and shown, its lines, how it was cut) and the characters no font "
                 "draws, as JSON")
      ->needs(renderNotification)
      ->type_name("JSON");
  app.add_option("--app-name", options_.appName,
                 "The app's name in the expanded notification's header, for an extension that "
                 "is not inside its app (APP.app/PlugIns/)")
      ->type_name("NAME");
  CLI::Option* renderNotificationDir =
      app.add_option("--render-notification-dir", options_.renderNotificationDir,
                     "Draw the expanded notification on every --device in every --appearance "
                     "into DIR/SLUG-APPEARANCE/, notification.png and its report "
                     "notification.json, in one run")
          ->needs(device)
          ->excludes(renderNotification)
          ->type_name("DIR");
  app.add_option("--unavailable-face", options_.unavailableFaces,
                 "The device lacks this face (PostScript name); repeatable")
      ->type_name("NAME");
  app.add_option("--max-payload-bytes", options_.maximumPayloadBytes,
                 "Refuse a payload of more bytes than this (1 to 1073741824)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->capture_default_str()
      ->type_name("N");
  app.callback([this, renderNotificationDir] {
    if (std::count(options_.notificationFiles.begin(), options_.notificationFiles.end(), "-") > 1) {
      throw CLI::ValidationError("--notification",
                                 "standard input (-) can be given only once, as it is read once");
    }
    if (screens().size() > 1 && renderNotificationDir->count() == 0) {
      throw CLI::ValidationError(
          "--device", "more than one --device or --appearance needs --render-notification-dir");
    }
    if (renderNotificationDir->count() > 0 && !options_.renderFile.empty()) {
      throw CLI::ValidationError("--render",
                                 "draws the view of one screen, not of --render-notification-dir's");
    }
  });
}

// Where NSExtensionMainStoryboard's storyboard is looked for, in order: the bundle root,
// the development region's .lproj, Base.lproj.
std::vector<std::filesystem::path> storyboardPlaces(const NSExtensionBundle& bundle,
                                                    const std::string& fileName) {
  std::vector<std::filesystem::path> places{bundle.bundleDirectory / fileName};
  if (isPlainFileName(bundle.developmentRegion) && bundle.developmentRegion != "Base") {
    places.push_back(bundle.bundleDirectory / (bundle.developmentRegion + ".lproj") / fileName);
  }
  places.push_back(bundle.bundleDirectory / "Base.lproj" / fileName);
  return places;
}

HostResult<std::optional<UIInterfaceFile>> ContentExtensionDriver::readInterface(
    const NSExtensionBundle& bundle) {
  const std::string plist = bundle.infoPlistPath.string();
  if (!bundle.mainStoryboard) return std::optional<UIInterfaceFile>();
  const std::string& name = *bundle.mainStoryboard;
  const std::string key(kMainStoryboardKey);
  if (!isPlainFileName(name)) {
    return brokenBundle(
        FileFault::unexpected(plist, key, "the name of a file in the bundle", inQuotes(name)));
  }
  const std::string fileName = name + ".storyboard";
  const std::vector<std::filesystem::path> places = storyboardPlaces(bundle, fileName);
  // A storyboard that links outside the bundle is not the bundle's: as on the device,
  // which has nothing outside the bundle to follow the link to, it counts as missing.
  std::string outside;
  const auto found = std::find_if(places.begin(), places.end(), [&](const auto& place) {
    if (!os().fileStatus(place).exists()) return false;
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
  for (const std::string& note : interface->notes) writeHostMessage(note);
  return interface;
}

HostResult<std::vector<ContentExtensionDriver::Delivery>> ContentExtensionDriver::readNotifications(
    const NSExtensionBundle& bundle) {
  const NSLocalizableStrings strings = readLocalizableStrings(bundle);
  std::vector<Delivery> deliveries;
  for (const std::string& file : options_.notificationFiles) {
    HostError error;
    auto payload = readNotificationPayload(file, options_.maximumPayloadBytes, &error);
    if (!payload) return error;
    Delivery delivery{notificationFileName(file), nullptr};
    delivery.content = notificationContentFromPayload(payload, delivery.where, &error, &strings);
    if (!delivery.content) return error;
    deliveries.push_back(std::move(delivery));
  }
  return deliveries;
}

std::vector<UIScreenChoice> ContentExtensionDriver::screens() const {
  std::string ignored;
  std::optional<std::vector<UIDeviceScreen>> devices;
  if (!options_.drawing.device.empty()) {
    devices = UIDeviceScreenList(options_.drawing.device, &ignored);
  }
  std::optional<std::vector<std::string_view>> appearances =
      UIAppearanceList(options_.drawing.appearance, &ignored);
  if (!appearances) return {};
  if (!devices) {
    // Without --device: the storyboard's frames, in each appearance, on no device of the table.
    std::vector<UIScreenChoice> none;
    for (const std::string_view appearance : *appearances) none.push_back({{}, appearance});
    return none;
  }
  return UIScreenChoices(*devices, *appearances);
}

void ContentExtensionDriver::prepareDevice(const NSExtensionBundle& bundle) {
  // The appearance is set for each screen before its views are made (drawScreen): the
  // storyboard's colours and the catalogue's sets resolve by it as soon as they are.
  ProcessContext& context = ProcessContext::current();
  setAssetCatalog(context,
                  std::make_shared<AssetCatalog>(bundle.bundleDirectory / "Assets.xcassets"));
  context.setMainBundle(std::make_shared<NSBundle>(bundle.bundleDirectory));
  for (const std::string& face : options_.unavailableFaces) {
    if (!UIFontIsFaceAvailable(face)) {
      writeHostMessage("--unavailable-face " + face + ": the device has no such face; ignored");
    }
  }
  setUnavailableFaces(context, options_.unavailableFaces);
}

HostResult<ContentExtensionDriver::Controller> ContentExtensionDriver::makeController(
    const NSExtensionBundle& bundle, const PrincipalClass& principal,
    const std::shared_ptr<const UIInterfaceFile>& interface) {
  Controller made;
  const std::string plist = bundle.infoPlistPath.string();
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
  controller.reset();
  object.reset();
  made.extension = std::dynamic_pointer_cast<UNNotificationContentExtension>(made.controller);
  if (!made.extension) {
    writeHostMessage("the initialiser of \"" + principal.name +
                     "\" gave no content extension: the notifications are shown without it");
    made.controller.reset();
  } else {
    made.controller->loadViewIfNeeded();
    made.outlets = made.controller->outlets();
  }
  if (bundle.notificationCategories.empty()) {
    writeHostMessage(plist +
                     ": NSExtension > NSExtensionAttributes names no "
                     "UNNotificationExtensionCategory: no notification is handed to the extension");
  }
  return made;
}

std::optional<boost::json::array> ContentExtensionDriver::layOutForDevice(
    const NSExtensionBundle& bundle, const Controller& made) {
  std::optional<UIDeviceScreen> device = UIDeviceScreenNamed(options_.drawing.device);
  if (!device || !made.controller) return std::nullopt;
  // The device sizes the view, and Auto Layout lays its tree out, before the extension
  // sees a notification.
  const std::shared_ptr<UIView> root = made.controller->view();
  const CGSize stored = root->frame().size;
  const double ratio = bundle.initialContentSizeRatio.value_or(
      stored.width > 0.0 ? stored.height / stored.width : 0.0);
  const CGSize size = UIContentExtensionInitialSize(*device, ratio);
  const UIViewController* controller = made.controller.get();
  const UILayoutReport layout = UILayoutViewTree(
      *root, CGRectMake(0.0, 0.0, size.width, size.height), [controller](const UIView& view) {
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

boost::json::array ContentExtensionDriver::showNotifications(
    const NSExtensionBundle& bundle, const std::vector<Delivery>& deliveries,
    const Controller& made, bool& lastShown) {
  boost::json::array states;
  for (const Delivery& delivery : deliveries) {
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
      auto request = notificationRequestWithContent(delivery.content);
      made.extension->didReceiveNotification(std::make_shared<UNNotification>(std::move(request)));
      shown = true;
    }
    // The views' state is the record's alone: without --result it is not made, which for
    // a long body is most of the run (a JSON object per attribute run).
    states.emplace_back(options_.resultFile.empty()
                            ? boost::json::value()
                            : boost::json::value(viewsState(shown, made.controller.get(), made.outlets)));
    lastShown = shown;
  }
  return states;
}

// Drawn before the record is written so that the record can say what the drawing cut:
// each label outlet of the last state gets "truncated".
ContentExtensionDriver::Pictures ContentExtensionDriver::drawPictures(
    const NSExtensionBundle& bundle, const std::vector<Delivery>& deliveries,
    const Controller& made, bool lastShown, boost::json::array& states) {
  Pictures pictures;
  std::shared_ptr<NSError> error;
  std::shared_ptr<UIView> root = made.controller ? made.controller->view() : nullptr;
  std::optional<UIDeviceScreen> device;
  if (!options_.drawing.device.empty()) device = UIDeviceScreenNamed(options_.drawing.device);
  const auto noView = [] {
    return NSErrorWithFileFault(FileFault::unwritable(
        {}, "the extension gave no view controller, so there is no view"));
  };
  const auto recordTruncation = [&](const UIRenderReport& report) {
    boost::json::object* state = states.empty() ? nullptr : states.back().if_object();
    if (state == nullptr) return;
    for (const UIOutlet& outlet : made.outlets) {
      auto label =
          std::dynamic_pointer_cast<UILabel>(connectedView(made.controller.get(), outlet.name));
      if (!label) continue;
      if (boost::json::object* json = (*state)[outlet.name].if_object()) {
        (*json)["truncated"] = report.wasTruncated(*label);
      }
    }
  };
  if (!options_.renderFile.empty()) {
    if (root) {
      pictures.view = UIRenderView(*root, device ? device->scale : kUIScreenScale, &error);
    } else {
      error = noView();
    }
    if (!pictures.view) {
      writeHostMessage("--render " + options_.renderFile + ": " + error->localizedDescription());
    } else {
      for (const std::string& problem : pictures.view->report.problems) {
        writeHostMessage("--render: " + problem);
      }
      recordTruncation(pictures.view->report);
    }
  }
  if (!options_.renderNotificationFile.empty() && device) {
    if (root) {
      pictures.notification =
          drawNotificationScreen(bundle, deliveries, made, lastShown, *device, &error);
    } else {
      error = noView();
    }
    if (!pictures.notification) {
      writeHostMessage("--render-notification " + options_.renderNotificationFile + ": " +
                       error->localizedDescription());
    } else {
      const UIRenderReport& report = pictures.notification->drawn.picture.report;
      if (!pictures.view) {
        for (const std::string& problem : report.problems) {
          writeHostMessage("--render-notification: " + problem);
        }
      }
      if (lastShown) recordTruncation(report);
    }
  }
  return pictures;
}

std::string ContentExtensionDriver::headerAppName(const NSExtensionBundle& bundle) const {
  if (!options_.appName.empty()) return options_.appName;
  // The device shows its app's name; an extension that is not inside its app and names
  // itself only as its executable does has no name to show there.
  if (bundle.appDisplayName != hostProgramName()) return bundle.appDisplayName;
  return {};
}

std::optional<ContentExtensionDriver::NotificationScreen>
ContentExtensionDriver::drawNotificationScreen(const NSExtensionBundle& bundle,
                                               const std::vector<Delivery>& deliveries,
                                               const Controller& made, bool lastShown,
                                               const UIDeviceScreen& device,
                                               std::shared_ptr<NSError>* error) const {
  const std::shared_ptr<UIView> root = made.controller->view();
  const UNNotificationContent& shown = *deliveries.back().content;
  ExpandedNotificationContent content{
      .appName = headerAppName(bundle),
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
  report.appearance = currentAppearance();
  cairo_surface_t* surface = screen.drawn.picture.surface.get();
  report.width = cairo_image_surface_get_width(surface);
  report.height = cairo_image_surface_get_height(surface);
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

int ContentExtensionDriver::writeNotificationScreen(const NotificationScreen& screen,
                                                    const std::string& pictureFile,
                                                    const std::string& reportFile) {
  std::shared_ptr<NSError> error;
  if (!screen.drawn.picture.writePNG(pictureFile, &error)) {
    return pictureNotWritten("--render-notification", *error);
  }
  if (!reportFile.empty() && !UIWriteRenderReport(screen.report, reportFile, &error)) {
    return pictureNotWritten("--render-report", *error);
  }
  return kExitSuccess;
}

// The record first, then the pictures, so that a picture that cannot be written does not
// lose the record.
int ContentExtensionDriver::writeRecordThenPictures(boost::json::array states,
                                                    std::optional<boost::json::array> notFollowed,
                                                    const Pictures& pictures) {
  if (!options_.resultFile.empty()) {
    HostError error;
    boost::json::object document;
    document["appearance"] = options_.drawing.appearance;
    document["contrast"] = options_.drawing.contrast;
    document["states"] = foldRepeatedViews(std::move(states));
    if (notFollowed) document["constraintsNotLaidOut"] = std::move(*notFollowed);
    if (!writeResultDocument(options_.resultFile, document, &error)) {
      return failWithHostError(error);
    }
  }
  std::shared_ptr<NSError> error;
  // A picture that was not made has been reported where it was drawn.
  if (!options_.renderFile.empty()) {
    if (!pictures.view) return pictureNotMade();
    if (!pictures.view->writePNG(options_.renderFile, &error)) {
      return pictureNotWritten("--render", *error);
    }
  }
  if (!options_.renderNotificationFile.empty()) {
    if (!pictures.notification) return pictureNotMade();
    return writeNotificationScreen(*pictures.notification, options_.renderNotificationFile,
                                   options_.renderReportFile);
  }
  return kExitSuccess;
}

int ContentExtensionDriver::drawScreen(const NSExtensionBundle& bundle,
                                       const PrincipalClass& principal,
                                       const std::shared_ptr<const UIInterfaceFile>& interface,
                                       const std::vector<Delivery>& deliveries) {
  setAppearance(ProcessContext::current(),
                {options_.drawing.appearance == "dark", options_.drawing.contrast == "high"});
  const HostResult<Controller> made = makeController(bundle, principal, interface);
  if (!made) return failWithHostError(made.error());
  std::optional<boost::json::array> notFollowed = layOutForDevice(bundle, *made);
  bool lastShown = false;
  boost::json::array states = showNotifications(bundle, deliveries, *made, lastShown);
  Pictures pictures = drawPictures(bundle, deliveries, *made, lastShown, states);
  return writeRecordThenPictures(std::move(states), std::move(notFollowed), pictures);
}

int ContentExtensionDriver::run(const NSExtensionBundle& bundle,
                                std::span<const NSExtensionClass> classes) {
  // NSExtensionMain blocked the ending signals; here they end the process as they would
  // have, by the signal, but without a result's or picture's temporary file left behind.
  HostSignalWatch signals(
      [](int signal) {
        abandonResultWriting();
        endBySignal(signal);
      },
      [](int) {});
  HostResult<std::optional<UIInterfaceFile>> interface = readInterface(bundle);
  if (!interface) return failWithHostError(interface.error());
  StoryboardClass storyboardClass;
  if (*interface && (*interface)->viewController) {
    storyboardClass.storyboard = (*interface)->name;
    storyboardClass.className = std::string(unqualifiedClassName(*(*interface)->viewController));
  }
  const HostResult<PrincipalClass> principal = principalClassOf(bundle, classes, &storyboardClass);
  if (!principal) return failWithHostError(principal.error());
  // Every notification is read before any extension code runs.
  const HostResult<std::vector<Delivery>> deliveries = readNotifications(bundle);
  if (!deliveries) return failWithHostError(deliveries.error());
  prepareDevice(bundle);
  // Read once, shared by every screen's controller.
  std::shared_ptr<const UIInterfaceFile> storyboard;
  if (*interface) storyboard = std::make_shared<const UIInterfaceFile>(std::move(**interface));
  if (options_.renderNotificationDir.empty()) {
    // One screen, however it was named ("dark,dark" is dark).
    const std::vector<UIScreenChoice> one = screens();
    if (!options_.drawing.device.empty()) {
      options_.drawing.device = std::string(one.front().device.slug);
    }
    options_.drawing.appearance = std::string(one.front().appearance);
    return drawScreen(bundle, *principal, storyboard, *deliveries);
  }
  // Each screen is drawn as a run of its own would draw it, on a controller of its own, by
  // the same steps with the options of that screen, its picture and report into its
  // folder; --result is the first screen's.
  const ContentExtensionOptions asked = options_;
  int status = kExitSuccess;
  bool first = true;
  for (const UIScreenChoice& screen : screens()) {
    const std::filesystem::path folder =
        std::filesystem::path(asked.renderNotificationDir) / screen.folder();
    options_ = asked;
    options_.drawing.device = std::string(screen.device.slug);
    options_.drawing.appearance = std::string(screen.appearance);
    options_.renderNotificationFile = (folder / "notification.png").string();
    options_.renderReportFile = (folder / "notification.json").string();
    if (!first) options_.resultFile.clear();
    first = false;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    int drawn = kExitSuccess;
    if (made) {
      const HostError failure = HostError::of(
          HostInput::kOutput,
          FileFault::unwritable(options_.renderNotificationFile, made.message()));
      writeHostMessage(screen.folder() + ": " + failure.line());
      drawn = failure.exitStatus;
    } else {
      drawn = drawScreen(bundle, *principal, storyboard, *deliveries);
      if (drawn == kExitConfiguration) {
        // The bundle is as broken for every screen.
        options_ = asked;
        return drawn;
      }
      if (drawn != kExitSuccess) writeHostMessage(screen.folder() + ": not drawn");
    }
    if (drawn != kExitSuccess && status == kExitSuccess) status = drawn;
  }
  options_ = asked;
  return status;
}

std::unique_ptr<NSExtensionHostDriver> NSExtensionHostDriverForProgram() {
  return std::make_unique<ContentExtensionDriver>();
}

}  // namespace platform
