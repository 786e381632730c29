#include "platform/host/service/service_extension_driver.h"

#include <stdlib.h>
#include <sysexits.h>
#include <unistd.h>

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <CLI/Validators.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/regular_file.h"
#include "platform/host/service/host_record.h"
#include "platform/host/service/service_hand_backs.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_result.h"
#include "platform/host/shared/host_message.h"
#include "platform/host/shared/result_document.h"
#include "platform/host/shared/host_signals.h"
#include "platform/host/shared/notification_payload.h"
#include "platform/host/shared/principal_class.h"
#include "platform/usernotifications/un_notification_attachment.h"
#include "platform/usernotifications/un_notification_service_extension.h"

namespace platform {
namespace {

// The host's waits all go by the operating system's clock, so that a test can script it.
using Clock = OperatingSystem::Clock;

// Longer than anyone waits for one notification; it also keeps the deadlines far from the
// clock's range.
constexpr double kMaximumSeconds = 86400.0;
// How often the drain looks whether transfers are still under way.
constexpr std::chrono::milliseconds kDrainPoll{10};

CLI::Validator secondsValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        double value = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() || errno != 0 ||
            !std::isfinite(value) || value < 0.0 || value > kMaximumSeconds) {
          return "a number of seconds from 0 to 86400 is needed, not \"" + text + "\"";
        }
        return {};
      },
      "");
}

// A file the host or the platform reads must be a regular file: curl would wait for good on
// a FIFO named here.
CLI::Validator regularFileValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        constexpr std::size_t kCertificatesCap = 16u << 20;
        const FileBytes file = readRegularFile(text, kCertificatesCap);
        if (file.ok()) return {};
        return FileFault::unreadable(text, file, kCertificatesCap).text();
      },
      "");
}

