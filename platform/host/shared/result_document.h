// File: platform/host/shared/result_document.h
//
// What the host reports at the end of a run: the JSON forms of the notification objects
// for the --result document, the process's peak memory, and the writing of the document.
// The drivers call these on the host's main thread after the extension has finished.
//
// A CONTENT is {"title", "subtitle", "body", "categoryIdentifier", "threadIdentifier",
// "userInfo", "attachments": [{"identifier", "url", "type"}]}, with an absent text written
// as "" (the device shows it so) and an absent user info as null.

#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/host/shared/host_result.h"
#include "platform/usernotifications/un_notification_content.h"

namespace platform {

// The device ends a notification service extension whose memory goes above 24 MiB.
inline constexpr std::uint64_t kServiceExtensionMemoryBudgetBytes = 24ull << 20;

[[nodiscard]] boost::json::object notificationContentJSON(const UNNotificationContent& content);


// "24.0 MiB", for messages.
[[nodiscard]] std::string formatMebibytes(std::uint64_t bytes);

// Writes the serialised `document` and a line feed to `file`. A regular file (or a new one)
// is replaced whole: the text goes to a new file beside it, which is then renamed over it,
// so that `file` is at every moment either what it was or the complete new document. A
// special file (/dev/stdout, a FIFO) is written in place. On failure a HostError of an
// output file (exit status 73, kExitCannotCreate), naming the file; then `file` is as it
// was.
[[nodiscard]] HostResult<void> writeResultDocument(const std::filesystem::path& file,
                                                   const boost::json::value& document);

// Whether writeResultDocument could write `file`, checked before the extension runs so that
// a run is not wasted on a result that cannot be kept: a directory, a missing or unwritable
// folder fail here (by making and removing a file beside it), with the same error.
[[nodiscard]] HostResult<void> checkResultLocation(const std::filesystem::path& file);

// For a process that ends at once: removes the new file of a replacement under way, if
// any, and makes every later writeResultDocument of a regular file fail, so that no result
// appears while the process is ending. Any thread; takes one short lock.
void abandonResultWriting();

}  // namespace platform
