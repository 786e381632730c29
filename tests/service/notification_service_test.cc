#include "service/notification_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/process_context.h"
#include "platform/testing/fake_url_session.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/temp_dir.h"
#include "platform/usernotifications/un_notification_attachment.h"
#include "platform/usernotifications/un_notification_content.h"
#include "platform/usernotifications/un_notification_request.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using platform::NSURL;
using platform::UNMutableNotificationContent;
using platform::UNNotificationContent;
using platform::UNNotificationRequest;
using platform::testing::FakeURLSession;
using platform::testing::LogCapture;
using platform::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

constexpr const char* kReceived = "[quorvex] Push with mutable content received.";
constexpr const char* kDisplaying = "[quorvex] Displaying original content.";
constexpr const char* kURL = "https://cdn.example/photo";
constexpr const char* kURLLine = "[quorvex] Attachment URL string is https://cdn.example/photo";
constexpr const char* kExpiryLine =
    "[quorvex] Service extension called, displaying original content.";

// A 1x1 grey baseline JPEG, built segment by segment: every coefficient is zero, so one
// one-bit Huffman code per table (DC category 0, AC end-of-block) encodes the whole scan.
std::string tinyJpeg() {
  std::string bytes = "\xFF\xD8"s;                                           // SOI
  bytes += "\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"s;  // APP0
  bytes += "\xFF\xDB\x00\x43\x00"s + std::string(64, '\x01');                // DQT, all ones
  bytes += "\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00"s;          // SOF0, 1x1 grey
  const std::string oneCodeTable = "\x01"s + std::string(15, '\x00') + "\x00"s;
  bytes += "\xFF\xC4\x00\x14\x00"s + oneCodeTable;       // DHT, DC 0
  bytes += "\xFF\xC4\x00\x14\x10"s + oneCodeTable;       // DHT, AC 0
  bytes += "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00"s;  // SOS
  bytes += "\x3F"s;      // DC code 0, then end of block, padded with ones
  bytes += "\xFF\xD9"s;  // EOI
  return bytes;
}

constexpr std::string_view kHTML =
    "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
    "<body><h1>Not Found</h1><p>The requested file was not found.</p></body></html>\n";

// {"ab": {"att": {"url": url, "type": type}}}, built as values so that any bytes (a NUL)
// reach the payload unchanged.
std::shared_ptr<const boost::json::object> attachmentPayload(std::string_view url,
                                                             std::string_view type) {
  boost::json::object attachment;
  attachment["url"] = url;
  attachment["type"] = type;
  boost::json::object campaign;
  campaign["att"] = std::move(attachment);
  auto userInfo = std::make_shared<boost::json::object>();
  (*userInfo)["ab"] = std::move(campaign);
  return userInfo;
}

std::shared_ptr<const boost::json::object> parsePayload(std::string_view json) {
  return std::make_shared<boost::json::object>(boost::json::parse(json).as_object());
}

std::shared_ptr<UNNotificationRequest> makeRequest(
    std::shared_ptr<const boost::json::object> userInfo, std::string title = "Spring sale",
    platform::UNNotificationAttachmentList attachments = {}) {
  auto content = std::make_shared<UNMutableNotificationContent>();
  content->setTitle(std::move(title));
  content->setBody("Forty percent off today");
  content->setCategoryIdentifier("campaign");
  content->setUserInfo(std::move(userInfo));
  content->setAttachments(std::move(attachments));
  return UNNotificationRequest::requestWithIdentifier("request-1", std::move(content));
}

// A content whose mutable copies are, copy by copy, of another class (a read-only content)
// where `oddCopies` says so.
class OddCopyContent final : public UNNotificationContent {
 public:
  OddCopyContent(std::vector<bool> oddCopies, std::shared_ptr<const boost::json::object> userInfo)
      : oddCopies_(std::move(oddCopies)) {
    title_ = "Odd";
    userInfo_ = std::move(userInfo);
  }
  OddCopyContent(const OddCopyContent& other)
      : UNNotificationContent(other), oddCopies_(other.oddCopies_) {}

