// File: platform/usernotifications/un_notification_attachment.h
//
// UNNotificationAttachment: a local media file that a notification shows. Creation checks
// the file the way the device does: a regular, readable file whose extension (compared
// without regard to case) names a supported type, whose bytes are of a format of that kind
// (libmagic), and whose size is within the kind's limit. Images (jpg, jpeg, png, gif) up to
// 10 MiB, audio (mp3, m4a, wav, aif, aiff) up to 5 MiB, video (mp4, m4v, mov, mpg, mpeg,
// avi) up to 50 MiB.
//
// Thread contract: immutable; creation may run on any thread.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/foundation/ns_object.h"
#include "platform/foundation/ns_url.h"

namespace platform {

// Attachment options (thumbnail clipping and the like); the extensions pass none.
struct UNNotificationAttachmentOptions {};

class UNNotificationAttachment final : public NSObject {
 public:
  UNNotificationAttachment(std::string identifier, std::shared_ptr<NSURL> url, std::string type)
      : identifier_(std::move(identifier)), URL_(std::move(url)), type_(std::move(type)) {}

  // An empty identifier becomes a new UUID. Absent, with an error (domain UNErrorDomain)
  // saying which rule failed, when the file is refused.
  [[nodiscard]] static std::shared_ptr<UNNotificationAttachment> attachmentWithIdentifier(
      std::string_view identifier, const std::shared_ptr<NSURL>& URL,
      const UNNotificationAttachmentOptions* options, std::shared_ptr<NSError>* error);

  const std::string& identifier() const { return identifier_; }
  const std::shared_ptr<NSURL>& URL() const { return URL_; }
  // The uniform type identifier, such as "public.jpeg".
  const std::string& type() const { return type_; }

 private:
  const std::string identifier_;
  const std::shared_ptr<NSURL> URL_;
  const std::string type_;
};

// The UNErrorDomain codes of attachmentWithIdentifier, one per rule that can refuse a file.
enum UNAttachmentErrorCode : long {
  kAttachmentInvalidURL = 100,
  kAttachmentUnrecognizedType = 101,
  kAttachmentInvalidFileSize = 102,
  kAttachmentNoFile = 103,
  kAttachmentNotRegularFile = 104,
  kAttachmentCorrupt = 105,
  kAttachmentUnreadable = 106,
  kAttachmentCannotInspect = 107,
};

// What the platform knows of a file extension (lower case, without the dot).
struct UNAttachmentKind {
  std::string_view type;  // uniform type identifier
  std::string_view kind;  // "image", "audio" or "video"
  std::uint64_t maximumBytes;
};
[[nodiscard]] std::optional<UNAttachmentKind> attachmentKindForExtension(std::string_view ext);

// The platform's whole table of file extensions (lower case, without the dot), in a fixed
// order, for the host's --list-attachment-types.
struct UNAttachmentExtension {
  std::string_view extension;
  UNAttachmentKind kind;
};
[[nodiscard]] std::span<const UNAttachmentExtension> UNAttachmentExtensions();

}  // namespace platform
