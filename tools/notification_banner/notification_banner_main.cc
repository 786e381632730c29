// NotificationBanner: the host-side tool that draws the banner of a delivered notification
// from the service program's --result document ("displayed": the content the device shows).
// It is neither extension: it runs after AttachmentServiceExtension has ended, so that the
// service program itself links no rendering library.
//
//   NotificationBanner --result RESULT.json --output BANNER.png [--report REPORT.json]
//                      [--appearance light|dark] [--contrast normal|high] [--device NAME]
//   NotificationBanner --result RESULT.json --output-dir DIR --device all|NAME,NAME...
//                      [--appearance all|light,dark] [--contrast normal|high]
//   NotificationBanner --list-devices | --list-fonts
//
// A notification without an alert ("alert": false in the result) has no banner on the
// device, so none is drawn: the tool says so and exits 69, rather than drawing an empty
// card that would look like a banner.
//
// --report writes what each of the banner's labels was given and shows, its lines and how
// it was cut, and the characters no installed font draws (platform/render/render_report.h),
// after the picture.
//
// --device draws the banner on that iPhone's screen (its width, scale and safe area);
// given `all` or a comma list, and --appearance `all` or a list, the tool draws every
// device in every appearance in one run, reading the result once, into
// DIR/SLUG-APPEARANCE/banner.png and its report DIR/SLUG-APPEARANCE/banner.json
// (platform/host/drawing/screen_list.h), the folders made as needed. A screen that cannot be
// drawn or written is reported naming it, and the others are still drawn; the exit status
// is then the first such screen's.
// --list-devices prints the table of iPhones as one JSON array on standard output:
// [{"name", "slug", "width", "height", "scale", "safeArea": {"top", "left", "bottom",
// "right"}, "contentExtensionWidth"}], for tools that show every device.
// --list-fonts prints the renderer's font set as one JSON array (render_report.h's
// UIFontSetJSON), for tools that tell which font change can change a picture.
//
// Exit status: 0 once the banner is written; 64 for a command-line error; 66 when the
// result cannot be read; 65 when it is not a result document; 69 when the notification
// shows no alert; 73 when the picture or the report cannot be written. Messages go to
// standard error, prefixed with the program's name (host_message.h); the command line is
// the host's (command_line.h), with the content program's device options.

#include <sysexits.h>

#include <CLI/App.hpp>
#include <boost/json/serialize.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/json_document.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/regular_file.h"
#include "platform/host/drawing/drawing_options.h"
#include "platform/host/drawing/drawing_screen.h"
#include "platform/host/drawing/drawing_server.h"
#include "platform/host/drawing/screen_list.h"
#include "platform/host/shared/command_line.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_result.h"
#include "platform/host/shared/host_message.h"
#include "platform/render/device_screens.h"
#include "platform/render/notification_banner.h"
#include "platform/render/render_report.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_resources.h"