Clock::time_point after(Clock::time_point start, double seconds) {
  return start +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The platform's table of attachment types as one JSON array: [{"extension", "type",
// "kind", "maximumBytes"}], for tools that check attachments as the device does.
std::string attachmentTypesJSON() {
  boost::json::array types;
  for (const UNAttachmentExtension& known : UNAttachmentExtensions()) {
    types.emplace_back(boost::json::object{
        {"extension", known.extension},
        {"type", known.kind.type},
        {"kind", known.kind.kind},
        {"maximumBytes", known.kind.maximumBytes},
    });
  }
  return boost::json::serialize(types);
}

// The platform's limits and codes that tools reading this program's records need, as one
// JSON object, each from the constant that decides it here, so that no tool keeps a copy:
// the payload and memory bounds, the hosts' exit statuses, and the error codes of the
// session (NSURLErrorDomain) and of the attachment checks (UNErrorDomain).
std::string limitsJSON() {
  return boost::json::serialize(boost::json::object{
      {"payloadBytes", kDefaultMaximumPayloadBytes},
      {"serviceMemoryBudgetBytes", kServiceExtensionMemoryBudgetBytes},
      {"exitStatuses",
       boost::json::object{
           {"usage", kExitUsage},
           {"dataError", kExitDataError},
           {"noInput", kExitNoInput},
           // The banner tool's, for a notification without an alert: nothing to draw.
           {"unavailable", EX_UNAVAILABLE},
           {"cannotCreate", kExitCannotCreate},
           {"configuration", kExitConfiguration},
       }},
      {"urlErrors",
       boost::json::object{
           {"timedOut", NSURLErrorTimedOut},
           {"unsupportedURL", NSURLErrorUnsupportedURL},
           {"cannotFindHost", NSURLErrorCannotFindHost},
           {"cannotConnectToHost", NSURLErrorCannotConnectToHost},
           {"appTransportSecurityRequiresSecureConnection",
            NSURLErrorAppTransportSecurityRequiresSecureConnection},
           {"dataLengthExceedsMaximum", NSURLErrorDataLengthExceedsMaximum},
       }},
      {"attachmentErrors",
       boost::json::object{
           {"unrecognizedType", kAttachmentUnrecognizedType},
           {"invalidFileSize", kAttachmentInvalidFileSize},
           {"corrupt", kAttachmentCorrupt},
       }},
  });
}

// A new private directory (mode 0700) under $TMPDIR, or /tmp. A relative $TMPDIR is taken
// from the working directory and made when missing, as a relative --tmp-dir is.
HostResult<std::string> makePrivateDirectory() {
  const SystemResult<std::filesystem::path> made =
      os().makeTemporaryFolder(os().temporaryFolder(), hostProgramName() + ".");
  if (!made.ok()) {
    return HostError::of(HostInput::kOutput,
                         FileFault::unmade(made.value.string(), errnoText(made.error)));
  }
  return made.value.string();
}

HostResult<std::string> prepareDownloadDirectory(const std::string& requested) {
  if (requested.empty()) {
    HostResult<std::string> made = makePrivateDirectory();
    if (made) writeHostMessage("downloads go to " + *made);
    return made;
  }
  const SystemResult<> made = os().makeFolders(requested);
  if (!made.ok() || !os().fileStatus(requested).value.isDirectory()) {
    return HostError::of(HostInput::kOutput,
                         FileFault::unmade(requested, !made.ok() ? errnoText(made.error)
                                                                 : "it is not a directory"));
  }
  return requested;
}

struct ServiceRun {
  bool alert = true;  // the notification shows an alert, so the device shows a banner
  bool extensionRan = false;
  bool expired = false;
  std::shared_ptr<const UNNotificationContent> displayed;
  std::vector<std::shared_ptr<const UNNotificationContent>> handBacks;
  boost::json::array transfers;
  boost::json::array attachmentChecks;
  boost::json::object payloadReads = HostRecord::noPayloadReadsJSON();
  std::optional<int> interrupted;  // the signal that ended the run, if one did
};

int finish(const ServiceRun& run, const ServiceExtensionOptions& options) {
  // A run that a signal ended says so in its status too, as a process that the signal
  // killed would.
  const int status = run.interrupted ? 128 + *run.interrupted : kExitSuccess;
  const std::uint64_t peak = os().peakMemoryBytes();
  if (peak > kServiceExtensionMemoryBudgetBytes) {
    writeHostMessage("peak memory " + formatMebibytes(peak) + " is above the device's " +
                     formatMebibytes(kServiceExtensionMemoryBudgetBytes) +
                     " budget for a service extension: the device would have ended the "
                     "extension");
  }
  if (options.resultFile.empty()) return status;

  boost::json::object document;
  document["alert"] = run.alert;
  document["extensionRan"] = run.extensionRan;
  document["expired"] = run.expired;
  document["peakMemoryBytes"] = peak;
  document["displayed"] = notificationContentJSON(*run.displayed);
  boost::json::array handBacks;
  for (const auto& content : run.handBacks) {
    if (content) {
      handBacks.emplace_back(notificationContentJSON(*content));
    } else {
      handBacks.emplace_back(nullptr);
    }
  }
  document["handBacks"] = std::move(handBacks);
  document["transfers"] = run.transfers;
  document["attachmentChecks"] = run.attachmentChecks;
  document["payloadReads"] = run.payloadReads;
  if (run.interrupted) {
    document["interrupted"] = signalName(*run.interrupted);
  } else {
    document["interrupted"] = nullptr;
  }
  if (const HostResult<void> written = writeResultDocument(options.resultFile, document);
      !written) {
    return failWithHostError(written.error());
  }
  return status;
}


// A new instance of the principal class; the bundle is broken when the class is no
// UNNotificationServiceExtension.
HostResult<std::shared_ptr<UNNotificationServiceExtension>> allocServiceExtension(
    const NSExtensionBundle& bundle, const PrincipalClass& principal) {
  auto extension =
      std::dynamic_pointer_cast<UNNotificationServiceExtension>(principal.cls->alloc());
  if (!extension) {
    return HostError::of(HostInput::kBundle,
                         FileFault::unexpected(bundle.infoPlistPath.string(),
                                               std::string(kPrincipalClassKey),
                                               "a class that is a UNNotificationServiceExtension",
                                               "\"" + principal.name + "\""));
  }
  return extension;
}

// Whether the device runs a service extension for the payload; when it does not, why not
// is written.
bool deviceRunsExtensionFor(const boost::json::object& payload, const ServiceRun& run) {
  if (!payloadHasMutableContent(payload)) {
    writeHostMessage(
        "aps.mutable-content is not the number 1: the notification is shown as it came, "
        "without the extension");
    return false;
  }
  if (!run.alert) {
    writeHostMessage(
        "aps.alert gives no title, subtitle, body or localisation key: the notification "
        "shows no alert, so the device runs no service extension for it and shows no banner");
    return false;
  }
  return true;
}

// The sessions the extension makes download into `downloads`, with the options' timeout and
// certificates and the bundle's App Transport Security.
void configureSessions(const NSExtensionBundle& bundle, const ServiceExtensionOptions& options,
                       const std::string& downloads) {
  NSURLSessionConfiguration configuration;
  configuration.downloadDirectory = downloads;
  configuration.timeoutIntervalForRequest = options.requestTimeoutSeconds;
  if (!options.certificatesFile.empty()) {
    configuration.trustedCertificatesFile = options.certificatesFile;
  }
  configuration.transportSecurity = bundle.transportSecurity;
  configuration.refusesPrivateAddresses = options.refusePrivateAddresses;
  configuration.allowedAddresses = options.allowedAddresses;
  configuration.URLMap = options.URLMap;
  ProcessContext::current().setDefaultSessionConfiguration(configuration);
}

// Hands the request to the extension and waits for its content: within the time limit,
// else after serviceExtensionTimeWillExpire within the grace. Whether content came in time.
bool deliverRequest(UNNotificationServiceExtension& extension,
                    const std::shared_ptr<UNNotificationRequest>& request,
                    ServiceHandBacks& handBacks, const ServiceExtensionOptions& options,
                    ServiceRun& run) {
  OperatingSystem& system = os();
  const Clock::time_point start = system.now();
  extension.didReceiveNotificationRequest(request, handBacks.handler());
  bool answered =
      handBacks.waitForHandBackOrInterruption(0, after(start, options.timeLimitSeconds));
  if (!answered) {
    run.expired = true;
    if (handBacks.interruption()) {
      writeHostMessage("no content handed back yet; calling serviceExtensionTimeWillExpire");
    } else {
      writeHostMessage(
          "no content handed back within the time limit; calling "
          "serviceExtensionTimeWillExpire");
    }
    extension.serviceExtensionTimeWillExpire();
    answered = handBacks.waitForHandBack(0, system.now() + kExpiryGrace);
    if (!answered) {
      writeHostMessage(
          "no content handed back after the expiry call either: the "
          "notification is shown as it came");
    }
  }
  return answered;
}

// Lets the transfers still under way finish for the drain's seconds, then ends every
// session.
void drainTransfers(const ServiceHandBacks& handBacks, const ServiceExtensionOptions& options) {
  OperatingSystem& system = os();
  const Clock::time_point drainEnd = after(system.now(), options.drainSeconds);
  while (NSURLSessionActiveTransferCount() > 0 && system.now() < drainEnd &&
         !handBacks.interruption()) {
    (void)handBacks.waitForHandBackOrInterruption(
        handBacks.count(), std::min(drainEnd, system.now() + kDrainPoll));
  }
  // Only a drain that ran out is worth a word: without one, the transfer that just handed
  // back is usually still returning from its completion, which the shutdown lets finish.
  if (std::size_t running = NSURLSessionActiveTransferCount();
      running > 0 && options.drainSeconds > 0 && !handBacks.interruption()) {
    writeHostMessage("the drain ended with " + std::to_string(running) +
                     " transfer(s) under way; they are dropped without completing");
  }
  NSURLSessionShutdownAll();
}

}  // namespace

