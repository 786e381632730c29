/*
 * Checks how a run's notification content becomes JSON, how the result document reaches its place,
 * and what is reported when it cannot. The write tests compare three things: the error, the bytes
 * left at the destination and the files left beside it, so that a failure shows neither a damaged
 * earlier result nor a stray new file. Failures come from real paths and permissions, or from an
 * operating system put in place by a ScopedProcessContext, which holds for the enclosing scope.
 * The last test covers the peak memory figure and the memory budget.
 */
#include "platform/host/shared/result_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_url.h"
#include "platform/foundation/process_context.h"
#include "platform/host/shared/host_error.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;
using testing::FailingOperatingSystem;

// An operating system on which the process begins to end at once while the result's bytes
// are being written, as a second signal may.
class EndingDuringTheWrite final : public PosixOperatingSystem {
 public:
  // The replacements are abandoned first and the real write still follows, so the write itself
  // gives no sign of the ending. The cancellation has to be noticed afterwards, before the new
  // file takes the result's name.
  SystemResult<> writeAll(int fd, std::string_view bytes) override {
    ProcessContext::current().abandonFileReplacements();
    return PosixOperatingSystem::writeAll(fd, bytes);
  }
};

// Both sides are compared as parsed JSON, so spacing and the order of members do not matter. The
// subtitle is left unset on purpose: it must still appear, as empty text.
TEST(ResultDocumentTest, ContentJSONHasEveryField) {
  UNMutableNotificationContent content;
  content.setTitle("T");
  content.setBody("B");
  content.setCategoryIdentifier("expanded");
  content.setThreadIdentifier("t1");
  content.setUserInfo(std::make_shared<const boost::json::object>(
      boost::json::parse(R"({"ab":{"att":{"type":"jpg"}}})").as_object()));
  // The space in the path shows that the url is percent-encoded: "a b" becomes "a%20b".
  content.setAttachments({std::make_shared<UNNotificationAttachment>(
      "ID-1", NSURL::fileURLWithPath("/tmp/a b.tmp.jpg"), "public.jpeg")});

  EXPECT_EQ(boost::json::value(notificationContentJSON(content)),
            boost::json::parse(R"({"title":"T","subtitle":"","body":"B",
                "categoryIdentifier":"expanded","threadIdentifier":"t1",
                "userInfo":{"ab":{"att":{"type":"jpg"}}},
                "attachments":[{"identifier":"ID-1","url":"file:///tmp/a%20b.tmp.jpg",
                                "type":"public.jpeg"}]})"));
}

// No member is left out when nothing was set: texts are empty, userInfo is null and attachments is
// an empty array, so a reader can rely on every key being there.
TEST(ResultDocumentTest, AbsentValuesAreEmptyTextAndNull) {
  UNNotificationContent content;
  EXPECT_EQ(boost::json::value(notificationContentJSON(content)),
            boost::json::parse(R"({"title":"","subtitle":"","body":"","categoryIdentifier":"",
                "threadIdentifier":"","userInfo":null,"attachments":[]})"));
}

TEST(ResultDocumentTest, WritesTheDocumentOrSaysWhyNot) {
  testing::TempDir dir;
  const boost::json::value document = boost::json::parse(R"({"extensionRan":true})");
  const auto file = dir.path() / "result.json";
  // The old text is 42 bytes and the new one 22 with its newline, so a write that did not drop the
  // old contents would leave a tail behind and fail the comparison.
  dir.writeFile("result.json", "an older, longer document that is replaced");
  ASSERT_TRUE(writeResultDocument(file, document).ok());
  EXPECT_EQ(testing::readFile(file), "{\"extensionRan\":true}\n");

  // The parent folder is missing, and the write is expected to report that rather than create it.
  const auto unwritable = dir.path() / "no-such-dir" / "result.json";
  const HostResult<void> refused = writeResultDocument(unwritable, document);
  ASSERT_FALSE(refused.ok());
  const HostError& error = refused.error();
  ASSERT_FALSE(error.fault.what.empty());
  EXPECT_EQ(error.exitStatus, kExitCannotCreate);
  EXPECT_EQ(error.line(), unwritable.string() + ": cannot be written: No such file or directory");
}

