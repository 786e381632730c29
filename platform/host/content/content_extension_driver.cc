/*
 * Runs a notification content extension over payload files and writes what its views show, as a
 * JSON record and as PNG pictures. run() loads what the bundle provides once (storyboard,
 * principal class, resources), then either makes one drawRun from the command line or lets a
 * DrawingServer turn each request into a drawRun through serveRequest. drawRun reads the payloads
 * and gives each screen to drawScreen, which makes a new controller, lays it out, shows the
 * notifications, draws, and then writes. Appearance and bundle resources are process-wide state,
 * so they are set before the controllers that depend on them. Failures travel back as exit
 * statuses.
 */
#include "platform/host/content/content_extension_driver.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <CLI/Validators.hpp>
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>

#include "platform/foundation/log.h"
#include "platform/foundation/process_context.h"
#include "platform/host/content/content_bundle.h"
#include "platform/host/content/content_pictures.h"
#include "platform/host/content/content_view_state.h"
#include "platform/host/drawing/drawing_screen.h"
#include "platform/host/drawing/drawing_server.h"
#include "platform/host/drawing/screen_list.h"
#include "platform/host/shared/command_line.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_result.h"
#include "platform/host/shared/host_message.h"
#include "platform/host/shared/result_document.h"
#include "platform/host/shared/host_signals.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

// How many screens --device and --appearance name (without --device, one per appearance).
std::size_t screenCount(const DrawingOptions& drawing) {
  // With no --device there is still one screen to draw, so the count starts at 1: "light,dark"
  // alone gives 1 * 2 = 2.
  std::size_t devices = 1;
  if (!drawing.device.empty()) {
    const auto named = UIDeviceScreenList(drawing.device);
    // A list that cannot be read counts as 0 screens. The caller tests for more than 1, so its
    // message about several screens is not given for a name that is simply wrong.
    if (!named) return 0;
    devices = named->size();
  }
  const auto appearances = UIAppearanceList(drawing.appearance);
  if (!appearances) return 0;
  return devices * appearances->size();
}

// What every run of the bundle's extension shares: read once.
struct LoadedExtension {
  // A reference, not a copy: the bundle must outlive this struct and every run made from it. run()
  // satisfies this by keeping both within its own call.
  const NSExtensionBundle& bundle;
  PrincipalClass principal;
  std::shared_ptr<const UIInterfaceFile> storyboard;  // null: the bundle names none
};

// What a run made, for a serving worker's answer.
struct RunOutcome {
  // Indexed like the run's screens, so drawRun must size it before the first screen is drawn. An
  // entry stays empty when its screen failed, drew no notification picture or had no report file.
  std::vector<std::optional<boost::json::object>> reports;  // each screen's, when written
  bool recordWritten = false;
};

// One screen, from its controller to its pictures; the exit status.
int drawScreen(const LoadedExtension& loaded, const ContentExtensionOptions& options,
               std::span<const ContentDelivery> deliveries, const DrawingScreen& screen,
               RunOutcome* outcome, std::size_t index) {
  const NSExtensionBundle& bundle = loaded.bundle;
  // Set before the controller exists, because loading its view can already resolve colours. The
  // setting is process-wide and outlasts this screen, so each screen has to set its own.
  setAppearance(ProcessContext::current(), screen.appearance);
  const HostResult<ContentController> made =
      makeContentController(bundle, loaded.principal, loaded.storyboard);
  if (!made) return failWithHostError(made.error());
  // Comes before the first notification, so that the extension's code finds the view at the
  // device's size when it is handed one.
  std::optional<boost::json::array> notFollowed = layOutForDevice(bundle, *made, screen.device);
  // The record is the first screen's; without --result its states are not made, which
  // for a long body is most of the run (a JSON object per attribute run).
  const bool record = !options.resultFile.empty() && screen.first;
  boost::json::array states;
  // The last delivery's state is not in the array yet. With three deliveries, two states are
  // appended here and the third is added below, once the drawing can tell which labels were cut.
  const bool lastShown = showNotifications(bundle, deliveries, *made, record ? &states : nullptr);
  // The same request serves both the drawing and the writing. It holds a pointer to the screen, so
  // it must not be kept after this call.
  const ContentPictureRequest asked{
      .viewFile = options.renderFile, .screen = &screen, .appName = options.appName};
  const ContentPictures pictures = drawContentPictures(bundle, deliveries, *made, lastShown, asked);
  // The record first, then the pictures, so that a picture that cannot be written does
  // not lose the record.
  if (record) {
    // Appended before the folding below, which needs the complete list of states, and after the
    // drawing, whose report supplies each label's "truncated".
    states.emplace_back(viewsState(lastShown, *made, pictures.cutReport(lastShown)));
    boost::json::object document;
    document["appearance"] = screen.appearanceName();
    document["contrast"] = options.drawing.contrast;
    document["states"] = foldRepeatedViews(std::move(states));
    // The key is left out when there was no layout to report on. A layout that followed every
    // constraint still writes an array, an empty one.
    if (notFollowed) document["constraintsNotLaidOut"] = std::move(*notFollowed);
    if (const HostResult<void> written = writeResultDocument(options.resultFile, document);
        !written) {
      // Returning here skips the pictures as well: without its record the screen counts as failed,
      // and recordWritten stays false.
      return failWithHostError(written.error());
    }
    if (outcome != nullptr) outcome->recordWritten = true;
  }
  const int written = writeContentPictures(pictures, asked);
  // The report goes into the answer after the pictures were written successfully, so an answer
  // does not describe a picture that failed to reach the disk.
  if (outcome != nullptr && written == kExitSuccess && pictures.notification &&
      !screen.reportFile.empty()) {
    outcome->reports[index] = UIRenderReportJSON(pictures.notification->report);
  }
  return written;
}