  std::shared_ptr<platform::NSObject> mutableCopy() const override {
    const std::size_t copy = copiesMade_++;
    if (copy < oddCopies_.size() && oddCopies_[copy]) {
      return std::make_shared<OddCopyContent>(*this);
    }
    return std::make_shared<UNMutableNotificationContent>(*this);
  }

  std::size_t copiesMade() const { return copiesMade_; }

 private:
  const std::vector<bool> oddCopies_;
  mutable std::size_t copiesMade_ = 0;  // the entry runs on one thread only
};

// Every content handed back, from any thread.
class HandBacks {
 public:
  static platform::UNNotificationContentHandler handlerFor(const std::shared_ptr<HandBacks>& log) {
    return [log](std::shared_ptr<UNNotificationContent> content) {
      std::lock_guard<std::mutex> lock(log->mutex_);
      log->contents_.push_back(std::move(content));
    };
  }
  std::vector<std::shared_ptr<UNNotificationContent>> contents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contents_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<UNNotificationContent>> contents_;
};

std::shared_ptr<NotificationService> makeService() {
  auto service = std::make_shared<NotificationService>();
  const auto initialised = service->init();
  EXPECT_EQ(initialised.get(), service.get());
  return service;
}

// What a test of the service arranges: the log captured, the session double installed (it
// records the sessions and tasks made), a record of every hand-back, and a fresh service.
struct ServiceUnderTest {
  LogCapture log;
  std::shared_ptr<FakeURLSession> urlSession = FakeURLSession::install();
  std::shared_ptr<HandBacks> handBacks = std::make_shared<HandBacks>();
  std::shared_ptr<NotificationService> service = makeService();

  // Delivers `request` as the host does, with a handler that records every hand-back.
  void receive(const std::shared_ptr<UNNotificationRequest>& request) {
    service->didReceiveNotificationRequest(request, HandBacks::handlerFor(handBacks));
  }
};

// An environment for one test whose default session configuration has values that no
// session would have by chance; the previous environment comes back afterwards.
class ScopedDefaultConfiguration {
 public:
  ScopedDefaultConfiguration() {
    platform::NSURLSessionConfiguration marked;
    marked.timeoutIntervalForRequest = 7.5;
    marked.downloadDirectory = "/nonexistent/h2-downloads";
    environment_->setDefaultSessionConfiguration(marked);
  }

 private:
  const platform::ScopedProcessContext environment_;
};

void expectOriginalContent(const std::shared_ptr<UNNotificationContent>& handedBack,
                           const std::shared_ptr<UNNotificationRequest>& request) {
  ASSERT_NE(handedBack, nullptr);
  EXPECT_NE(handedBack.get(), request->content().get()) << "the request's own object";
  EXPECT_NE(std::dynamic_pointer_cast<UNMutableNotificationContent>(handedBack), nullptr);
  EXPECT_TRUE(platform::contentsEqual(*handedBack, *request->content()));
}

void expectOneLinePerCall(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << line;
  }
}

