/*
 * Turns notification content into JSON and puts the finished document on disk. The early check of
 * the location and the later write both take an error code, zero for success, and pass a failure
 * through the same two helpers, so one cause reads the same at either stage. Abandoning goes
 * through the process-wide context instead, and so needs no file name.
 */
#include "platform/host/shared/result_document.h"

#include <sys/resource.h>

#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/output_file.h"
#include "platform/foundation/process_context.h"
#include "platform/host/shared/host_error.h"

namespace platform {

boost::json::object notificationContentJSON(const UNNotificationContent& content) {
  boost::json::object json;
  json["title"] = content.title().value_or("");
  json["subtitle"] = content.subtitle().value_or("");
  json["body"] = content.body().value_or("");
  json["categoryIdentifier"] = content.categoryIdentifier();
  json["threadIdentifier"] = content.threadIdentifier();
  if (content.userInfo()) {
    json["userInfo"] = *content.userInfo();
  } else {
    json["userInfo"] = nullptr;
  }
  boost::json::array attachments;
  for (const auto& attachment : content.attachments()) {
    // A null attachment becomes a JSON null rather than being skipped, so positions in the array
    // match those in the content.
    if (!attachment) {
      attachments.emplace_back(nullptr);
      continue;
    }
    boost::json::object entry;
    entry["identifier"] = attachment->identifier();
    entry["url"] = attachment->URL() ? attachment->URL()->absoluteString() : std::string();
    entry["type"] = attachment->type();
    attachments.emplace_back(std::move(entry));
  }
  json["attachments"] = std::move(attachments);
  return json;
}

std::string formatMebibytes(std::uint64_t bytes) {
  char text[32];
  // One decimal is kept, so 25165824 bytes give "24.0 MiB", and so does one byte more. The largest
  // 64-bit count needs 20 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%.1f MiB",
                static_cast<double>(bytes) / static_cast<double>(1u << 20));
  return text;
}

namespace {

HostError resultError(const std::filesystem::path& file, const std::string& why) {
  return HostError::of(HostInput::kOutput, FileFault::unwritable(file.string(), why));
}

// A directory in the document's place is worded as what it is, not as an errno's text.
std::string outputErrorText(int code) {
  return code == EISDIR ? "it is a directory" : errnoText(code);
}

}  // namespace

HostResult<void> checkResultLocation(const std::filesystem::path& file) {
  if (const int code = checkOutputFile(file); code != 0) {
    return resultError(file, outputErrorText(code));
  }
  return {};
}

void abandonResultWriting() { ProcessContext::current().abandonFileReplacements(); }

HostResult<void> writeResultDocument(const std::filesystem::path& file,
                                     const boost::json::value& document) {
  // The whole text is built in memory before the call, so serialising is over by the time the file
  // is touched.
  if (const int code = writeOutputFile(file, boost::json::serialize(document) + "\n"); code != 0) {
    return resultError(file, outputErrorText(code));
  }
  return {};
}

}  // namespace platform
