// File: platform/usernotifications_ui/un_notification_content_extension.h
//
// UNNotificationContentExtension: the protocol that a notification content extension's
// view controller adopts. The host makes the controller from the bundle's interface file,
// loads its view (which connects the outlets), and then calls didReceiveNotification once
// for each notification of the bundle's categories that it shows, on the same controller.
//
// Only the required member is declared: the protocol's optional ones (the response
// handler, the media play and pause members) are not answered by any extension of this
// project, and a host that finds none behaves as the device does without them.
//
// Thread contract: the host calls on its main thread and expects the extension to finish
// its work inside the call.

#pragma once

#include <memory>

#include "platform/usernotifications/un_notification_request.h"

namespace platform {

class UNNotificationContentExtension {
 public:
  virtual ~UNNotificationContentExtension() = default;

  // Fills the controller's views from `notification` (never null when the host calls).
  virtual void didReceiveNotification(std::shared_ptr<UNNotification> notification) = 0;

 protected:
  UNNotificationContentExtension() = default;
  UNNotificationContentExtension(const UNNotificationContentExtension&) = default;
  UNNotificationContentExtension& operator=(const UNNotificationContentExtension&) = default;
};

}  // namespace platform
