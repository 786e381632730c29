#include "service/notification_service.h"

#include <utility>

#include "platform/foundation/log.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/user_info.h"
#include "platform/usernotifications/un_notification_attachment.h"
#include "service/campaign_payload_reader.h"
#include "service/log_tag.h"

namespace {

// A mutable copy of `content`, or null when there is no content or its copy is of another
// class: such a copy counts as absent rather than being used as something it is not.
std::shared_ptr<platform::UNMutableNotificationContent> mutableContentCopy(
    const std::shared_ptr<platform::UNNotificationContent>& content) {
  if (!content) return nullptr;
  return std::dynamic_pointer_cast<platform::UNMutableNotificationContent>(content->mutableCopy());
}

// The download error's description as an optional text: Optional("...") with `"` and `\`
// escaped, or nil. The quotes and backslashes are escaped first and the control characters
// afterwards, so that the backslashes the control escapes bring are not doubled.
std::string optionalDescription(const std::shared_ptr<platform::NSError>& error) {
  if (!error) return "nil";
  std::string quoted;
  for (const char c : error->localizedDescription()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "Optional(\"" + platform::logSafeText(quoted) + "\")";
}

}  // namespace

std::shared_ptr<platform::UNNotificationServiceExtension> NotificationService::init() {
  bestAttemptContent = nullptr;
  contentHandler = nullptr;
  originalContent = nullptr;
  abortOnAttachmentFailure = false;
  return UNNotificationServiceExtension::init();
}

void NotificationService::didReceiveNotificationRequest(
    std::shared_ptr<platform::UNNotificationRequest> request,
    platform::UNNotificationContentHandler handler) {
  // The earlier handler, if any, is dropped here without being called: only the latest
  // request's handler is ever answered through the fallback.
  contentHandler = handler;

  // Two separate copies, so that attaching the file to the first never shows in the second.
  bestAttemptContent = mutableContentCopy(request->content());
  originalContent = mutableContentCopy(request->content());
  writeTaggedLogLine("Push with mutable content received.");

  // An absent user info reads as the empty dictionary.
  const std::shared_ptr<platform::UNNotificationContent> content = request->content();
  const std::shared_ptr<const boost::json::object> userInfo =
      content ? content->userInfo() : nullptr;
  const CampaignPayloadResult payload =
      readCampaignPayload(platform::UserInfoDictionary(userInfo.get()));

  const AttachmentRequest* attachment = payload.attachmentRequest();
  if (attachment == nullptr) {
    deliverOriginalContent(*payload.failureReason());
    return;
  }

  // A session of its own per request, without delegate or callback queue: the completion
  // runs on one of the session's threads.
  const std::shared_ptr<platform::NSURLSession> session =
      platform::NSURLSession::sessionWithConfiguration(
          platform::NSURLSessionConfiguration::defaultSessionConfiguration());
  // The completion holds a strong reference to the service: it keeps the service alive until
  // the platform has called and dropped it, even after the host has let go of the service.
  // It holds its own copy of the handler, so that the hand-off answers this request's
  // handler even if a later request has replaced the stored one.
  const std::shared_ptr<platform::NSURLSessionDownloadTask> task = session->downloadTaskWithURL(
      attachment->attachmentURL,
      [self = selfAs<NotificationService>(), fileSuffix = attachment->fileSuffix,
       heldHandler = std::move(handler)](std::shared_ptr<platform::NSURL> location,
                                         std::shared_ptr<platform::NSURLResponse> /*response*/,
                                         std::shared_ptr<platform::NSError> error) {
        self->handleDownloadResult(location, error, fileSuffix, heldHandler);
      });
  // The task keeps itself and its session alive once resumed, so both references are
  // dropped on return: the service never waits for, cancels or invalidates the download.
  task->resume();
}

void NotificationService::serviceExtensionTimeWillExpire() {
  deliverOriginalContent("Service extension called, displaying original content.");
}

void NotificationService::deliverOriginalContent(std::string_view reason) {
  writeTaggedLogLine(reason);
  writeTaggedLogLine("Displaying original content.");

  // Own references for the length of the call, so the handler may do anything meanwhile.
  const platform::UNNotificationContentHandler handler = contentHandler;
  if (!handler) return;
  const std::shared_ptr<platform::UNMutableNotificationContent> content = originalContent;
  if (!content) return;
  handler(content);
}

void NotificationService::handleDownloadResult(
    const std::shared_ptr<platform::NSURL>& location,
    const std::shared_ptr<platform::NSError>& error, const std::string& fileSuffix,
    const platform::UNNotificationContentHandler& heldHandler) {
  // With an error the file, even if one arrived, is not trusted to be whole: left as it is.
  if (!location || error) {
    deliverOriginalContent("Error fetching attachment, displaying content unaltered: " +
                           optionalDescription(error));
    return;
  }
  writeTaggedLogLine("Data fetched from server, processing with temporary file url " +
                     platform::logSafeURL(location->absoluteString()));

  // The suffix goes after the whole temporary name (abc.tmp becomes abc.tmp.jpg), appended
  // as bytes: a NUL or a path separator in it stays, and the move refuses the name.
  const std::string destinationPath = location->path() + fileSuffix;
  const std::shared_ptr<platform::NSURL> destination =
      platform::NSURL::fileURLWithPath(destinationPath);

  // The move's and the attachment's errors are not shown: the reasons are fixed texts.
  std::shared_ptr<platform::NSError> moveError;
  if (!destination || !platform::NSFileManager::defaultManager()->moveItemAtURL(
                          location, destination, &moveError)) {
    deliverOriginalContent("Failed to move file path.");
    return;
  }

  std::shared_ptr<platform::NSError> attachmentError;
  const std::shared_ptr<platform::UNNotificationAttachment> attachment =
      platform::UNNotificationAttachment::attachmentWithIdentifier("", destination, nullptr,
                                                                   &attachmentError);
  if (attachmentError || !attachment) {
    // The moved file stays where it is: the service removes no file.
    deliverOriginalContent("Attachment returned error.");
    return;
  }

  // Read now, not when the download started.
  const std::shared_ptr<platform::UNMutableNotificationContent> content = bestAttemptContent;
  if (!content) {
    deliverOriginalContent("bestAttemptContent is nil");
    return;
  }
  content->setAttachments({attachment});
  // The completion's own handler, not the stored one, which a later request may have
  // replaced. An empty one (the host passed none) has no one to answer.
  if (heldHandler) heldHandler(content);
}
