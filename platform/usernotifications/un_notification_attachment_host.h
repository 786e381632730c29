// File: platform/usernotifications/un_notification_attachment_host.h
//
// For the host only (platform_usernotifications_host): the record of each attachment
// check, which the host writes into its result document and the extension's own code has
// no business installing. The build shows this header only to what links
// platform_usernotifications_host, so service/ and content/ cannot include it
// (tests/layering checks that they cannot).
//
// Thread contract: the observer is called on the thread that checked the attachment;
// installing one may happen on any thread.
//
// Example:
//   platform::UNNotificationAttachmentSetCheckObserver(
//       [](const platform::UNNotificationAttachmentCheckRecord& record) { ... });

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ns_error.h"

namespace platform {

// The host's record of what the platform saw: one record per call of
// attachmentWithIdentifier, made on the calling thread before it returns.
struct UNNotificationAttachmentCheckRecord {
  std::string file;                 // the URL's path; its text when it is not a file URL
  std::optional<std::string> type;  // the uniform type identifier its extension names
  std::shared_ptr<NSError> error;   // absent when the attachment was made
};
using UNNotificationAttachmentCheckObserver =
    std::function<void(const UNNotificationAttachmentCheckRecord&)>;
// Installed once by the host before the extension runs, in the current process context
// (beside the transfer observer of ns_url_session.h); an empty one records nothing.
void UNNotificationAttachmentSetCheckObserver(UNNotificationAttachmentCheckObserver observer);

}  // namespace platform