// Every screen the options name, each drawn as a run of its own would draw it, on a
// controller of its own; --result is the first screen's. With `answer`, what a serving
// worker's answer says of the run beside its status.
int drawRun(const LoadedExtension& loaded, const ContentExtensionOptions& options,
            boost::json::object* answer = nullptr) {
  // Every notification is read before any extension code runs.
  const HostResult<std::vector<ContentDelivery>> deliveries =
      readContentNotifications(loaded.bundle, options.notificationFiles,
                               options.maximumPayloadBytes, options.standardInput);
  // Nothing has been put in the answer at this point, so a request with a bad payload is answered
  // by its status and an empty object.
  if (!deliveries) return failWithHostError(deliveries.error());
  useUnavailableFaces(options.unavailableFaces);
  const std::vector<DrawingScreen> screens = drawingScreens(
      options.drawing, {.pictureFile = options.renderNotificationFile,
                        .reportFile = options.renderReportFile,
                        .folder = options.renderNotificationDir,
                        .pictureName = "notification"});
  RunOutcome outcome;
  outcome.reports.resize(screens.size());
  std::vector<std::optional<int>> statuses;
  const int status = drawEachScreen(
      screens,
      [&](const DrawingScreen& screen) {
        // The index comes from the element's address, which is correct as long as drawEachScreen
        // passes references into this vector. A copied screen would give a meaningless index into
        // outcome.reports.
        const auto index = static_cast<std::size_t>(&screen - screens.data());
        const int drawn = drawScreen(loaded, options, *deliveries, screen, &outcome, index);
        // In a folder run the other screens' output can hide which one failed, so the failed one
        // gets a line of its own. A configuration failure gets no such line.
        if (drawn != kExitSuccess && drawn != kExitConfiguration && !screen.folder.empty()) {
          writeHostMessage(screen.messagePrefix() + "not drawn");
        }
        return drawn;
      },
      &statuses);
  // Filled in whatever the status, so that a partly failed run still tells which screens were
  // drawn. "result" is null unless the record was really written, even when the request named a
  // file.
  if (answer != nullptr) {
    (*answer)["screens"] = screensAnswer(screens, statuses, outcome.reports);
    (*answer)["result"] = outcome.recordWritten ? boost::json::value(options.resultFile)
                                                : boost::json::value();
  }
  return status;
}

// A request's fields, as the one-shot options they stand for; "notifications" is read
// apart (a file's path, or {"text": the payload} for what "-" would read).
constexpr DrawingRequestField kRequestFields[] = {
    {.name = "notifications", .option = "--notification", .kind = DrawingRequestField::Kind::kOwn},
    {.name = "result", .option = "--result"},
    {.name = "render", .option = "--render"},
    {.name = "renderNotification", .option = "--render-notification"},
    {.name = "renderReport", .option = "--render-report"},
    {.name = "renderNotificationDir", .option = "--render-notification-dir"},
    {.name = "device", .option = "--device"},
    {.name = "appearance", .option = "--appearance"},
    {.name = "contrast", .option = "--contrast"},
    {.name = "appName", .option = "--app-name"},
    {.name = "unavailableFaces", .option = "--unavailable-face",
     .kind = DrawingRequestField::Kind::kTexts},
    {.name = "maxPayloadBytes", .option = "--max-payload-bytes",
     .kind = DrawingRequestField::Kind::kCount},
};

