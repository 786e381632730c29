#include "platform/usernotifications/un_notification_service_extension.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace platform {
namespace {

// The base class as an extension that overrides nothing.
class PlainServiceExtension final : public UNNotificationServiceExtension {};

std::shared_ptr<UNNotificationRequest> requestWithTitle(std::string title) {
  auto content = std::make_shared<UNMutableNotificationContent>();
  content->setTitle(std::move(title));
  return UNNotificationRequest::requestWithIdentifier("request-1", content);
}

TEST(UNNotificationServiceExtensionTest, InitYieldsTheObjectItself) {
  const auto extension = std::make_shared<PlainServiceExtension>();
  EXPECT_EQ(extension->init(), extension);
}

TEST(UNNotificationServiceExtensionTest, BaseHandsBackTheRequestContent) {
  const auto extension = std::make_shared<PlainServiceExtension>();
  const auto request = requestWithTitle("Hello");
  std::vector<std::shared_ptr<UNNotificationContent>> handedBack;
  extension->didReceiveNotificationRequest(request,
                                           [&](std::shared_ptr<UNNotificationContent> content) {
                                             handedBack.push_back(std::move(content));
                                           });
  ASSERT_EQ(handedBack.size(), 1u);
  EXPECT_EQ(handedBack[0], request->content());

  // At expiry the base hands back the same content again, through the same handler.
  extension->serviceExtensionTimeWillExpire();
  ASSERT_EQ(handedBack.size(), 2u);
  EXPECT_EQ(handedBack[1], request->content());
}

TEST(UNNotificationServiceExtensionTest, ALaterRequestReplacesTheStoredHandler) {
  const auto extension = std::make_shared<PlainServiceExtension>();
  int calls = 0;
  extension->serviceExtensionTimeWillExpire();  // nothing stored yet: nothing to hand back
  extension->didReceiveNotificationRequest(
      requestWithTitle("first"), [&](std::shared_ptr<UNNotificationContent>) { ++calls; });
  EXPECT_EQ(calls, 1);
  // The second request comes without a handler, which replaces the first one.
  extension->didReceiveNotificationRequest(requestWithTitle("second"), nullptr);
  extension->serviceExtensionTimeWillExpire();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform
