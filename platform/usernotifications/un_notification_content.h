// File: platform/usernotifications/un_notification_content.h
//
// UNNotificationContent (read-only) and UNMutableNotificationContent: a notification's
// texts, user info and attachments. mutableCopy gives a new, separate object: changing the
// copy never shows in the original or in another copy (the user info is immutable and
// shared; the attachment list is copied). The user info is a Boost.JSON object that this
// header only names (see user_info.h): read it with UserInfoDictionary, or include
// <boost/json/object.hpp> outside the extensions' code.
//
// Thread contract: an object may be read from several threads at once; writing a mutable
// content while another thread reads it is the caller's to prevent.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ns_object.h"
#include "platform/foundation/user_info.h"
#include "platform/usernotifications/un_notification_attachment.h"

namespace platform {

using UNNotificationAttachmentList = std::vector<std::shared_ptr<UNNotificationAttachment>>;

class UNNotificationContent : public NSObject {
 public:
  UNNotificationContent() = default;

  // Absent reads as the empty text for the caller; the host never leaves these absent.
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& subtitle() const { return subtitle_; }
  const std::optional<std::string>& body() const { return body_; }
  const std::string& categoryIdentifier() const { return categoryIdentifier_; }
  const std::string& threadIdentifier() const { return threadIdentifier_; }
  // The payload dictionary, or absent.
  const std::shared_ptr<const boost::json::object>& userInfo() const { return userInfo_; }
  const UNNotificationAttachmentList& attachments() const { return attachments_; }

  // A new UNMutableNotificationContent with the same values, owned by the caller. A class
  // may answer with an object of another class (tests do), which callers must check for.
  [[nodiscard]] virtual std::shared_ptr<NSObject> mutableCopy() const;

 protected:
  UNNotificationContent(const UNNotificationContent&);

  std::optional<std::string> title_;
  std::optional<std::string> subtitle_;
  std::optional<std::string> body_;
  std::string categoryIdentifier_;
  std::string threadIdentifier_;
  std::shared_ptr<const boost::json::object> userInfo_;
  UNNotificationAttachmentList attachments_;
};

class UNMutableNotificationContent : public UNNotificationContent {
 public:
  UNMutableNotificationContent() = default;
  explicit UNMutableNotificationContent(const UNNotificationContent& content)
      : UNNotificationContent(content) {}

  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }
  void setBody(std::optional<std::string> body) { body_ = std::move(body); }
  void setCategoryIdentifier(std::string id) { categoryIdentifier_ = std::move(id); }
  void setThreadIdentifier(std::string id) { threadIdentifier_ = std::move(id); }
  void setUserInfo(std::shared_ptr<const boost::json::object> userInfo) {
    userInfo_ = std::move(userInfo);
  }
  // Replaces the whole list.
  void setAttachments(UNNotificationAttachmentList attachments) {
    attachments_ = std::move(attachments);
  }
};

// Field-by-field equality (attachments compared by identity), for tests and the host.
[[nodiscard]] bool contentsEqual(const UNNotificationContent& a, const UNNotificationContent& b);

}  // namespace platform