namespace {

using platform::failWithHostError;
using platform::HostError;
using platform::HostInput;
using platform::HostResult;
using platform::writeHostMessage;

constexpr std::string_view kUsage =
    "--result FILE (--output PNG [--report JSON] | --output-dir DIR) "
    "[--device NAME|all|NAME,NAME...] [--appearance light|dark|all|light,dark] "
    "[--contrast normal|high] | --list-devices | --list-fonts | --serve "
    "[--serve-time-limit SECONDS] [--serve-memory-limit MIB]";

constexpr std::string_view kDescription =
    "Draws the banner of a notification as it arrives on the device, from the --result "
    "document of AttachmentServiceExtension: title, subtitle, body and the thumbnail of the "
    "first attachment.";
constexpr std::string_view kExitStatuses =
    "Exit status: 0 once the banner is written, 64 command line, 65 not a service result, "
    "66 unreadable result, 69 no alert (the device shows no banner), 73 cannot write the "
    "picture or the report.";

std::string textField(const boost::json::object& content, std::string_view key) {
  const boost::json::value* value = content.if_contains(key);
  if (value == nullptr || !value->is_string()) return {};
  return std::string(value->as_string());
}

// The banner's content from the result's "displayed" object; the fault says what is not
// there, and where.
std::optional<platform::NotificationBannerContent> bannerContent(const boost::json::value& result,
                                                                 const std::string& file,
                                                                 platform::FileFault* error) {
  using platform::FileFault;
  const boost::json::object* document = result.if_object();
  const boost::json::value* displayedValue =
      document != nullptr ? document->if_contains("displayed") : nullptr;
  const boost::json::object* displayed =
      displayedValue != nullptr ? displayedValue->if_object() : nullptr;
  if (displayed == nullptr) {
    *error = FileFault::missing(
        file, "displayed",
        "an object (the content shown, in every result of AttachmentServiceExtension)");
    return std::nullopt;
  }
  platform::NotificationBannerContent content;
  content.title = textField(*displayed, "title");
  content.subtitle = textField(*displayed, "subtitle");
  content.body = textField(*displayed, "body");
  const boost::json::value* attachments = displayed->if_contains("attachments");
  if (attachments != nullptr && attachments->is_array() && !attachments->as_array().empty()) {
    const boost::json::object* first = attachments->as_array().front().if_object();
    if (first == nullptr) {
      *error = FileFault::unexpected(file, "displayed > attachments > item 0", "an object",
                                     platform::JSONKindName(attachments->as_array().front()));
      return std::nullopt;
    }
    const std::string url = textField(*first, "url");
    auto parsed = platform::NSURL::URLWithString(url);
    if (!parsed || !parsed->isFileURL()) {
      *error = FileFault::unexpected(file, "displayed > attachments > item 0 > url", "a file URL",
                                     "\"" + url + "\"");
      return std::nullopt;
    }
    content.attachment =
        platform::NotificationBannerAttachment{parsed->path(), textField(*first, "type")};
  }
  return content;
}

struct BannerOptions {
  std::string resultFile;
  std::string outputFile;
  std::string reportFile;  // empty: no report
  std::string outputDir;   // every screen's picture and report; empty: --output's one
  platform::DrawingOptions drawing;  // --device (empty: the 375-point screen at 2x) and the rest
};

// The options of one run, and with `serve` the serving mode's (a request's run is parsed
// without them).
void addOptions(CLI::App& app, BannerOptions& options, platform::DrawingServeOptions* serve) {
  app.add_option("--result", options.resultFile, "The service program's --result document")
      ->type_name("FILE");
  CLI::Option* output =
      app.add_option("--output", options.outputFile, "Where to write the banner, as PNG")
          ->type_name("PNG");
  CLI::Option* report =
      app.add_option("--report", options.reportFile,
                     "Write what each label of the banner shows (the text given and shown, its "
                     "lines, how it was cut) and the characters no font draws, as JSON")
          ->type_name("JSON");
  CLI::Option* outputDir =
      app.add_option("--output-dir", options.outputDir,
                     "Draw every --device in every --appearance into DIR/SLUG-APPEARANCE/, "
                     "banner.png and its report banner.json")
          ->type_name("DIR");
  output->excludes(outputDir);
  report->excludes(outputDir);
  CLI::Option* device = platform::addDrawingOptions(app, options.drawing,
                                                    "Draw on this iPhone's screen (see "
                                                    "--list-devices)",
                                                    "--output-dir")
                            .device;
  outputDir->needs(device);
  if (serve != nullptr) platform::addServeOptions(app, *serve);
  app.callback([&app, &options, serve, output, outputDir] {
    if (serve != nullptr && serve->serve) return platform::refuseRunOptionsWhenServing(app);
    if (options.resultFile.empty()) throw CLI::RequiredError("--result");
    if (output->count() == 0 && outputDir->count() == 0) {
      throw CLI::RequiredError("--output or --output-dir");
    }
    const bool oneScreen =
        (options.drawing.device.empty() ||
         platform::UIDeviceScreenList(options.drawing.device)->size() == 1) &&
        platform::UIAppearanceList(options.drawing.appearance)->size() == 1;
    if (!oneScreen && output->count() > 0) {
      throw CLI::ValidationError("--output",
                                 "draws one screen; more than one --device or --appearance "
                                 "needs --output-dir");
    }
  });
  app.add_flag_callback(
      "--list-devices",
      [] {
        std::cout << platform::deviceTableJSON() << '\n';
        throw CLI::Success();
      },
      "Print the table of iPhones as JSON and exit");
  app.add_flag_callback(
      "--list-fonts",
      [] {
        std::cout << boost::json::serialize(platform::UIFontSetJSON()) << '\n';
        throw CLI::Success();
      },
      "Print the fonts the pictures are drawn from (family, style, file, version) as JSON "
      "and exit");
}

platform::HostCommandLine bannerCommandLine(BannerOptions& options,
                                            platform::DrawingServeOptions* serve) {
  return {
      .description = kDescription,
      .usage = kUsage,
      .exitStatuses = kExitStatuses,
      .addOptions = [&options, serve](CLI::App& app) { addOptions(app, options, serve); },
  };
}

// The banner's content from the result document in `resultFile`, or the error that ends
// the run when it cannot be read, is no result, or shows no alert.
// A service result holds the payload a few times over; the service program accepts payloads
// up to 1 GiB when told to, so the bound only keeps a wrong file from filling memory.
constexpr std::size_t kMaximumResultBytes = std::size_t{256} << 20;

HostResult<platform::NotificationBannerContent> readBannerContent(const std::string& resultFile) {
  using platform::FileFault;
  const platform::FileBytes file = platform::readRegularFile(resultFile, kMaximumResultBytes);
  if (!file.ok()) {
    return HostError::of(HostInput::kServiceResult,
                         FileFault::unreadable(resultFile, file, kMaximumResultBytes));
  }
  // Deeper than any result of the service program, whose payload nests 32 levels at most.
  constexpr std::size_t kMaximumResultDepth = 64;
  platform::JSONParseFailure failure;
  const std::optional<boost::json::value> result =
      platform::parseJSONDocument(file.bytes, kMaximumResultDepth, &failure);
  if (!result) {
    return HostError::of(HostInput::kServiceResult,
                         FileFault::invalidJSON(resultFile, failure, kMaximumResultDepth));
  }
  FileFault fault;
  std::optional<platform::NotificationBannerContent> content =
      bannerContent(*result, resultFile, &fault);
  if (!content) return HostError::of(HostInput::kServiceResult, std::move(fault));
  if (const boost::json::value* alert = result->as_object().if_contains("alert");
      alert != nullptr && alert->is_bool() && !alert->as_bool()) {
    FileFault noAlert;
    noAlert.file = resultFile;
    noAlert.what =
        "the notification shows no alert (\"alert\": false): the device shows no banner for it, "
        "so none is drawn";
    HostError nothingToDraw = HostError::of(HostInput::kServiceResult, std::move(noAlert));
    nothingToDraw.exitStatus = EX_UNAVAILABLE;
    return nothingToDraw;
  }
  return *std::move(content);
}

// Draws the banner on one screen and writes its picture, then its report; the exit status.
// Each screen is drawn on its own, so that a run may draw several.
// `written`, when given, gets the report as written.
int drawAndWriteBanner(platform::NotificationBannerContent content,
                       const platform::DrawingScreen& where,
                       std::optional<boost::json::object>* written = nullptr) {
  std::shared_ptr<platform::NSError> error;
  platform::NotificationBannerScreen screen;
  if (where.device) screen = {where.device->size.width, where.device->scale, where.device->safeArea.top};
  platform::setAppearance(platform::ProcessContext::current(), where.appearance);
  content.appearance = where.appearance;
  const std::string prefix = where.messagePrefix();
  const auto fail = [&prefix](const HostError& failure) {
    writeHostMessage(prefix + failure.line());
    return failure.exitStatus;
  };
  auto banner = platform::drawNotificationBanner(content, &error, screen);
  if (!banner) return fail(HostError::fromFrameworkError(HostInput::kOutput, *error));
  for (const std::string& problem : banner->problems) writeHostMessage(prefix + problem);
  if (!banner->picture.writePNG(where.pictureFile, &error)) {
    return fail(HostError::fromFrameworkError(HostInput::kOutput, *error));
  }
  if (where.reportFile.empty()) return 0;
  const platform::UIRenderReportDocument report{
      .picture = "banner",
      .device = where.device ? std::string(where.device->slug) : std::string(),
      .appearance = where.appearance,
      .width = banner->picture.pixelWidth(),
      .height = banner->picture.pixelHeight(),
      .labels = std::move(banner->labels),
      .thumbnail = std::move(banner->thumbnail),
  };
  if (!platform::UIWriteRenderReport(report, where.reportFile, &error)) {
    return fail(HostError::fromFrameworkError(HostInput::kOutput, *error));
  }
  if (written != nullptr) *written = platform::UIRenderReportJSON(report);
  return 0;
}

// One run: the result read, every screen drawn; with `answer`, what a serving worker's
// answer says of it beside its status.
int drawRun(const BannerOptions& options, boost::json::object* answer = nullptr) {
  const HostResult<platform::NotificationBannerContent> content =
      readBannerContent(options.resultFile);
  if (!content) return failWithHostError(content.error());
  const std::vector<platform::DrawingScreen> screens = platform::drawingScreens(
      options.drawing, {.pictureFile = options.outputFile,
                        .reportFile = options.reportFile,
                        .folder = options.outputDir,
                        .pictureName = "banner"});
  std::vector<std::optional<boost::json::object>> reports(screens.size());
  std::vector<std::optional<int>> statuses;
  const int status = platform::drawEachScreen(
      screens,
      [&](const platform::DrawingScreen& screen) {
        const auto index = static_cast<std::size_t>(&screen - screens.data());
        return drawAndWriteBanner(*content, screen, &reports[index]);
      },
      &statuses);
  if (answer != nullptr) (*answer)["screens"] = platform::screensAnswer(screens, statuses, reports);
  return status;
}

constexpr platform::DrawingRequestField kRequestFields[] = {
    {.name = "result", .option = "--result"},
    {.name = "output", .option = "--output"},
    {.name = "report", .option = "--report"},
    {.name = "outputDir", .option = "--output-dir"},
    {.name = "device", .option = "--device"},
    {.name = "appearance", .option = "--appearance"},
    {.name = "contrast", .option = "--contrast"},
};

// One request of --serve: its fields as a command line, parsed as the tool's own, and the
// run it names.
platform::DrawingRun serveRequest(const boost::json::object& request) {
  std::string error;
  const std::optional<std::vector<std::string>> args =
      platform::requestCommandLine(request, kRequestFields, &error);
  if (!args) {
    writeHostMessage(error);
    return {.status = EX_USAGE, .answer = {}};
  }
  BannerOptions options;
  if (const std::optional<int> stop = platform::parseRequestCommandLine(
          *args, [&options](int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
            return platform::parseHostCommandLine(bannerCommandLine(options, nullptr), argc, argv,
                                                  platform::hostProgramName(), out, err);
          })) {
    return {.status = *stop, .answer = {}};
  }
  platform::DrawingRun done;
  done.status = drawRun(options, &done.answer);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  BannerOptions options;
  platform::DrawingServeOptions serve;
  if (auto stop = platform::parseHostCommandLine(bannerCommandLine(options, &serve), argc, argv,
                                                 platform::hostProgramName(), std::cout,
                                                 std::cerr)) {
    return *stop;
  }
  if (!serve.serve) return drawRun(options);
  platform::DrawingServer server(serve, "");
  return server.serve(serveRequest);
}
