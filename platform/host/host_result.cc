#include "platform/host/host_result.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/foundation/ns_url.h"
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

bool writeResultDocument(const std::filesystem::path& file, const boost::json::value& document,
                         std::shared_ptr<NSError>* error) {
  const std::string text = boost::json::serialize(document) + "\n";
  auto fail = [&](int code) {
    setError(error, NSExtensionHostError(kExitCannotCreate,
                                         "cannot write the result file " + file.string() + ": " +
                                             std::generic_category().message(code)));
    return false;
  };
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return fail(code);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno);
  return true;
}

}  // namespace platform