// One request of --serve: its fields as a command line, parsed as the program's own, and
// the run it names.
DrawingRun serveRequest(const LoadedExtension& loaded, const boost::json::object& request) {
  std::optional<std::string> text;
  std::string error;
  std::optional<std::vector<std::string>> args = requestCommandLine(
      request, kRequestFields, &error,
      [&text](const DrawingRequestField&, const boost::json::value& value,
              std::vector<std::string>& out, std::string* wrong) {
        // Sets the error text and gives false, so that each check below can refuse the request in
        // a single return statement.
        const auto expected = [wrong](std::string_view what) {
          *wrong = "the request's \"notifications\": expected " + std::string(what);
          return false;
        };
        if (!value.is_array()) return expected("an array of files and {\"text\": PAYLOAD}");
        for (const boost::json::value& item : value.get_array()) {
          out.emplace_back("--notification");
          if (item.is_string()) {
            out.emplace_back(item.get_string());
            continue;
          }
          const boost::json::object* given = item.if_object();
          const boost::json::value* payload = given ? given->if_contains("text") : nullptr;
          // An item that is no object leaves both pointers null, and the first test ends the
          // condition before given->size() is reached. The size test refuses extra keys: {"text":
          // "x", "name": "y"} is an error and is not quietly cut down to its text.
          if (payload == nullptr || !payload->is_string() || given->size() != 1) {
            return expected("each item a file's path or {\"text\": the payload as a string}");
          }
          out.emplace_back("-");
          // A second text item would overwrite the first, but it also puts a second "-" among the
          // arguments, and the option check in addOptions refuses that before anything is drawn.
          text = std::string(payload->get_string());
        }
        return true;
      });
  if (!args) {
    writeHostMessage(error);
    return {.status = kExitUsage, .answer = {}};
  }
  // A new driver for each request, so that no option of one request carries over into the next.
  ContentExtensionDriver parsed;
  if (const std::optional<int> stop = parseRequestCommandLine(
          *args, [&parsed](int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
            return parseExtensionCommandLine(parsed, argc, argv, hostProgramName(), out, err);
          })) {
    return {.status = *stop, .answer = {}};
  }
  ContentExtensionOptions options = parsed.options();
  // Set after the parsing because no command-line option stands for it. It is what "-" then reads.
  options.standardInput = std::move(text);
  DrawingRun done;
  done.status = drawRun(loaded, options, &done.answer);
  return done;
}

}  // namespace

std::string_view ContentExtensionDriver::extensionPointIdentifier() const {
  return kNotificationContentExtensionPoint;
}

// Written by hand and not derived from addOptions, so an option added or renamed there must be
// changed here too.
std::string_view ContentExtensionDriver::usage() const {
  return "--notification FILE [--notification FILE ...] [--result FILE] [--render PNG] "
         "[--appearance light|dark|all|light,dark] [--contrast normal|high] "
         "[--device NAME|all|NAME,NAME...] "
         "[--render-notification PNG [--render-report JSON] | --render-notification-dir DIR] "
         "[--app-name NAME] [--unavailable-face NAME ...] "
         "[--max-payload-bytes N] | --serve [--serve-time-limit SECONDS] "
         "[--serve-memory-limit MIB]";
}

std::string_view ContentExtensionDriver::description() const {
  return "Shows remote notifications in this notification content extension's expanded view "
         "as the device does, one after the other on the same view controller, and reports "
         "what the view shows after each. Notifications of a category that is not the "
         "bundle's are not handed to the extension. The host's messages go to standard "
         "error; standard output stays empty.";
}

