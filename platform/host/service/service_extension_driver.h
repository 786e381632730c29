// File: platform/host/service/service_extension_driver.h
//
// The host's driver for the notification service extension point
// (com.apple.usernotifications.service): it delivers one notification file to the
// principal class the way the device does, and reports what the device would show.
//
//   1. The payload is read (exit 66 or 65 on a bad one). Unless aps.mutable-content is
//      the number 1, the content is displayed as it came and the extension does not run.
//   2. The default session configuration is set from the command line (download
//      directory, trusted certificates) and the bundle (App Transport Security) before
//      any extension code runs.
//   3. The principal class is made by name from the extension's table and sent init();
//      a class that is not a UNNotificationServiceExtension is a broken bundle (78).
//   4. didReceiveNotificationRequest, then a wait of --time-limit seconds for the first
//      hand-back; without one, serviceExtensionTimeWillExpire and a grace of
//      kExpiryGrace; without one even then, the request's own content is displayed.
//   5. The drain: up to --drain seconds more while transfers are under way, recording
//      every later hand-back. Then every remaining transfer is dropped.
//   6. --result is written, with a warning on standard error above the device's memory
//      budget.
//
// The host makes all its calls into the extension on the main thread; the extension's
// own threads (download completions) may call the content handler at any time.

#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/shared/extension_driver.h"
#include "platform/host/shared/notification_payload.h"

namespace platform {

// How long the host waits after the expiry call before showing the request's own content.
// The device gives an extension a moment, not a second time limit; one second is enough
// for an extension that answers the expiry call at once, as it must.
inline constexpr std::chrono::milliseconds kExpiryGrace{1000};

struct ServiceExtensionOptions {
  std::string notificationFile;
  double timeLimitSeconds = 30.0;
  double drainSeconds = 0.0;
  std::string resultFile;         // empty: none
  std::string downloadDirectory;  // empty: a new private directory under $TMPDIR
  std::string certificatesFile;   // empty: the system's trust store
  // The session's idle timeout (timeoutIntervalForRequest); the device's is 60 s.
  double requestTimeoutSeconds = 60.0;
  std::size_t maximumPayloadBytes = kDefaultMaximumPayloadBytes;
  // A trial run's network, not the device's: see NSURLSessionConfiguration.
  bool refusePrivateAddresses = false;
  std::vector<std::string> allowedAddresses;  // "ADDRESS:PORT"
  std::vector<std::pair<std::string, std::string>> URLMap;  // (prefix, its replacement)
};

class ServiceExtensionDriver final : public NSExtensionHostDriver {
 public:
  std::string_view extensionPointIdentifier() const override;
  std::string_view usage() const override;
  std::string_view description() const override;
  void addOptions(CLI::App& app) override;
  int run(const NSExtensionBundle& bundle, std::span<const NSExtensionClass> classes) override;

  const ServiceExtensionOptions& options() const { return options_; }

 private:
  // Written by the command-line parser before run(); read-only afterwards.
  ServiceExtensionOptions options_;
};

}  // namespace platform
