#include "platform/usernotifications/un_notification_service_extension.h"

#include <utility>

namespace platform {

std::shared_ptr<UNNotificationServiceExtension> UNNotificationServiceExtension::init() {
  return selfAs<UNNotificationServiceExtension>();
}

void UNNotificationServiceExtension::didReceiveNotificationRequest(
    std::shared_ptr<UNNotificationRequest> request, UNNotificationContentHandler contentHandler) {
  // Kept so that the base expiry call can hand the same content back again.
  baseRequest_ = std::move(request);
  baseHandler_ = std::move(contentHandler);
  if (baseHandler_ && baseRequest_ != nullptr) baseHandler_(baseRequest_->content());
}

void UNNotificationServiceExtension::serviceExtensionTimeWillExpire() {
  if (baseHandler_ && baseRequest_ != nullptr) baseHandler_(baseRequest_->content());
}

}  // namespace platform
