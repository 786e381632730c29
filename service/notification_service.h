// File: service/notification_service.h
//
// NotificationService: the principal class of AttachmentServiceExtension. The host makes
// it (platform/host/shared/extension_class.h), calls init(), then didReceiveNotificationRequest
// for a remote notification with mutable content, and serviceExtensionTimeWillExpire when
// its time limit runs out.
//
// For each request the service keeps the host's content handler and two separate mutable
// copies of the content, reads the campaign payload (service/campaign_payload_reader.h)
// and either hands the unaltered copy back at once or starts the attachment download. The
// download's completion moves the file to its typed name, attaches it to the best-attempt
// copy and hands that back. Every failure ends in deliverOriginalContent, which logs the
// reason and hands back the unaltered copy. Nothing is reported to the host as an error.
//
// Threads: the host calls init, the request entry and the expiry call on a thread of its
// choosing. The download completion (handleDownloadResult) runs on a thread of the URL
// session and may run at the same time as the expiry call. The service starts no thread,
// takes no lock and uses no atomic: the fields are written only by the request entry,
// before the download task is resumed, and only read afterwards. A host that starts a
// second request while the first one's download still runs must serialise the two itself.
//
// Lifetime: the object must be owned by a std::shared_ptr (the host's alloc does that). A
// pending download's completion holds the service strongly, so the service outlives the
// host's reference until the platform has called and dropped that completion.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/foundation/ns_url.h"
#include "platform/usernotifications/un_notification_content.h"
#include "platform/usernotifications/un_notification_request.h"
#include "platform/usernotifications/un_notification_service_extension.h"

class NotificationService : public platform::UNNotificationServiceExtension {
 public:
  // What the host's alloc makes: every field absent or false until init().
  NotificationService() = default;

  // Sets the fields absent and the flag false, then completes the base construction and
  // yields what it yields.
  [[nodiscard]] std::shared_ptr<platform::UNNotificationServiceExtension> init() override;

  // Stores the handler (dropping, not calling, any earlier one), makes bestAttemptContent
  // and then originalContent from the request's content, reads the campaign payload, and
  // either falls back at once or starts the download and returns without waiting for it.
  void didReceiveNotificationRequest(std::shared_ptr<platform::UNNotificationRequest> request,
                                     platform::UNNotificationContentHandler handler) override;

  // Hands back originalContent at once. A running download is left alone; its completion
  // may still hand back content later.
  void serviceExtensionTimeWillExpire() override;

  // The one fallback: logs the tag followed by `reason` (a text already safe for a log
  // line), then "Displaying original content.", and calls the stored handler with
  // originalContent when both are present. Changes no field. Any thread.
  void deliverOriginalContent(std::string_view reason);

  // The download's outcome, called by the completion on the session's thread with the
  // downloaded file (or null), the transfer error (or null), the suffix to give the file
  // and the handler that the completion holds. Ends in exactly one of: `heldHandler`
  // called once with bestAttemptContent carrying the file as its only attachment, or one
  // deliverOriginalContent. Deletes no file; writes no field.
  void handleDownloadResult(const std::shared_ptr<platform::NSURL>& location,
                            const std::shared_ptr<platform::NSError>& error,
                            const std::string& fileSuffix,
                            const platform::UNNotificationContentHandler& heldHandler);

 private:
  // Written only by the request entry, before the download task is resumed; read-only
  // afterwards, so the download completion and the expiry call may read them at the same
  // time. All three are strong references; null (or an empty handler) means absent.

  // The copy that the hand-off gives the attachment and delivers on success. Its own
  // object state (the attachment list) is changed by the completion only.
  std::shared_ptr<platform::UNMutableNotificationContent> bestAttemptContent;
  // The handler that came with the latest request.
  platform::UNNotificationContentHandler contentHandler;
  // A second, separate copy that nothing changes; every fallback delivers it.
  std::shared_ptr<platform::UNMutableNotificationContent> originalContent;

  // Set false by init() and read nowhere: a switch for a stricter mode that no request
  // turns on. Written only by init().
  bool abortOnAttachmentFailure = false;
};
