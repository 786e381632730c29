// Fuzz target: a notification file's bytes, as the service program reads them, through the
// host's payload parser and the content it builds, to the campaign payload reader.
//
// Properties: a payload the parser refuses comes with an error of exit status 65; the
// reader either asks for a download of a parsed URL with a suffix that starts with "." or
// gives a reason, and every log line on the way (and the reason, which becomes one) is a
// single line behind the service's tag.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/user_info.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/notification_payload.h"
#include "service/campaign_payload_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzzing::fuzzCheck;

void collectLine(void* context, std::string_view line) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto payload = platform::parseNotificationPayload(text, "payload.json");
  if (!payload) {
    fuzzCheck(payload.error().exitStatus == platform::kExitDataError,
              "a refused payload has exit status 65");
    fuzzCheck(payload.error().line().starts_with("payload.json"), "the error names the file");
    return 0;
  }
  fuzzCheck(*payload != nullptr, "a read payload is there");
  const auto read = platform::notificationContentFromPayload(*payload, "payload.json");
  if (!read) {
    fuzzCheck(read.error().exitStatus == platform::kExitDataError,
              "a payload without a usable content has exit status 65");
    return 0;
  }
  const std::shared_ptr<platform::UNNotificationContent>& content = *read;
  fuzzCheck(content != nullptr, "a read content is there");
  fuzzCheck(content->userInfo() != nullptr, "the content's user info is the payload");

  std::vector<std::string> lines;
  platform::ProcessContext& environment = platform::ProcessContext::current();
  environment.setLogSink([&lines](std::string_view line) { collectLine(&lines, line); });
  const CampaignPayloadResult result =
      readCampaignPayload(platform::UserInfoDictionary(*content->userInfo()));
  environment.setLogSink({});

  if (const AttachmentRequest* request = result.attachmentRequest()) {
    fuzzCheck(request->attachmentURL != nullptr, "a download has a URL");
    fuzzCheck(!request->fileSuffix.empty() && request->fileSuffix.front() == '.',
              "the suffix starts with a dot");
    fuzzCheck(lines.size() == 2, "a download is announced by two lines");
  } else {
    fuzzCheck(result.failureReason() != nullptr, "no download means a reason");
    fuzzCheck(fuzzing::isOneLogLine(*result.failureReason()), "the reason is one log line");
    fuzzCheck(lines.size() <= 1, "a refusal writes at most the URL line");
  }
  for (const std::string& line : lines) {
    fuzzCheck(line.starts_with("[quorvex] "), "every line carries the tag");
    fuzzCheck(fuzzing::isOneLogLine(line), "every line is one line");
  }
  return 0;
}
