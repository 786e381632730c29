// File: service/campaign_payload_reader.h
//
// Decides whether a notification's campaign payload names a usable attachment. The payload
// is the dictionary under "ab" in the content's user info:
//
//   {"ab": {"att": {"url": "https://cdn.example/a.jpg", "type": "jpg"}}}
//
// Keys are exact and case-sensitive; a value of another type than the one asked for reads
// as absent, and every other key is ignored. The reader yields either an AttachmentRequest
// or the reason why there is nothing to attach, and writes the two informational log lines
// ("Attachment URL string is ...", "Attachment type is ...") on the way. It writes no line
// for a failure: the caller logs the reason through its fallback.
//
// Called by NotificationService's request entry, once per request, on the host's thread.
// Pure logic apart from URL from text and the log; safe on any thread.
//
// Example:
//   const CampaignPayloadResult result = readCampaignPayload(userInfo);
//   if (const AttachmentRequest* request = result.attachmentRequest()) {
//     ... download request->attachmentURL, then name the file with request->fileSuffix ...
//   } else {
//     deliverOriginalContent(*result.failureReason());
//   }

#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/foundation/ns_url.h"
#include "platform/foundation/user_info.h"

// What a usable campaign payload asks for.
struct AttachmentRequest {
  // The payload's "url" text, parsed. Never null.
  std::shared_ptr<platform::NSURL> attachmentURL;
  // "." followed by the payload's "type" text exactly as it came: not trimmed, not
  // lower-cased, not checked. It may hold a path separator or a NUL byte; the file manager,
  // not the reader, is what refuses such a name.
  std::string fileSuffix;
};

// Either an AttachmentRequest or a failure reason: a text without the log tag, already safe
// to put into a log line (payload text in it has its control characters escaped and any
// URL password masked).
class [[nodiscard]] CampaignPayloadResult {
 public:
  [[nodiscard]] static CampaignPayloadResult success(AttachmentRequest request);
  [[nodiscard]] static CampaignPayloadResult failure(std::string reason);

  [[nodiscard]] bool hasAttachment() const {
    return std::holds_alternative<AttachmentRequest>(value_);
  }
  // Null when the payload names no usable attachment.
  [[nodiscard]] const AttachmentRequest* attachmentRequest() const {
    return std::get_if<AttachmentRequest>(&value_);
  }
  // Null when the payload names a usable attachment.
  [[nodiscard]] const std::string* failureReason() const {
    return std::get_if<std::string>(&value_);
  }

 private:
  explicit CampaignPayloadResult(std::variant<AttachmentRequest, std::string> value)
      : value_(std::move(value)) {}

  std::variant<AttachmentRequest, std::string> value_;
};

// Reads the campaign payload from a content's user info. Decides, in this order: the
// campaign dictionary "ab", the attachment dictionary "att", the presence of the "url"
// text, whether it parses as a URL, and the "type" text. The first failure ends the
// reading; nothing is looked up, parsed or logged after it.
[[nodiscard]] CampaignPayloadResult readCampaignPayload(
    const platform::UserInfoDictionary& userInfo);