TEST(ResultDocumentTest, ARegularResultIsReplacedWholeAndASpecialFileWrittenInPlace) {
  testing::TempDir dir;
  const boost::json::value document = boost::json::parse(R"({"extensionRan":true})");
  const auto file = dir.writeFile("result.json", "the result of an earlier run\n");
  // The inode number tells a replaced file from one rewritten in place, which the contents alone
  // could not.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(writeResultDocument(file, document).ok());
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // A new file took the old one's name: a reader never sees a half-written one.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(testing::readFile(file), "{\"extensionRan\":true}\n");
  // The result is the only file in the folder, so the new file made for the replacement has not
  // been left under another name.
  EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::filesystem::path>{file});

  // Through a symbolic link: the link stays, its target is replaced.
  const auto link = dir.path() / "link.json";
  std::filesystem::create_symlink(file, link);
  ASSERT_TRUE(writeResultDocument(link, boost::json::parse(R"({"expired":true})")).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::readFile(file), "{\"expired\":true}\n");

  // A character device is written in place, not replaced.
  EXPECT_TRUE(checkResultLocation("/dev/null").ok());
  EXPECT_TRUE(writeResultDocument("/dev/null", document).ok());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(ResultDocumentTest, AnUnwritableLocationIsFoundBeforeTheRunAndChangesNothing) {
  testing::TempDir dir;
  dir.makeDirectory("folder");
  const auto kept = dir.writeFile("kept/result.json", "an earlier result\n");
  // Mode 0500 takes away the right to create or rename entries in the folder. The file itself
  // stays writable, so the refusal comes from what a replacement needs and not from the file's own
  // mode.
  ASSERT_EQ(::chmod(kept.parent_path().c_str(), 0500), 0);
  // Root passes this check whatever the mode, and the loop then skips the permission case, as
  // nothing would be refused.
  const bool permissionsHold = ::access(kept.parent_path().c_str(), W_OK) != 0;  // not as root
  const struct {
    std::filesystem::path file;
    const char* why;
  } kCases[] = {
      {dir.path() / "folder", "it is a directory"},
      {dir.path() / "no-such-dir" / "result.json", "No such file or directory"},
      {kept, "Permission denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    if (c.file == kept && !permissionsHold) continue;
    const HostResult<void> checked = checkResultLocation(c.file);
    ASSERT_FALSE(checked.ok());
    // A copy rather than a reference, because the write's error is assigned to it further down.
    HostError error = checked.error();
    ASSERT_FALSE(error.fault.what.empty());
    EXPECT_EQ(error.exitStatus, kExitCannotCreate);
    EXPECT_EQ(error.line(), c.file.string() + ": cannot be written: " + c.why);
    // The write must fail as well, even where the check was not heeded. Its wording is left open
    // here; only the check's text is compared.
    const HostResult<void> written = writeResultDocument(c.file, boost::json::object{});
    ASSERT_FALSE(written.ok());
    error = written.error();
    ASSERT_FALSE(error.fault.what.empty());
  }
  ::chmod(kept.parent_path().c_str(), 0700);
  EXPECT_EQ(testing::readFile(kept), "an earlier result\n");
  EXPECT_EQ(testing::filesIn(kept.parent_path()), std::vector<std::filesystem::path>{kept});
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
}

TEST(ResultDocumentTest, AFailedWriteIsReportedAndThePreviousResultStaysWhole) {
  using Operation = FailingOperatingSystem::Operation;
  const struct {
    const char* label;
    Operation failing;
    int errorNumber;
    const char* why;
    bool inPlace;  // /dev/null, written in place rather than replaced
  } kCases[] = {
      {"the new file's write", Operation::kWrite, ENOSPC, "No space left on device", false},
      {"the replacement", Operation::kReplace, EIO, "Input/output error", false},
      {"a special file's write", Operation::kWrite, EIO, "Input/output error", true},
  };
  const boost::json::value document = boost::json::parse(R"({"extensionRan":true})");
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    testing::TempDir dir;
    const auto earlier = dir.writeFile("result.json", "the result of an earlier run\n");
    const std::filesystem::path file = test.inPlace ? "/dev/null" : earlier;
    // The 1 makes the first operation of the chosen kind fail. The context takes ownership in the
    // next statement; the raw pointer is kept to read the counters and is good until the end of
    // this pass of the loop.
    auto* failing = new FailingOperatingSystem(test.errorNumber, 1, test.failing);
    const ScopedProcessContext environment{std::unique_ptr<OperatingSystem>(failing)};
    // The check before the run cannot tell.
    EXPECT_TRUE(checkResultLocation(file).ok());
    const HostResult<void> written = writeResultDocument(file, document);
    ASSERT_FALSE(written.ok());
    const HostError& error = written.error();
    EXPECT_EQ(error.exitStatus, kExitCannotCreate);
    EXPECT_EQ(error.line(), file.string() + ": cannot be written: " + test.why);
    // Exactly one attempt: a failed write or replacement is not tried again.
    EXPECT_EQ(test.failing == Operation::kWrite ? failing->writes() : failing->replacements(), 1u);
    EXPECT_EQ(testing::readFile(earlier), "the result of an earlier run\n");
    // Whichever step failed, the new file must be gone from beside the earlier result.
    EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::filesystem::path>{earlier});
  }
}

