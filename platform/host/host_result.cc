#include "platform/host/host_result.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/foundation/environment.h"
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

std::string errnoText(int code) { return std::generic_category().message(code); }

enum class Location { kReplaced, kInPlace, kDescriptor, kDirectory };

// The descriptor that a name for one of the process's own descriptors stands for
// (/dev/stdout, /dev/fd/3, /proc/self/fd/3), or -1. Written through the descriptor itself, a
// result goes after what is already there, as a shell's redirection would have it; opened
// anew it would start over at the beginning of a file that the log lines went to.
int descriptorNamed(const std::filesystem::path& file) {
  const std::string name = file.lexically_normal().string();
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.starts_with(prefix) && name.size() > prefix.size() && name.size() - prefix.size() < 6 &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      return std::stoi(name.substr(prefix.size()));
    }
  }
  return -1;
}

Location locationOf(const std::filesystem::path& file) {
  if (descriptorNamed(file) >= 0) return Location::kDescriptor;
  // Devices and the kernel's files are written, never replaced.
  const std::string name = file.lexically_normal().string();
  if (name.starts_with("/dev/") || name.starts_with("/proc/")) return Location::kInPlace;
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return Location::kReplaced;
  if (S_ISDIR(status.st_mode)) return Location::kDirectory;
  return Location::kInPlace;
}

}  // namespace

bool checkResultLocation(const std::filesystem::path& file, HostError* error) {
  switch (locationOf(file)) {
    case Location::kDirectory:
      setHostError(error, resultError(file, "it is a directory"));
      return false;
    case Location::kInPlace:
    case Location::kDescriptor:
      return true;
    case Location::kReplaced:
      break;
  }
  if (const int code = Environment::current().checkFileReplaceable(file); code != 0) {
    setHostError(error, resultError(file, errnoText(code)));
    return false;
  }
  return true;
}

void abandonResultWriting() { Environment::current().abandonFileReplacements(); }

bool writeResultDocument(const std::filesystem::path& file, const boost::json::value& document,
                         HostError* error) {
  const std::string text = boost::json::serialize(document) + "\n";
  Environment& environment = Environment::current();
  const auto fail = [&](int code) {
    setHostError(error, resultError(file, errnoText(code)));
    return false;
  };
  switch (locationOf(file)) {
    case Location::kDirectory:
      setHostError(error, resultError(file, "it is a directory"));
      return false;
    case Location::kDescriptor:
      if (!environment.writeAll(descriptorNamed(file), text)) return fail(errno);
      return true;
    case Location::kInPlace: {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return fail(errno);
      if (!environment.writeAll(fd, text)) {
        const int code = errno;
        ::close(fd);
        return fail(code);
      }
      if (::close(fd) != 0) return fail(errno);
      return true;
    }
    case Location::kReplaced:
      break;
  }

  if (const int code = environment.replaceFile(file, text); code != 0) return fail(code);
  return true;
}

}  // namespace platform
