// File: platform/usernotifications/un_notification_service_extension.h
//
// UNNotificationServiceExtension: the base class of a notification service extension's
// principal class. The host makes the object (see platform/host/shared/extension_class.h), calls
// init(), then didReceiveNotificationRequest, and serviceExtensionTimeWillExpire when the
// time limit runs out, possibly while the extension's own work still runs on other
// threads.
//
// The content handler the host passes is safe to call from any thread and more than once;
// the host displays the first content handed back and records every call.

#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/ns_object.h"
#include "platform/usernotifications/un_notification_content.h"
#include "platform/usernotifications/un_notification_request.h"

namespace platform {

// Empty means absent.
using UNNotificationContentHandler = std::function<void(std::shared_ptr<UNNotificationContent>)>;

class UNNotificationServiceExtension : public NSObject {
 public:
  // Completes construction and yields the object to use, as Objective-C's init does.
  [[nodiscard]] virtual std::shared_ptr<UNNotificationServiceExtension> init();

  // The base versions hand back the request's own content, unchanged.
  virtual void didReceiveNotificationRequest(std::shared_ptr<UNNotificationRequest> request,
                                             UNNotificationContentHandler contentHandler);
  virtual void serviceExtensionTimeWillExpire();

 protected:
  UNNotificationServiceExtension() = default;

 private:
  // Only the base versions use these.
  std::shared_ptr<UNNotificationRequest> baseRequest_;
  UNNotificationContentHandler baseHandler_;
};

}  // namespace platform