TEST(NotificationServiceTest, RequestEntryLogSequences) {
  const ScopedDefaultConfiguration configuration;
  const struct {
    const char* name;
    std::shared_ptr<const boost::json::object> payload;
    std::vector<std::string> lines;  // all lines by the time the entry has returned
    bool downloads;                  // else the handler has received originalContent
  } kCases[] = {
      {"no campaign",
       parsePayload(R"({"aps": {"alert": "hi", "mutable-content": 1}})"),
       {kReceived, "[quorvex] Push is not from quorvex.", kDisplaying},
       false},
      {"campaign without attachment",
       parsePayload(R"({"ab": {"campaign": "spring"}})"),
       {kReceived, "[quorvex] Push has no attachment.", kDisplaying},
       false},
      {"url with a line feed and a password",
       attachmentPayload("https://ann:s3cret@cdn.example/a\nb.jpg", "jpg"),
       {kReceived, "[quorvex] Cannot parse https://ann:***@cdn.example/a\\nb.jpg to URL.",
        kDisplaying},
       false},
      {"no type",
       parsePayload(R"({"ab": {"att": {"url": "https://cdn.example/photo"}}})"),
       {kReceived, kURLLine, "[quorvex] Push attachment has no type.", kDisplaying},
       false},
      {"usable attachment",
       attachmentPayload(kURL, "jpg"),
       {kReceived, kURLLine, "[quorvex] Attachment type is jpg"},
       true},
      {"usable attachment, password in the url, tab in the type",
       attachmentPayload("https://ann:s3cret@cdn.example/photo", "jp\tg"),
       {kReceived, "[quorvex] Attachment URL string is https://ann:***@cdn.example/photo",
        "[quorvex] Attachment type is jp\\tg"},
       true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const auto request = makeRequest(test.payload);
    ServiceUnderTest under;

    under.receive(request);

    EXPECT_THAT(under.log.lines(), ElementsAreArray(test.lines));
    expectOneLinePerCall(under.log.lines());
    if (test.downloads) {
      EXPECT_THAT(under.handBacks->contents(), ElementsAre()) << "handed back before the download";
      ASSERT_EQ(under.urlSession->sessions().size(), 1u);
      const auto sessionConfiguration = under.urlSession->sessions()[0]->configuration();
      ASSERT_NE(sessionConfiguration, nullptr);
      EXPECT_EQ(sessionConfiguration->timeoutIntervalForRequest, 7.5);
      EXPECT_EQ(sessionConfiguration->downloadDirectory, "/nonexistent/h2-downloads");
      ASSERT_EQ(under.urlSession->tasks().size(), 1u);
      const auto task = under.urlSession->tasks()[0];
      EXPECT_EQ(task->session(), under.urlSession->sessions()[0]);
      EXPECT_EQ(task->URL()->absoluteString(),
                request->content()->userInfo()->at("ab").at("att").at("url").as_string());
      EXPECT_EQ(task->resumeCount(), 1);
      EXPECT_TRUE(task->hasCompletion());
    } else {
      EXPECT_THAT(under.urlSession->sessions(), ElementsAre());
      const auto contents = under.handBacks->contents();
      ASSERT_EQ(contents.size(), 1u);
      expectOriginalContent(contents[0], request);
    }
  }
}

TEST(NotificationServiceTest, PendingCompletionKeepsTheServiceAlive) {
  LogCapture log;
  const auto urlSession = FakeURLSession::install();
  const auto handBacks = std::make_shared<HandBacks>();
  const auto request = makeRequest(attachmentPayload(kURL, "jpg"));
  std::weak_ptr<NotificationService> weakService;
  {
    const auto service = makeService();
    weakService = service;
    service->didReceiveNotificationRequest(request, HandBacks::handlerFor(handBacks));
  }
  EXPECT_FALSE(weakService.expired()) << "only the completion holds the service now";
  ASSERT_EQ(urlSession->tasks().size(), 1u);
  log.clear();

  std::thread completion = urlSession->tasks()[0]->completeOnNewThread(
      nullptr, nullptr, platform::NSURLError(platform::NSURLErrorCannotConnectToHost));
  completion.join();

  EXPECT_THAT(log.lines(),
              ElementsAre("[quorvex] Error fetching attachment, displaying content unaltered: "
                          "Optional(\"The connection to the server could not be made.\")",
                          kDisplaying));
  const auto contents = handBacks->contents();
  ASSERT_EQ(contents.size(), 1u);
  expectOriginalContent(contents[0], request);
  EXPECT_TRUE(weakService.expired()) << "the dropped completion released the service";
}

TEST(NotificationServiceTest, ExpiryBeforeAnyRequestWritesTwoLines) {
  ServiceUnderTest under;

  under.service->serviceExtensionTimeWillExpire();

  EXPECT_THAT(under.log.lines(), ElementsAre(kExpiryLine, kDisplaying));
  EXPECT_THAT(under.urlSession->sessions(), ElementsAre());
}

TEST(NotificationServiceTest, ExpiryDuringDownloadHandsBackAtOnceAndLetsTheDownloadFinish) {
  const TempDir dir;
  const std::filesystem::path download = dir.writeFile("abc.tmp", tinyJpeg());
  const auto request = makeRequest(attachmentPayload(kURL, "jpg"));
  ServiceUnderTest under;
  under.receive(request);
  ASSERT_EQ(under.urlSession->tasks().size(), 1u);
  const auto task = under.urlSession->tasks()[0];

  under.service->serviceExtensionTimeWillExpire();

  EXPECT_THAT(under.log.lines(),
              ElementsAre(kReceived, kURLLine, "[quorvex] Attachment type is jpg", kExpiryLine,
                          kDisplaying));
  auto contents = under.handBacks->contents();
  ASSERT_EQ(contents.size(), 1u);
  expectOriginalContent(contents[0], request);
  EXPECT_TRUE(task->hasCompletion()) << "the download was given up";
  EXPECT_EQ(task->resumeCount(), 1);

  std::thread completion =
      task->completeOnNewThread(NSURL::fileURLWithPath(download.string()), nullptr, nullptr);
  completion.join();

  EXPECT_EQ(under.log.lines().size(), 6u);
  contents = under.handBacks->contents();
  ASSERT_EQ(contents.size(), 2u);
  ASSERT_NE(contents[1], nullptr);
  EXPECT_NE(contents[1], contents[0]);
  ASSERT_EQ(contents[1]->attachments().size(), 1u);
  EXPECT_EQ(contents[1]->attachments()[0]->URL()->path(), download.string() + ".jpg");
  // Attaching to bestAttemptContent never shows in the copy handed back first.
  EXPECT_THAT(contents[0]->attachments(), ElementsAre());
  EXPECT_TRUE(platform::contentsEqual(*contents[0], *request->content()));
}

// The expiry call and the completion run at the same time on two threads; nothing
// coordinates them, and nothing needs to (ThreadSanitizer checks that claim).
TEST(NotificationServiceTest, ExpiryAndCompletionMayRunAtTheSameTime) {
  const TempDir dir;
  const std::filesystem::path download = dir.writeFile("abc.tmp", tinyJpeg());
  const auto request = makeRequest(attachmentPayload(kURL, "jpg"));
  ServiceUnderTest under;
  under.receive(request);
  ASSERT_EQ(under.urlSession->tasks().size(), 1u);
  under.log.clear();

  std::thread completion = under.urlSession->tasks()[0]->completeOnNewThread(
      NSURL::fileURLWithPath(download.string()), nullptr, nullptr);
  under.service->serviceExtensionTimeWillExpire();
  completion.join();

  EXPECT_THAT(under.log.lines(),
              UnorderedElementsAre(kExpiryLine, kDisplaying,
                                   "[quorvex] Data fetched from server, processing with "
                                   "temporary file url file://" +
                                       download.string()));
  const auto contents = under.handBacks->contents();
  ASSERT_EQ(contents.size(), 2u);
  std::size_t withAttachment = 0;
  for (const auto& content : contents) {
    ASSERT_NE(content, nullptr);
    if (content->attachments().empty()) {
      expectOriginalContent(content, request);
    } else {
      ++withAttachment;
      EXPECT_EQ(content->attachments().size(), 1u);
    }
  }
  EXPECT_EQ(withAttachment, 1u);
}

TEST(NotificationServiceTest, SecondRequestReplacesHandlerAndContentsWithoutCallingTheFirst) {
  const TempDir dir;
  const std::filesystem::path download = dir.writeFile("first.tmp", tinyJpeg());
  ServiceUnderTest under;
  const auto firstHandBacks = std::make_shared<HandBacks>();
  const auto secondHandBacks = std::make_shared<HandBacks>();
  const auto first = makeRequest(attachmentPayload("https://cdn.example/first", "png"), "First");
  const auto second = makeRequest(attachmentPayload(kURL, "jpg"), "Second");

  auto sentinel = std::make_shared<int>(1);
  const std::weak_ptr<int> weakSentinel = sentinel;
  under.service->didReceiveNotificationRequest(
      first, [firstHandBacks,
              sentinel = std::move(sentinel)](std::shared_ptr<UNNotificationContent> content) {
        HandBacks::handlerFor(firstHandBacks)(std::move(content));
      });
  under.service->didReceiveNotificationRequest(second, HandBacks::handlerFor(secondHandBacks));

  EXPECT_THAT(under.log.lines(),
              ElementsAre(kReceived, "[quorvex] Attachment URL string is https://cdn.example/first",
                          "[quorvex] Attachment type is png", kReceived, kURLLine,
                          "[quorvex] Attachment type is jpg"));
  EXPECT_THAT(firstHandBacks->contents(), ElementsAre());
  EXPECT_FALSE(weakSentinel.expired()) << "the first download's completion still holds it";
  ASSERT_EQ(under.urlSession->tasks().size(), 2u);
  EXPECT_EQ(under.urlSession->sessions().size(), 2u) << "a session of its own per request";

  // The first download succeeds: its completion answers the handler it holds, the first
  // one, with bestAttemptContent as it stands at the hand-off, which the second request
  // has replaced.
  std::thread firstCompletion = under.urlSession->tasks()[0]->completeOnNewThread(
      NSURL::fileURLWithPath(download.string()), nullptr, nullptr);
  firstCompletion.join();
  auto contents = firstHandBacks->contents();
  ASSERT_EQ(contents.size(), 1u);
  ASSERT_NE(contents[0], nullptr);
  EXPECT_EQ(contents[0]->title(), "Second");
  EXPECT_EQ(contents[0]->attachments().size(), 1u);
  EXPECT_THAT(secondHandBacks->contents(), ElementsAre());
  contents.clear();
  EXPECT_TRUE(weakSentinel.expired()) << "nothing holds the first handler any more";

  // The second download fails: the fallback answers the stored handler, the second one,
  // with the second request's unaltered copy.
  std::thread secondCompletion = under.urlSession->tasks()[1]->completeOnNewThread(
      nullptr, nullptr, platform::NSURLError(platform::NSURLErrorTimedOut));
  secondCompletion.join();
  contents = secondHandBacks->contents();
  ASSERT_EQ(contents.size(), 1u);
  expectOriginalContent(contents[0], second);
  EXPECT_EQ(firstHandBacks->contents().size(), 1u);
}

TEST(NotificationServiceTest, MutableCopiesOfAnotherClassCountAsAbsent) {
  const TempDir dir;
  const std::filesystem::path download = dir.writeFile("abc.tmp", tinyJpeg());
  const struct {
    const char* name;
    std::shared_ptr<const boost::json::object> payload;
    std::vector<std::string> entryLines;
    std::vector<std::string> completionLines;  // empty: no download
  } kCases[] = {
      {"no campaign",
       parsePayload(R"({"aps": {}})"),
       {kReceived, "[quorvex] Push is not from quorvex.", kDisplaying},
       {}},
      {"usable attachment",
       attachmentPayload(kURL, "jpg"),
       {kReceived, kURLLine, "[quorvex] Attachment type is jpg"},
       {"[quorvex] Data fetched from server, processing with temporary file url file://" +
            download.string(),
        "[quorvex] bestAttemptContent is nil", kDisplaying}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const auto content =
        std::make_shared<OddCopyContent>(std::vector<bool>{true, true}, test.payload);
    const auto request = UNNotificationRequest::requestWithIdentifier("odd", content);
    ServiceUnderTest under;

    under.receive(request);
    EXPECT_EQ(content->copiesMade(), 2u);
    EXPECT_THAT(under.log.lines(), ElementsAreArray(test.entryLines));

    if (!test.completionLines.empty()) {
      ASSERT_EQ(under.urlSession->tasks().size(), 1u);
      under.log.clear();
      std::thread completion = under.urlSession->tasks()[0]->completeOnNewThread(
          NSURL::fileURLWithPath(download.string()), nullptr, nullptr);
      completion.join();
      EXPECT_THAT(under.log.lines(), ElementsAreArray(test.completionLines));
      // The move (and the attachment) happened before the content was found missing.
      EXPECT_TRUE(std::filesystem::exists(download.string() + ".jpg"));
    }
    under.service->serviceExtensionTimeWillExpire();
    EXPECT_THAT(under.handBacks->contents(), ElementsAre()) << "no content to hand back";
  }
}

// The hand-off after the download, through the session double, on real files.
TEST(NotificationServiceTest, HandOffOutcomes) {
  static const std::string jpeg = tinyJpeg();
  enum class Content { kPlain, kCarriesAttachment, kFirstCopyOdd };
  enum class HandBack { kBestAttempt, kOriginal };
  struct File {
    std::string_view name;
    std::optional<std::string_view> bytes;  // absent: no such file
  };
  static constexpr std::string_view kFetched =
      "[quorvex] Data fetched from server, processing with temporary file url {location}";
  static constexpr std::string_view kMoveFailed = "[quorvex] Failed to move file path.";
  static constexpr std::string_view kReturnedError = "[quorvex] Attachment returned error.";
  // A row names only what differs from a JPEG downloaded, moved and attached.
  struct Case {
    const char* name;
    std::string_view type = "jpg";
    bool hasLocation = true;
    const char* errorDescription = nullptr;  // null: no error
    long status = 200;
    std::optional<std::string_view> existingDestination = {};  // abc.tmp.jpg before the hand-off
    std::string_view downloadBytes = jpeg;
    Content content = Content::kPlain;
    std::vector<std::string_view> lines = {kFetched};  // {location}: the location's URL text
    HandBack handBack = HandBack::kBestAttempt;
    std::vector<File> files = {{"abc.tmp", std::nullopt}, {"abc.tmp.jpg", jpeg}};
  };
  // What a hand-off that adds nothing leaves: the download where it was.
  const std::vector<File> kLeftInPlace = {{"abc.tmp", jpeg}, {"abc.tmp.jpg", std::nullopt}};
  const Case kCases[] = {
      {.name = "success"},
      {.name = "type in capitals",
       .type = "JPG",
       .files = {{"abc.tmp", std::nullopt}, {"abc.tmp.JPG", jpeg}, {"abc.tmp.jpg", std::nullopt}}},
      {.name = "content that carried attachments", .content = Content::kCarriesAttachment},
      {.name = "no location and no error",
       .hasLocation = false,
       .lines = {"[quorvex] Error fetching attachment, displaying content unaltered: nil", kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = kLeftInPlace},
      {.name = "error with a location",
       .errorDescription = "Server said \"gone\" at C:\\tmp\nbye",
       .lines = {R"([quorvex] Error fetching attachment, displaying content unaltered: Optional("Server said \"gone\" at C:\\tmp\nbye"))",
                 kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = kLeftInPlace},
      {.name = "error without a location",
       .hasLocation = false,
       .errorDescription = "The server did not answer in time.",
       .lines = {R"([quorvex] Error fetching attachment, displaying content unaltered: Optional("The server did not answer in time."))",
                 kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = kLeftInPlace},
      {.name = "suffix with a path separator",
       .type = "x/jpg",
       .lines = {kFetched, kMoveFailed, kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = {{"abc.tmp", jpeg}, {"abc.tmp.x", std::nullopt}}},
      {.name = "suffix with a NUL",
       .type = "jp\0g"sv,
       .lines = {kFetched, kMoveFailed, kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = {{"abc.tmp", jpeg}, {"abc.tmp.jp", std::nullopt}}},
      {.name = "destination already exists",
       .existingDestination = "an older file"sv,
       .lines = {kFetched, kMoveFailed, kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = {{"abc.tmp", jpeg}, {"abc.tmp.jpg", "an older file"sv}}},
      {.name = "error page saved as .jpg",
       .status = 404,
       .downloadBytes = kHTML,
       .lines = {kFetched, kReturnedError, kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = {{"abc.tmp", std::nullopt}, {"abc.tmp.jpg", kHTML}}},
      {.name = "empty type",
       .type = "",
       .lines = {kFetched, kReturnedError, kDisplaying},
       .handBack = HandBack::kOriginal,
       .files = {{"abc.tmp", std::nullopt}, {"abc.tmp.", jpeg}}},
      {.name = "bestAttemptContent absent",
       .content = Content::kFirstCopyOdd,
       .lines = {kFetched, "[quorvex] bestAttemptContent is nil", kDisplaying},
       .handBack = HandBack::kOriginal},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const TempDir dir;
    const std::filesystem::path temporaryFile = dir.writeFile("abc.tmp", test.downloadBytes);
    if (test.existingDestination) dir.writeFile("abc.tmp.jpg", *test.existingDestination);
    const std::string locationText = "file://" + temporaryFile.string();

    const auto payload = attachmentPayload(kURL, test.type);
    const auto oldAttachment = std::make_shared<platform::UNNotificationAttachment>(
        "old", NSURL::fileURLWithPath((dir.path() / "old.png").string()), "public.png");
    std::shared_ptr<UNNotificationRequest> request;
    switch (test.content) {
      case Content::kPlain:
        request = makeRequest(payload);
        break;
      case Content::kCarriesAttachment:
        request = makeRequest(payload, "With attachment", {oldAttachment});
        break;
      case Content::kFirstCopyOdd:
        request = UNNotificationRequest::requestWithIdentifier(
            "odd", std::make_shared<OddCopyContent>(std::vector<bool>{true, false}, payload));
        break;
    }

    ServiceUnderTest under;
    under.receive(request);
    ASSERT_EQ(under.urlSession->tasks().size(), 1u);
    under.log.clear();

    const auto location =
        test.hasLocation ? NSURL::fileURLWithPath(temporaryFile.string()) : nullptr;
    ASSERT_TRUE(!test.hasLocation || location->absoluteString() == locationText);
    const auto response = std::make_shared<platform::NSHTTPURLResponse>(
        NSURL::URLWithString(kURL), test.status, std::map<std::string, std::string>{},
        test.status == 200 ? "image/jpeg" : "text/html",
        static_cast<std::int64_t>(test.downloadBytes.size()));
    const auto error = test.errorDescription == nullptr
                           ? nullptr
                           : platform::NSError::errorWithDomain(platform::NSURLErrorDomain, -1,
                                                                test.errorDescription);
    std::thread completion =
        under.urlSession->tasks()[0]->completeOnNewThread(location, response, error);
    completion.join();

    std::vector<std::string> expectedLines;
    for (const std::string_view line : test.lines) {
      std::string text(line);
      if (const auto at = text.find("{location}"); at != std::string::npos) {
        text.replace(at, std::string_view("{location}").size(), locationText);
      }
      expectedLines.push_back(std::move(text));
    }
    EXPECT_THAT(under.log.lines(), ElementsAreArray(expectedLines));
    expectOneLinePerCall(under.log.lines());

    const auto contents = under.handBacks->contents();
    ASSERT_EQ(contents.size(), 1u) << "one hand-back per completion";
    ASSERT_NE(contents[0], nullptr);
    if (test.handBack == HandBack::kBestAttempt) {
      EXPECT_NE(contents[0].get(), request->content().get());
      EXPECT_EQ(contents[0]->title(), request->content()->title());
      ASSERT_EQ(contents[0]->attachments().size(), 1u) << "the new attachment alone";
      const auto& attachment = contents[0]->attachments()[0];
      EXPECT_NE(attachment, oldAttachment);
      EXPECT_EQ(attachment->URL()->path(), temporaryFile.string() + "." + std::string(test.type));
      EXPECT_EQ(attachment->type(), "public.jpeg");
      EXPECT_FALSE(attachment->identifier().empty());
    } else {
      expectOriginalContent(contents[0], request);
    }

    for (const File& file : test.files) {
      SCOPED_TRACE(std::string(file.name));
      const std::filesystem::path path = dir.path() / file.name;
      if (!file.bytes) {
        EXPECT_FALSE(std::filesystem::exists(path));
        continue;
      }
      ASSERT_TRUE(std::filesystem::is_regular_file(path));
      EXPECT_EQ(platform::testing::readFile(path), *file.bytes);
    }
  }
}

}  // namespace