// The options are bound to the members of this driver, so the driver must stay alive, and in
// place, until the parsing is done.
void ContentExtensionDriver::addOptions(CLI::App& app) {
  app.add_option("--notification", options_.notificationFiles,
                 "A notification payload as APNs delivers it, in JSON (- for standard input); "
                 "repeat for several, shown in order; required but with --serve")
      ->type_name("FILE");
  app.add_option("--result", options_.resultFile,
                 "Write the views' state after each notification to this JSON file")
      ->type_name("FILE");
  app.add_option("--render", options_.renderFile,
                 "Draw the expanded view after the last notification into this PNG file, at "
                 "the screen's 2x scale; --result then says whether the body text was cut")
      ->type_name("PNG");
  // The returned option is kept because both picture options below depend on it: neither can be
  // given without --device.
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
  // The upper bound is 1 shifted left by 30, which is 1073741824 bytes; 0 is refused.
  app.add_option("--max-payload-bytes", options_.maximumPayloadBytes,
                 "Refuse a payload of more bytes than this (1 to 1073741824)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->capture_default_str()
      ->type_name("N");
  addServeOptions(app, serve_);
  // CLI11 calls this after it has parsed the arguments, so the checks see every option, whatever
  // the order they were given in.
  app.callback([this, &app, renderNotificationDir] {
    // A serving worker takes its notifications from its requests, so the checks below, starting
    // with the required --notification, do not apply to it.
    if (serve_.serve) return refuseRunOptionsWhenServing(app);
    if (options_.notificationFiles.empty()) throw CLI::RequiredError("--notification");
    if (std::count(options_.notificationFiles.begin(), options_.notificationFiles.end(), "-") > 1) {
      throw CLI::ValidationError("--notification",
                                 "standard input (-) can be given only once, as it is read once");
    }
    // Two devices in two appearances make 4 screens, which one picture file cannot hold. As the
    // folder option itself needs --device, "light,dark" without a device cannot be drawn either.
    if (screenCount(options_.drawing) > 1 && renderNotificationDir->count() == 0) {
      throw CLI::ValidationError(
          "--device", "more than one --device or --appearance needs --render-notification-dir");
    }
    if (renderNotificationDir->count() > 0 && !options_.renderFile.empty()) {
      throw CLI::ValidationError("--render",
                                 "draws the view of one screen, not of --render-notification-dir's");
    }
  });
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
  HostResult<std::optional<UIInterfaceFile>> interface = readContentInterface(bundle);
  if (!interface) return failWithHostError(interface.error());
  // What a one-shot run writes before it reads its notifications: a serving worker's
  // answers each begin with it, as the run of each request would.
  std::string preamble;
  const auto note = [&](const std::string& text) {
    if (!serve_.serve) return writeHostMessage(text);
    preamble += hostProgramName() + ": " + logSafeText(text) + "\n";
  };
  // In a one-shot run the bundle's notes are not written from here; when serving they must join
  // the preamble, ahead of the storyboard's.
  if (serve_.serve) {
    for (const std::string& text : bundle.notes) note(text);
  }
  if (*interface) {
    for (const std::string& text : (*interface)->notes) note(text);
  }
  // Stays empty when there is no storyboard or it has no initial view controller; the principal
  // class then has to come from the bundle. It is filled before the storyboard is moved into
  // shared ownership below.
  StoryboardClass storyboardClass;
  if (*interface && (*interface)->viewController) {
    storyboardClass.storyboard = (*interface)->name;
    storyboardClass.className = std::string(unqualifiedClassName(*(*interface)->viewController));
  }
  HostResult<PrincipalClass> principal = principalClassOf(bundle, classes, &storyboardClass);
  if (!principal) return failWithHostError(principal.error());
  LoadedExtension loaded{bundle, *std::move(principal), nullptr};
  // Read once, shared by every screen's controller.
  if (*interface) loaded.storyboard = std::make_shared<const UIInterfaceFile>(std::move(**interface));
  // Must come before the first drawRun, since controllers look up their colours and pictures in
  // the main catalogue set here. The pointer is null when the bundle names no storyboard.
  if (HostResult<void> used = useBundleResources(bundle, loaded.storyboard.get()); !used) {
    return failWithHostError(used.error());
  }
  if (!serve_.serve) return drawRun(loaded, options_);
  // The preamble is moved away here, so every note has to be made before this line.
  DrawingServer server(serve_, std::move(preamble));
  // The handler refers to the local `loaded`, so it must not be called after serve() has returned.
  return server.serve([&loaded](const boost::json::object& request) {
    return serveRequest(loaded, request);
  });
}

std::unique_ptr<NSExtensionHostDriver> NSExtensionHostDriverForProgram() {
  return std::make_unique<ContentExtensionDriver>();
}

}  // namespace platform