TEST(ResultDocumentTest, NoResultAppearsOnceTheProcessBeginsToEndAtOnce) {
  const boost::json::value document = boost::json::parse(R"({"extensionRan":true})");
  testing::TempDir dir;
  const auto file = dir.writeFile("result.json", "the result of an earlier run\n");
  // Shared by both moments of ending. An ASSERT in here leaves only the lambda, so the test goes
  // on to its next block.
  const auto expectCancelled = [&] {
    const HostResult<void> written = writeResultDocument(file, document);
    ASSERT_FALSE(written.ok());
    const HostError& error = written.error();
    EXPECT_EQ(error.exitStatus, kExitCannotCreate);
    EXPECT_EQ(error.line(), file.string() + ": cannot be written: Operation canceled");
    EXPECT_EQ(testing::readFile(file), "the result of an earlier run\n");
    EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::filesystem::path>{file});
  };
  {
    SCOPED_TRACE("before the write");
    const ScopedProcessContext environment;
    abandonResultWriting();
    expectCancelled();
  }
  {
    SCOPED_TRACE("during the write: the new file beside goes");
    // Here the new file already exists when the ending begins, so this also shows that it is
    // removed.
    const ScopedProcessContext environment{std::make_unique<EndingDuringTheWrite>()};
    expectCancelled();
  }
  // The ending belonged to those environments; a fresh one writes.
  const ScopedProcessContext environment;
  ASSERT_TRUE(writeResultDocument(file, document).ok());
  EXPECT_EQ(testing::readFile(file), "{\"extensionRan\":true}\n");
}

TEST(ResultDocumentTest, PeakMemoryIsTheResidentHighWaterMark) {
  // A high-water mark does not fall, so the later reading can be compared with this one whatever
  // was freed in between.
  const std::uint64_t before = os().peakMemoryBytes();
  EXPECT_GT(before, 0u);
  // Touching 64 MiB raises the high-water mark by about as much.
  std::vector<char> block(64u << 20, 1);
  const std::uint64_t after = os().peakMemoryBytes();
  EXPECT_GE(after, before);
  // The block is 64 * 1048576 = 67108864 bytes. Filling it with ones writes to every page, so all
  // of it has been resident and the peak cannot be smaller.
  EXPECT_GE(after, block.size());
  // 25165824 / 1048576 is 24, shown with one decimal.
  EXPECT_EQ(formatMebibytes(kServiceExtensionMemoryBudgetBytes), "24.0 MiB");
  EXPECT_EQ(kServiceExtensionMemoryBudgetBytes, 25165824u);
}

}  // namespace
}  // namespace platform