std::string_view ServiceExtensionDriver::extensionPointIdentifier() const {
  return kNotificationServiceExtensionPoint;
}

std::string_view ServiceExtensionDriver::usage() const {
  return "--notification FILE [--time-limit SECONDS] [--drain SECONDS] [--result FILE] "
         "[--tmp-dir DIR] [--ca-file FILE] [--max-payload-bytes N] [--request-timeout SECONDS] "
         "[--refuse-private-addresses [--allow-address ADDRESS:PORT ...]] "
         "[--map-url PREFIX URL ...] | --list-attachment-types | --list-limits";
}

std::string_view ServiceExtensionDriver::description() const {
  return "Delivers one remote notification to this notification service extension as the "
         "device does, and reports what the device would show. Standard output carries the "
         "extension's log lines only; the host's messages go to standard error.";
}

void ServiceExtensionDriver::addOptions(CLI::App& app) {
  app.add_option("--notification", options_.notificationFile,
                 "The notification payload as APNs delivers it, in JSON (- for standard input)")
      ->required()
      ->type_name("FILE");
  app.add_option("--time-limit", options_.timeLimitSeconds,
                 "Seconds to wait for the first hand-back before serviceExtensionTimeWillExpire")
      ->check(secondsValidator())
      ->capture_default_str()
      ->type_name("SECONDS");
  app.add_option("--drain", options_.drainSeconds,
                 "Seconds to keep running after the first hand-back while downloads are under way")
      ->check(secondsValidator())
      ->capture_default_str()
      ->type_name("SECONDS");
  app.add_option("--result", options_.resultFile,
                 "Write what was displayed and every hand-back to this JSON file")
      ->type_name("FILE");
  app.add_flag_callback(
      "--list-attachment-types",
      [] {
        std::cout << attachmentTypesJSON() << '\n';
        throw CLI::Success();
      },
      "Print the platform's attachment types (file extension, type, kind, size limit) as "
      "JSON and exit");
  app.add_flag_callback(
      "--list-limits",
      [] {
        std::cout << limitsJSON() << '\n';
        throw CLI::Success();
      },
      "Print the platform's limits and codes (payload size, the service extension's memory "
      "budget, exit statuses, URL and attachment error codes) as JSON and exit");
  app.add_option("--tmp-dir", options_.downloadDirectory,
                 "Directory for downloads (default: a new private directory under $TMPDIR)")
      ->type_name("DIR");
  app.add_option("--ca-file", options_.certificatesFile,
                 "Trust the certificates of this PEM file for HTTPS instead of the system's")
      ->check(regularFileValidator())
      ->type_name("FILE");
  // Not a device setting: it lets a trial run see a stalled server's idle timeout without
  // waiting the device's full minute.
  app.add_option("--request-timeout", options_.requestTimeoutSeconds,
                 "Seconds a download may stay silent before it fails (0: the device's 60)")
      ->check(secondsValidator())
      ->capture_default_str()
      ->type_name("SECONDS");
  app.add_option("--max-payload-bytes", options_.maximumPayloadBytes,
                 "Refuse a payload of more bytes than this (1 to 1073741824)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->capture_default_str()
      ->type_name("N");
  // The campaign review's: a payload's URL must not reach a service of the machine the
  // review runs on, and a review without a network serves a CDN's files from a folder.
  app.add_flag("--refuse-private-addresses", options_.refusePrivateAddresses,
               "Fail downloads that connect to a loopback, link-local or private address "
               "(checked on each connection, after name lookup and on every redirect)");
  app.add_option("--allow-address", options_.allowedAddresses,
                 "With --refuse-private-addresses: connections to this ADDRESS:PORT are "
                 "made all the same (IPv6 as [::1]:PORT); repeatable")
      ->check(CLI::Validator(
          [](const std::string& text) {
            const std::size_t colon = text.rfind(':');
            return colon == std::string::npos || colon == 0 || colon + 1 == text.size()
                       ? std::string("expected ADDRESS:PORT, such as 127.0.0.1:8080")
                       : std::string();
          },
          "ADDRESS:PORT"))
      ->type_name("ADDRESS:PORT");
  app.add_option("--map-url", options_.URLMap,
                 "Fetch every URL that starts with PREFIX from URL and the rest of it "
                 "instead; checks and the record see the URL as it was; repeatable")
      ->type_name("PREFIX URL");
}

int ServiceExtensionDriver::run(const NSExtensionBundle& bundle,
                                std::span<const NSExtensionClass> classes) {
  const HostResult<PrincipalClass> principal = principalClassOf(bundle, classes);
  if (!principal) return failWithHostError(principal.error());

  const HostResult<NotificationPayload> read =
      readNotificationPayload(options_.notificationFile, options_.maximumPayloadBytes);
  if (!read) return failWithHostError(read.error());
  const NotificationPayload& payload = *read;
  if (payloadHasMutableContent(*payload) && payloadShowsAlert(*payload) &&
      payloadCarriesWebAddress(*payload)) {
    // The device will run the extension, and the payload names something to fetch: curl
    // starts now, on the transfer thread, beside the rest of the host's start and the
    // extension's own, rather than in front of the first download.
    NSURLSessionWarmUp();
  }
  const NSLocalizableStrings strings = readLocalizableStrings(bundle);
  const HostResult<std::shared_ptr<UNNotificationContent>> content = notificationContentFromPayload(
      payload, notificationFileName(options_.notificationFile), &strings);
  if (!content) return failWithHostError(content.error());
  auto request = notificationRequestWithContent(*content);

  if (!options_.resultFile.empty()) {
    if (const HostResult<void> place = checkResultLocation(options_.resultFile); !place) {
      return failWithHostError(place.error());
    }
  }

  ServiceRun run;
  run.alert = payloadShowsAlert(*payload);
  run.displayed = request->content();
  if (!deviceRunsExtensionFor(*payload, run)) return finish(run, options_);

  const HostResult<std::string> downloads = prepareDownloadDirectory(options_.downloadDirectory);
  if (!downloads) return failWithHostError(downloads.error());
  // The host's own folder goes at the end when nothing was kept in it.
  const std::string privateDirectory = options_.downloadDirectory.empty() ? *downloads : "";
  const auto removePrivateDirectoryIfEmpty = [privateDirectory] {
    // Kept when a download is still in it, or when it cannot be removed: it is the
    // user's to look at then, and the run's outcome stands either way.
    if (!privateDirectory.empty()) (void)os().removeFolder(privateDirectory);
  };

  // From here on SIGTERM, SIGINT and SIGHUP end the run as the device's expiry would; a
  // second one ends the process at once, taking the download files with it.
  auto handBacks = std::make_shared<ServiceHandBacks>();
  HostSignalWatch signals(
      [handBacks](int signal) {
        writeHostMessage(signalName(signal) + " received: the run ends as at the device's expiry");
        handBacks->interrupt(signal);
      },
      [removePrivateDirectoryIfEmpty](int signal) {
        NSURLSessionDiscardFilesNow();
        abandonResultWriting();
        removePrivateDirectoryIfEmpty();
        writeHostMessage("a second signal, " + signalName(signal) + ": the process ends at once");
        ::_exit(128 + signal);
      });
  configureSessions(bundle, options_, *downloads);

  HostResult<std::shared_ptr<UNNotificationServiceExtension>> allocated =
      allocServiceExtension(bundle, *principal);
  if (!allocated) return failWithHostError(allocated.error());
  HostRecord record;
  record.install();
  std::shared_ptr<UNNotificationServiceExtension> extension = std::move(*allocated);
  extension = extension->init();
  run.extensionRan = true;
  if (!extension) {
    writeHostMessage("init of \"" + principal->name +
                     "\" gave no object: the notification is shown as it came");
    removePrivateDirectoryIfEmpty();
    run.interrupted = handBacks->interruption();
    return finish(run, options_);
  }

  const bool answered = deliverRequest(*extension, request, *handBacks, options_, run);
  drainTransfers(*handBacks, options_);

  run.handBacks = handBacks->recorded();
  run.transfers = record.transfersJSON();
  run.attachmentChecks = record.attachmentChecksJSON();
  run.payloadReads = record.payloadReadsJSON();
  removePrivateDirectoryIfEmpty();
  run.interrupted = handBacks->interruption();
  // Once the grace has run out the device has shown the request's own content; a hand-back
  // that the drain records after that is kept in the record but changes what is shown no more.
  if (answered && !run.handBacks.empty() && run.handBacks.front()) {
    run.displayed = run.handBacks.front();
  }
  return finish(run, options_);
}

std::unique_ptr<NSExtensionHostDriver> NSExtensionHostDriverForProgram() {
  return std::make_unique<ServiceExtensionDriver>();
}

}  // namespace platform
