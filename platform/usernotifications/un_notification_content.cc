#include "platform/usernotifications/un_notification_content.h"

#include <algorithm>

#include <boost/json/object.hpp>

namespace platform {

// NSObject's own state (the shared_from_this link) is never copied: the copy is a new object
// with no owner until the caller wraps it.
UNNotificationContent::UNNotificationContent(const UNNotificationContent& other)
    : NSObject(),
      title_(other.title_),
      subtitle_(other.subtitle_),
      body_(other.body_),
      categoryIdentifier_(other.categoryIdentifier_),
      threadIdentifier_(other.threadIdentifier_),
      userInfo_(other.userInfo_),
      attachments_(other.attachments_) {}

std::shared_ptr<NSObject> UNNotificationContent::mutableCopy() const {
  return std::make_shared<UNMutableNotificationContent>(*this);
}

bool contentsEqual(const UNNotificationContent& a, const UNNotificationContent& b) {
  const bool sameUserInfo = a.userInfo() == nullptr || b.userInfo() == nullptr
                                ? a.userInfo() == b.userInfo()
                                : *a.userInfo() == *b.userInfo();
  return a.title() == b.title() && a.subtitle() == b.subtitle() && a.body() == b.body() &&
         a.categoryIdentifier() == b.categoryIdentifier() &&
         a.threadIdentifier() == b.threadIdentifier() && sameUserInfo &&
         std::equal(a.attachments().begin(), a.attachments().end(), b.attachments().begin(),
                    b.attachments().end());
}

}  // namespace platform
