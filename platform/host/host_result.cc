#include "platform/host/host_result.h"

#include <sys/resource.h>

#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/foundation/environment.h"
#include "platform/foundation/file_fault.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/output_file.h"
#include "platform/host/host_error.h"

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

std::uint64_t peakMemoryBytes() {
  // The high-water mark of this program's own memory. getrusage's maximum is no use here:
  // it keeps the forked copy of the parent from before exec, so that a program started by
  // a large process (a test holding a 50 MiB body, a script) would report the parent's size.
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned long long kibibytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "VmHWM: %llu kB", &kibibytes) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<std::uint64_t>(kibibytes) * 1024u;
  }
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;  // Linux counts KiB
}

std::string formatMebibytes(std::uint64_t bytes) {
  char text[32];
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

bool checkResultLocation(const std::filesystem::path& file, HostError* error) {
  if (const int code = checkOutputFile(file); code != 0) {
    setHostError(error, resultError(file, outputErrorText(code)));
    return false;
  }
  return true;
}

void abandonResultWriting() { Environment::current().abandonFileReplacements(); }

bool writeResultDocument(const std::filesystem::path& file, const boost::json::value& document,
                         HostError* error) {
  if (const int code = writeOutputFile(file, boost::json::serialize(document) + "\n"); code != 0) {
    setHostError(error, resultError(file, outputErrorText(code)));
    return false;
  }
  return true;
}

}  // namespace platform
