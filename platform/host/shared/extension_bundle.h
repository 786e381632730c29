// File: platform/host/shared/extension_bundle.h
//
// An extension's bundle as the host reads it: the directory that holds the executable and
// its Info.plist (XML or binary, as Xcode writes either), and the NSExtension keys that
// decide how the extension is driven. NSExtensionMain reads the bundle once, before any
// code of the extension runs; the drivers read the result.
//
// Keys the host reads are checked strictly: a key that is present with the wrong type is a
// broken bundle, because a bundle is the developer's own file and guessing would hide the
// fault. The one exception is the device's own: a boolean key written as a string is read
// as boolValue reads it, with a note. Every other key (CFBundle..., UIDeviceFamily, ...) is
// ignored.
//
// Example:
//   HostResult<NSExtensionBundle> bundle = readExtensionBundle(directory);
//   if (!bundle) return failWithHostError(bundle.error());  // 78, naming the file and the key
//
// Thread contract: plain values and functions without shared state.

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_url_session.h"
#include "platform/host/shared/host_result.h"

namespace platform {

inline constexpr std::string_view kNotificationServiceExtensionPoint =
    "com.apple.usernotifications.service";
inline constexpr std::string_view kNotificationContentExtensionPoint =
    "com.apple.usernotifications.content-extension";

struct NSExtensionBundle {
  std::filesystem::path bundleDirectory;
  std::filesystem::path infoPlistPath;
  std::string bundleIdentifier;          // CFBundleIdentifier; empty when absent
  std::string bundleShortVersionString;  // CFBundleShortVersionString; empty when absent
  std::string developmentRegion;         // CFBundleDevelopmentRegion; empty when absent
  // CFBundleDisplayName, else CFBundleName; empty when both are absent.
  std::string displayName;
  // The name a notification's header shows: that of the app holding the extension
  // (APP.app/PlugIns/EXT.appex, from the app's Info.plist, read as leniently as the
  // device shows it: a name that cannot be read is none), else the extension's own.
  std::string appDisplayName;
  // NSExtension keys.
  std::string extensionPointIdentifier;
  // NSExtensionPrincipalClass with any module qualification removed
  // ("ExpandedViewExtension.NotificationViewController" -> "NotificationViewController").
  std::optional<std::string> principalClass;
  std::optional<std::string> mainStoryboard;  // NSExtensionMainStoryboard
  // NSExtensionAttributes keys (content extensions).
  std::vector<std::string> notificationCategories;  // UNNotificationExtensionCategory
  std::optional<double> initialContentSizeRatio;    // ...InitialContentSizeRatio
  bool defaultContentHidden = false;                // ...DefaultContentHidden
  // NSAppTransportSecurity; the device's default when the key is absent.
  TransportSecurityPolicy transportSecurity;
  // What the reader took leniently (a boolean key written as a string), one host message
  // each, for the bundle's developer; NSExtensionMain writes them.
  std::vector<std::string> notes;
};

// The directory of the running executable (the target of /proc/self/exe), which is the
// bundle's own directory wherever the bundle was copied. An error of the bundle (exit
// status 78) if the kernel does not say.
[[nodiscard]] HostResult<std::filesystem::path> NSExtensionBundleDirectory();

// Reads `directory`/Info.plist. A HostError of the bundle (exit status 78,
// kExitConfiguration) that names the file and the key, when the file is missing,
// unreadable or not a property list, when NSExtension or NSExtensionPointIdentifier is
// missing, or when a key the host reads has the wrong type. Which extension point and
// class are acceptable is the driver's to check.
[[nodiscard]] HostResult<NSExtensionBundle> readExtensionBundle(
    const std::filesystem::path& directory);

// How NSString's boolValue reads `text`: after leading white space, "Y", "y", "T", "t" or a
// digit 1 to 9 is YES; anything else (the empty text included) is NO.
[[nodiscard]] bool stringBoolValue(std::string_view text);

// The class name that a possibly module-qualified name stands for: the part after the last
// dot ("Module.NotificationService" -> "NotificationService").
[[nodiscard]] std::string_view unqualifiedClassName(std::string_view name);

}  // namespace platform
