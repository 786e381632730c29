// File: platform/usernotifications/un_notification_request.h
//
// UNNotificationRequest and UNNotification: what the host hands the extensions. Both are
// immutable; `content` gives the same object at every ask.

#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ns_object.h"
#include "platform/usernotifications/un_notification_content.h"

namespace platform {

class UNNotificationRequest final : public NSObject {
 public:
  UNNotificationRequest(std::string identifier, std::shared_ptr<UNNotificationContent> content)
      : identifier_(std::move(identifier)), content_(std::move(content)) {}

  static std::shared_ptr<UNNotificationRequest> requestWithIdentifier(
      std::string identifier, std::shared_ptr<UNNotificationContent> content) {
    return std::make_shared<UNNotificationRequest>(std::move(identifier), std::move(content));
  }

  const std::string& identifier() const { return identifier_; }
  const std::shared_ptr<UNNotificationContent>& content() const { return content_; }

 private:
  const std::string identifier_;
  const std::shared_ptr<UNNotificationContent> content_;
};

class UNNotification final : public NSObject {
 public:
  explicit UNNotification(std::shared_ptr<UNNotificationRequest> request)
      : request_(std::move(request)) {}

  const std::shared_ptr<UNNotificationRequest>& request() const { return request_; }

 private:
  const std::shared_ptr<UNNotificationRequest> request_;
};

}  // namespace platform
