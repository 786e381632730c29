// File: platform/host/shared/notification_payload.h
//
// The notification file that the host delivers: a remote-notification payload in JSON as
// APNs sends it, read with the device's limits (4096 bytes by default, nesting no deeper
// than 32 levels with the top-level object as level 1), and the notification content the
// device would build from it. Both extension drivers call these, on the host's main thread,
// before any extension code runs.
//
// Content from the payload: `aps.alert` as a string is the body; as a dictionary it gives
// `title`, `subtitle` and `body`, or, where the dictionary has the localisation key of the
// field (`title-loc-key`, `subtitle-loc-key`, `loc-key`), that key's text from the bundle's
// Localizable.strings formatted with its `-args` list (platform/host/shared/localizable_strings.h):
// the key is there instead of the plain field, so it wins over it; `aps.category` and `aps.thread-id` give the category and
// thread identifiers. A field that is missing or not a string is the empty text. The whole
// payload, `aps` included, is the content's user info. A payload without `aps` is delivered
// as it is. `badge` and `sound` stay in the user info only: nothing of this host shows them.
//
// Example:
//   HostResult<NotificationPayload> payload =
//       readNotificationPayload(path, kDefaultMaximumPayloadBytes);
//   if (!payload) return failWithHostError(payload.error());  // 65 or 66: file, line, column
//   HostResult<std::shared_ptr<UNNotificationContent>> content =
//       notificationContentFromPayload(*payload, path.string());
//   if (!content) return failWithHostError(content.error());

#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/shared/host_result.h"
#include "platform/host/shared/localizable_strings.h"
#include "platform/usernotifications/un_notification_content.h"
#include "platform/usernotifications/un_notification_request.h"

namespace platform {

inline constexpr std::size_t kDefaultMaximumPayloadBytes = 4096;  // the APNs limit
inline constexpr std::size_t kMaximumPayloadDepth = 32;

// How a notification file is named in messages: its path, or "standard input" for "-".
[[nodiscard]] std::string notificationFileName(const std::filesystem::path& file);

// A notification file's JSON object, read once and shared by what reads it.
using NotificationPayload = std::shared_ptr<const boost::json::object>;

// Reads `file` ("-" for standard input) and parses it. The error is one of the
// notification file: 66 (kExitNoInput) when it cannot be read; 65 (kExitDataError) when it
// is larger than `maxBytes`, is not JSON, is nested too deeply or is not a JSON object,
// with the 1-based line and column of the fault for JSON errors.
[[nodiscard]] HostResult<NotificationPayload> readNotificationPayload(
    const std::filesystem::path& file, std::size_t maxBytes);

// The parsing half of readNotificationPayload; `where` names the input in messages.
[[nodiscard]] HostResult<NotificationPayload> parseNotificationPayload(std::string_view text,
                                                                      std::string_view where);

// The content that the device builds from `payload` (never null): a read-only
// UNNotificationContent (its mutableCopy is a UNMutableNotificationContent), its
// localisation keys looked up in `strings` (null: in no table, so each key is its own
// format). Error 65 when `aps` is present but not a dictionary.
[[nodiscard]] HostResult<std::shared_ptr<UNNotificationContent>> notificationContentFromPayload(
    const NotificationPayload& payload, std::string_view where,
    const NSLocalizableStrings* strings = nullptr);

// Whether the device hands this payload to the service extension: `aps.mutable-content`
// is the number 1 (an integer, or a real number equal to 1). true, "1" and every other
// value do not count, as APNs documents the key as a number.
[[nodiscard]] bool payloadHasMutableContent(const boost::json::object& payload);

// Whether the notification shows an alert, without which the device shows no banner and
// runs no service extension: `aps.alert` is a non-empty string, or a dictionary with a
// non-empty `title`, `subtitle`, `body`, `title-loc-key`, `subtitle-loc-key` or `loc-key`
// string. A notification with only `content-available`, a sound or a badge shows none.
[[nodiscard]] bool payloadShowsAlert(const boost::json::object& payload);

// Whether the payload's own data, outside `aps`, carries a web address: a string that
// begins with "http://" or "https://" (in any case), at any depth. A payload that names
// something to fetch is one whose extension most likely downloads.
[[nodiscard]] bool payloadCarriesWebAddress(const boost::json::object& payload);

// A request with a fresh identifier (an upper-case UUID, as NSUUID writes it).
[[nodiscard]] std::shared_ptr<UNNotificationRequest> notificationRequestWithContent(
    std::shared_ptr<UNNotificationContent> content);

}  // namespace platform
