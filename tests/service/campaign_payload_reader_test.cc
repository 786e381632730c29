#include "service/campaign_payload_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/user_info.h"
#include "platform/testing/log_capture.h"

namespace {

using namespace std::string_view_literals;
using ::testing::ElementsAreArray;

constexpr const char* kNotFromCampaign = "Push is not from quorvex.";
constexpr const char* kNoAttachment = "Push has no attachment.";
constexpr const char* kNoType = "Push attachment has no type.";

constexpr const char* kURLLine = "[quorvex] Attachment URL string is https://cdn.example/a.jpg";

struct Outcome {
  bool hasAttachment = false;
  std::string reason;         // when !hasAttachment
  std::string attachmentURL;  // the parsed URL's absoluteString, when hasAttachment
  std::string fileSuffix;     // when hasAttachment
  std::vector<std::string> lines;
};

Outcome read(std::string_view payloadJSON) {
  const boost::json::value payload = boost::json::parse(payloadJSON);
  platform::testing::LogCapture log;
  const CampaignPayloadResult result =
      readCampaignPayload(platform::UserInfoDictionary(payload.as_object()));
  Outcome outcome;
  outcome.hasAttachment = result.hasAttachment();
  if (const AttachmentRequest* request = result.attachmentRequest()) {
    EXPECT_EQ(result.failureReason(), nullptr);
    if (request->attachmentURL)
      outcome.attachmentURL = request->attachmentURL->absoluteString();
    else
      ADD_FAILURE() << "an AttachmentRequest without a URL";
    outcome.fileSuffix = request->fileSuffix;
  } else if (const std::string* reason = result.failureReason()) {
    outcome.reason = *reason;
  } else {
    ADD_FAILURE() << "a result that is neither an AttachmentRequest nor a reason";
  }
  outcome.lines = log.lines();
  return outcome;
}

TEST(CampaignPayloadReaderTest, OutcomesAndTheirLogLines) {
  const struct {
    const char* name;
    const char* payload;
    const char* reason;  // null: an AttachmentRequest is expected
    std::string_view attachmentURL;
    std::string_view fileSuffix;
    std::vector<std::string> lines;
  } kCases[] = {
      // The campaign dictionary.
      {"empty user info", R"({})", kNotFromCampaign, {}, {}, {}},
      {"ab is a text", R"({"ab": "att"})", kNotFromCampaign, {}, {}, {}},
      {"ab is a list",
       R"({"ab": [{"att": {"url": "https://cdn.example/a.jpg"}}]})",
       kNotFromCampaign,
       {},
       {},
       {}},
      {"ab in capitals",
       R"({"AB": {"att": {"url": "https://cdn.example/a.jpg", "type": "jpg"}}})",
       kNotFromCampaign,
       {},
       {},
       {}},
      // The attachment dictionary and its url.
      {"ab without att", R"({"ab": {"id": 7}})", kNoAttachment, {}, {}, {}},
      {"att is a list",
       R"({"ab": {"att": [{"url": "https://cdn.example/a.jpg"}]}})",
       kNoAttachment,
       {},
       {},
       {}},
      {"att is a text",
       R"({"ab": {"att": "https://cdn.example/a.jpg"}})",
       kNoAttachment,
       {},
       {},
       {}},
      {"type without url", R"({"ab": {"att": {"type": "jpg"}}})", kNoAttachment, {}, {}, {}},
      {"url is a number",
       R"({"ab": {"att": {"url": 42, "type": "jpg"}}})",
       kNoAttachment,
       {},
       {},
       {}},
      {"url is a list",
       R"({"ab": {"att": {"url": ["https://cdn.example/a.jpg"], "type": "jpg"}}})",
       kNoAttachment,
       {},
       {},
       {}},
      {"neither url nor type", R"({"ab": {"att": {}}})", kNoAttachment, {}, {}, {}},
      {"url key in capitals",
       R"({"ab": {"att": {"URL": "https://cdn.example/a.jpg", "type": "jpg"}}})",
       kNoAttachment,
       {},
       {},
       {}},
      {"att key in capitals",
       R"({"ab": {"Att": {"url": "https://cdn.example/a.jpg", "type": "jpg"}}})",
       kNoAttachment,
       {},
       {},
       {}},
      // The parse comes before the type, and writes no URL line.
      {"url does not parse, no type",
       R"({"ab": {"att": {"url": "https://cdn.example/a b.jpg"}}})",
       "Cannot parse https://cdn.example/a b.jpg to URL.",
       {},
       {},
       {}},
      {"url does not parse, with type",
       R"({"ab": {"att": {"url": "https://cdn.example/a|b.jpg", "type": "jpg"}}})",
       "Cannot parse https://cdn.example/a|b.jpg to URL.",
       {},
       {},
       {}},
      {"empty url",
       R"({"ab": {"att": {"url": "", "type": "jpg"}}})",
       "Cannot parse  to URL.",
       {},
       {},
       {}},
      // Payload text in a reason is made safe for the log line it will end up in.
      {"url with a line feed and a password",
       R"({"ab": {"att": {"url": "https://ann:s3cret@cdn.example/a\nb.jpg", "type": "jpg"}}})",
       "Cannot parse https://ann:***@cdn.example/a\\nb.jpg to URL.",
       {},
       {},
       {}},
      // The type.
      {"no type",
       R"({"ab": {"att": {"url": "https://cdn.example/a.jpg"}}})",
       kNoType,
       {},
       {},
       {kURLLine}},
      {"type is a number",
       R"({"ab": {"att": {"url": "https://cdn.example/a.jpg", "type": 1}}})",
       kNoType,
       {},
       {},
       {kURLLine}},
      {"type key in capitals",
       R"({"ab": {"att": {"url": "https://cdn.example/a.jpg", "Type": "jpg"}}})",
       kNoType,
       {},
       {},
       {kURLLine}},
      // Usable attachments.
      {"jpg",
       R"({"ab": {"att": {"url": "https://cdn.example/a.jpg", "type": "jpg"}}})",
       nullptr,
       "https://cdn.example/a.jpg",
       ".jpg",
       {kURLLine, "[quorvex] Attachment type is jpg"}},
      {"empty type",
       R"({"ab": {"att": {"url": "https://cdn.example/a.jpg", "type": ""}}})",
       nullptr,
       "https://cdn.example/a.jpg",
       ".",
       {kURLLine, "[quorvex] Attachment type is "}},
      {"type taken unchanged",
       R"({"ab": {"att": {"url": "https://cdn.example/a.jpg", "type": " JPG/x "}}})",
       nullptr,
       "https://cdn.example/a.jpg",
       ". JPG/x ",
       {kURLLine, "[quorvex] Attachment type is  JPG/x "}},
      {"type with a NUL and a line feed",
       R"({"ab": {"att": {"url": "https://cdn.example/a.jpg", "type": "jp\u0000g\n"}}})",
       nullptr,
       "https://cdn.example/a.jpg",
       ".jp\0g\n"sv,
       {kURLLine, "[quorvex] Attachment type is jp\\0g\\n"}},
      {"relative url",
       R"({"ab": {"att": {"url": "images/a.jpg", "type": "png"}}})",
       nullptr,
       "images/a.jpg",
       ".png",
       {"[quorvex] Attachment URL string is images/a.jpg", "[quorvex] Attachment type is png"}},
      {"password in the url",
       R"({"ab": {"att": {"url": "https://ann:s3cret@cdn.example/a.jpg", "type": "gif"}}})",
       nullptr,
       "https://ann:s3cret@cdn.example/a.jpg",
       ".gif",
       {"[quorvex] Attachment URL string is https://ann:***@cdn.example/a.jpg",
        "[quorvex] Attachment type is gif"}},
      {"extra keys at every level",
       R"({"aps": {"alert": "hi", "mutable-content": 1}, "imageIdentifier": "Female",
           "ab": {"campaign": "spring", "att": {"url": "https://cdn.example/a.jpg",
                  "type": "jpg", "URL": "https://other.example/b.png", "size": 10},
                  "ATT": {"url": "x"}}})",
       nullptr,
       "https://cdn.example/a.jpg",
       ".jpg",
       {kURLLine, "[quorvex] Attachment type is jpg"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const Outcome outcome = read(test.payload);
    if (test.reason != nullptr) {
      EXPECT_FALSE(outcome.hasAttachment);
      EXPECT_EQ(outcome.reason, test.reason);
    } else {
      ASSERT_TRUE(outcome.hasAttachment) << outcome.reason;
      EXPECT_EQ(outcome.attachmentURL, test.attachmentURL);
      EXPECT_EQ(outcome.fileSuffix, test.fileSuffix);
    }
    EXPECT_THAT(outcome.lines, ElementsAreArray(test.lines));
  }
}

}  // namespace
