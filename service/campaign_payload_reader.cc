#include "service/campaign_payload_reader.h"

#include <optional>
#include <string_view>

#include "platform/foundation/log.h"
#include "service/log_tag.h"

namespace {

constexpr std::string_view kCampaignKey = "ab";
constexpr std::string_view kAttachmentKey = "att";
constexpr std::string_view kURLKey = "url";
constexpr std::string_view kTypeKey = "type";

}  // namespace

CampaignPayloadResult CampaignPayloadResult::success(AttachmentRequest request) {
  return CampaignPayloadResult(std::move(request));
}

CampaignPayloadResult CampaignPayloadResult::failure(std::string reason) {
  return CampaignPayloadResult(std::move(reason));
}

CampaignPayloadResult readCampaignPayload(const platform::UserInfoDictionary& userInfo) {
  const std::optional<platform::UserInfoDictionary> campaign =
      userInfo.dictionaryForKey(kCampaignKey);
  if (!campaign) return CampaignPayloadResult::failure("Push is not from quorvex.");

  const std::optional<platform::UserInfoDictionary> attachment =
      campaign->dictionaryForKey(kAttachmentKey);
  if (!attachment) return CampaignPayloadResult::failure("Push has no attachment.");

  const std::optional<std::string_view> urlText = attachment->stringForKey(kURLKey);
  if (!urlText) return CampaignPayloadResult::failure("Push has no attachment.");

  std::shared_ptr<platform::NSURL> attachmentURL = platform::NSURL::URLWithString(*urlText);
  if (!attachmentURL) {
    // The text did not parse, so it may hold anything, line feeds included: escaped here so
    // that the fallback's line stays one line.
    return CampaignPayloadResult::failure("Cannot parse " + platform::logSafeURL(*urlText) +
                                          " to URL.");
  }
  // The payload's own text, not the parsed URL's form, so the log shows what was sent.
  writeTaggedLogLine("Attachment URL string is " + platform::logSafeURL(*urlText));

  const std::optional<std::string_view> type = attachment->stringForKey(kTypeKey);
  if (!type) return CampaignPayloadResult::failure("Push attachment has no type.");
  writeTaggedLogLine("Attachment type is " + platform::logSafeText(*type));

  // Built from the string_view with its length, so that a NUL byte in the type stays in the
  // suffix and the move refuses the name instead of a shorter one being used.
  std::string fileSuffix = ".";
  fileSuffix.append(*type);
  return CampaignPayloadResult::success(
      AttachmentRequest{std::move(attachmentURL), std::move(fileSuffix)});
}
