#include "platform/usernotifications/un_notification_content.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>
#include <memory>
#include <string>

namespace platform {
namespace {

std::shared_ptr<const boost::json::object> userInfoFrom(std::string_view json) {
  return std::make_shared<const boost::json::object>(boost::json::parse(json).as_object());
}

std::shared_ptr<UNNotificationAttachment> attachmentNamed(std::string identifier) {
  return std::make_shared<UNNotificationAttachment>(
      std::move(identifier), NSURL::fileURLWithPath("/tmp/a.jpg"), "public.jpeg");
}

std::shared_ptr<UNMutableNotificationContent> fullContent() {
  auto content = std::make_shared<UNMutableNotificationContent>();
  content->setTitle("Title");
  content->setSubtitle("Subtitle");
  content->setBody("Body");
  content->setCategoryIdentifier("expanded");
  content->setThreadIdentifier("thread-1");
  content->setUserInfo(userInfoFrom(R"({"ab": {"att": {"url": "u", "type": "jpg"}}})"));
  content->setAttachments({attachmentNamed("one")});
  return content;
}

std::shared_ptr<UNMutableNotificationContent> asMutable(const std::shared_ptr<NSObject>& object) {
  return std::dynamic_pointer_cast<UNMutableNotificationContent>(object);
}

TEST(UNNotificationContentTest, MutableCopyIsANewEqualObject) {
  const auto original = fullContent();
  const auto copy = asMutable(original->mutableCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), original.get());
  EXPECT_TRUE(contentsEqual(*copy, *original));
  EXPECT_EQ(copy->title(), "Title");
  EXPECT_EQ(copy->subtitle(), "Subtitle");
  EXPECT_EQ(copy->body(), "Body");
  EXPECT_EQ(copy->categoryIdentifier(), "expanded");
  EXPECT_EQ(copy->threadIdentifier(), "thread-1");
  // The user info is immutable, so sharing it is safe.
  EXPECT_EQ(copy->userInfo(), original->userInfo());
  ASSERT_EQ(copy->attachments().size(), 1u);
  EXPECT_EQ(copy->attachments()[0], original->attachments()[0]);
}

TEST(UNNotificationContentTest, ChangingACopyLeavesTheOriginalAlone) {
  const auto original = fullContent();
  const auto firstAttachment = original->attachments()[0];
  const auto copy = asMutable(original->mutableCopy());
  const auto second = asMutable(original->mutableCopy());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(second, nullptr);

  copy->setAttachments({attachmentNamed("two"), attachmentNamed("three")});
  copy->setTitle("Changed");
  copy->setUserInfo(nullptr);

  ASSERT_EQ(original->attachments().size(), 1u);
  EXPECT_EQ(original->attachments()[0], firstAttachment);
  EXPECT_EQ(original->title(), "Title");
  EXPECT_NE(original->userInfo(), nullptr);
  EXPECT_FALSE(contentsEqual(*copy, *original));
  EXPECT_TRUE(contentsEqual(*second, *original));
}

TEST(UNNotificationContentTest, AReadOnlyContentCopiesToAMutableOne) {
  const UNNotificationContent empty;
  const auto copy = asMutable(empty.mutableCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(contentsEqual(*copy, empty));
  EXPECT_FALSE(copy->title().has_value());
  EXPECT_EQ(copy->userInfo(), nullptr);
}

TEST(UNNotificationContentTest, ContentsEqualComparesEveryField) {
  const auto sharedAttachment = attachmentNamed("one");
  const struct {
    const char* label;
    std::function<void(UNMutableNotificationContent&)> change;
    bool equal;
  } kCases[] = {
      {"nothing", [](UNMutableNotificationContent&) {}, true},
      {"user info equal by value",
       [](UNMutableNotificationContent& c) {
         c.setUserInfo(userInfoFrom(R"({"ab": {"att": {"type": "jpg", "url": "u"}}})"));
       },
       true},
      {"same attachment object",
       [&](UNMutableNotificationContent& c) { c.setAttachments({sharedAttachment}); }, true},
      {"title", [](UNMutableNotificationContent& c) { c.setTitle("Other"); }, false},
      {"absent title", [](UNMutableNotificationContent& c) { c.setTitle(std::nullopt); }, false},
      {"subtitle", [](UNMutableNotificationContent& c) { c.setSubtitle(""); }, false},
      {"body", [](UNMutableNotificationContent& c) { c.setBody("Other"); }, false},
      {"category", [](UNMutableNotificationContent& c) { c.setCategoryIdentifier("x"); }, false},
      {"thread", [](UNMutableNotificationContent& c) { c.setThreadIdentifier("x"); }, false},
      {"user info value",
       [](UNMutableNotificationContent& c) { c.setUserInfo(userInfoFrom(R"({"ab": {}})")); },
       false},
      {"absent user info", [](UNMutableNotificationContent& c) { c.setUserInfo(nullptr); }, false},
      {"empty user info",
       [](UNMutableNotificationContent& c) { c.setUserInfo(userInfoFrom("{}")); }, false},
      {"equal-looking attachment",
       [](UNMutableNotificationContent& c) { c.setAttachments({attachmentNamed("one")}); }, false},
      {"no attachments", [](UNMutableNotificationContent& c) { c.setAttachments({}); }, false},
      {"one more attachment",
       [&](UNMutableNotificationContent& c) {
         c.setAttachments({sharedAttachment, sharedAttachment});
       },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto reference = fullContent();
    reference->setAttachments({sharedAttachment});
    const auto changed = asMutable(reference->mutableCopy());
    ASSERT_NE(changed, nullptr);
    c.change(*changed);
    EXPECT_EQ(contentsEqual(*changed, *reference), c.equal);
    EXPECT_EQ(contentsEqual(*reference, *changed), c.equal);
  }
}

}  // namespace
}  // namespace platform
