/*
 * Checks the result document the host writes and the memory figures it reports. Notification
 * content is turned into JSON and compared by value with parsed text; a document is then written
 * to a temporary directory, once over an older file and once to a path that cannot be created. The
 * last test reads the process's peak memory before and after a large allocation.
 */
#include "platform/host/host_result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "platform/foundation/ns_url.h"
#include "platform/host/host_error.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

TEST(HostResultTest, ContentJSONHasEveryField) {
  UNMutableNotificationContent content;
  content.setTitle("T");
  content.setBody("B");
  content.setCategoryIdentifier("expanded");
  content.setThreadIdentifier("t1");
  content.setUserInfo(std::make_shared<const boost::json::object>(
      boost::json::parse(R"({"ab":{"att":{"type":"jpg"}}})").as_object()));
  content.setAttachments({std::make_shared<UNNotificationAttachment>(
      "ID-1", NSURL::fileURLWithPath("/tmp/a b.tmp.jpg"), "public.jpeg")});

  // Both sides are JSON values, so the order of the keys does not matter. The unset subtitle
  // appears as empty text, and the space in the path becomes %20 in the URL.
  EXPECT_EQ(boost::json::value(notificationContentJSON(content)),
            boost::json::parse(R"({"title":"T","subtitle":"","body":"B",
                "categoryIdentifier":"expanded","threadIdentifier":"t1",
                "userInfo":{"ab":{"att":{"type":"jpg"}}},
                "attachments":[{"identifier":"ID-1","url":"file:///tmp/a%20b.tmp.jpg",
                                "type":"public.jpeg"}]})"));
}

TEST(HostResultTest, AbsentValuesAreEmptyTextAndNull) {
  UNNotificationContent content;
  EXPECT_EQ(boost::json::value(notificationContentJSON(content)),
            boost::json::parse(R"({"title":"","subtitle":"","body":"","categoryIdentifier":"",
                "threadIdentifier":"","userInfo":null,"attachments":[]})"));
}

TEST(HostResultTest, WritesTheDocumentOrSaysWhyNot) {
  testing::TempDir dir;
  const boost::json::value document = boost::json::parse(R"({"extensionRan":true})");
  std::shared_ptr<NSError> error;
  const auto file = dir.path() / "result.json";
  // The old text is longer than the new document, so bytes left over from it would show in the
  // comparison.
  dir.writeFile("result.json", "an older, longer document that is replaced");
  ASSERT_TRUE(writeResultDocument(file, document, &error));
  EXPECT_EQ(testing::readFile(file), "{\"extensionRan\":true}\n");

  // The parent folder does not exist, so the file cannot be created; the error carries the exit
  // status as its code.
  const auto unwritable = dir.path() / "no-such-dir" / "result.json";
  EXPECT_FALSE(writeResultDocument(unwritable, document, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kExitCannotCreate);
  EXPECT_THAT(error->localizedDescription(),
              HasSubstr(unwritable.string() + ": No such file or directory"));
}

TEST(HostResultTest, PeakMemoryIsTheResidentHighWaterMark) {
  const std::uint64_t before = peakMemoryBytes();
  EXPECT_GT(before, 0u);
  // Touching 64 MiB raises the high-water mark by about as much.
  std::vector<char> block(64u << 20, 1);
  const std::uint64_t after = peakMemoryBytes();
  EXPECT_GE(after, before);
  // Filling the block with ones puts its pages in use, so the peak must reach at least its
  // 67108864 bytes.
  EXPECT_GE(after, block.size());
  // 24 * 1024 * 1024 is 25165824.
  EXPECT_EQ(formatMebibytes(kServiceExtensionMemoryBudgetBytes), "24.0 MiB");
  EXPECT_EQ(kServiceExtensionMemoryBudgetBytes, 25165824u);
}

}  // namespace
}  // namespace platform
