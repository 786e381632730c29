#include "platform/host/host_result.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/foundation/ns_url.h"
#include "platform/foundation/write_all.h"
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

// The new file of the replacement under way, for abandonResultWriting.
struct ResultInProgress {
  std::mutex mutex;
  std::string path;        // guarded by mutex; empty when none
  bool abandoned = false;  // guarded by mutex; set once the process is ending at once
};

ResultInProgress& resultInProgress() {
  static ResultInProgress* const progress = new ResultInProgress;  // used until _exit
  return *progress;
}

HostError resultError(const std::filesystem::path& file, const std::string& why) {
  return HostError::of(HostInput::kOutput, FileFault::unwritable(file.string(), why));
}

std::string errnoText(int code) { return std::generic_category().message(code); }


// Where a replacement happens: the file itself, or what a symbolic link names, so that a
// link to the result is kept and its target replaced.
std::filesystem::path replacedPath(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_symlink(file, ec)) {
    std::filesystem::path target = std::filesystem::weakly_canonical(file, ec);
    if (!ec) return target;
  }
  return file;
}

// A new file beside `target`, made with O_EXCL and the mode a new result gets (0644 less
// the umask). Returns its descriptor and sets `*path`, or -1 with errno set.
int makeFileBeside(const std::filesystem::path& target, std::string* path) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1)) + ".tmp"))
                .string();
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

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
  std::string probe;
  const int fd = makeFileBeside(replacedPath(file), &probe);
  if (fd < 0) {
    setHostError(error, resultError(file, errnoText(errno)));
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

void abandonResultWriting() {
  ResultInProgress& progress = resultInProgress();
  std::lock_guard lock(progress.mutex);
  if (!progress.path.empty()) ::unlink(progress.path.c_str());
  progress.path.clear();
  progress.abandoned = true;
}

bool writeResultDocument(const std::filesystem::path& file, const boost::json::value& document,
                         HostError* error) {
  const std::string text = boost::json::serialize(document) + "\n";
  const auto fail = [&](int code) {
    setHostError(error, resultError(file, errnoText(code)));
    return false;
  };
  switch (locationOf(file)) {
    case Location::kDirectory:
      setHostError(error, resultError(file, "it is a directory"));
      return false;
    case Location::kDescriptor:
      if (!writeAll(descriptorNamed(file), text)) return fail(errno);
      return true;
    case Location::kInPlace: {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return fail(errno);
      if (!writeAll(fd, text)) {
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

  const std::filesystem::path target = replacedPath(file);
  ResultInProgress& progress = resultInProgress();
  std::string fresh;
  int fd = -1;
  {
    std::lock_guard lock(progress.mutex);
    if (progress.abandoned) return fail(ECANCELED);
    fd = makeFileBeside(target, &fresh);
    if (fd >= 0) progress.path = fresh;
  }
  if (fd < 0) return fail(errno);
  const auto abandon = [&](int code) {
    ::close(fd);
    std::lock_guard lock(progress.mutex);
    ::unlink(fresh.c_str());
    progress.path.clear();
    return fail(code);
  };
  // On disk before the rename: a crash right after it must not leave an empty result.
  if (!writeAll(fd, text) || ::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    fd = -1;
    const int code = errno;
    std::lock_guard lock(progress.mutex);
    ::unlink(fresh.c_str());
    progress.path.clear();
    return fail(code);
  }
  std::lock_guard lock(progress.mutex);
  // The process began to end at once while the text was written: its new file is gone.
  if (progress.abandoned) return fail(ECANCELED);
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(fresh.c_str());
    progress.path.clear();
    return fail(code);
  }
  progress.path.clear();
  return true;
}

}  // namespace platform
