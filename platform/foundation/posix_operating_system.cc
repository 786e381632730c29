// File: platform/foundation/posix_operating_system.cc
//
// The real operating system's clock, checks, temporary files and process figures. Its
// reads, writes and replacements are beside the code they share (regular_file.cc,
// write_all.cc, file_replacement.cc).

#include "platform/foundation/posix_operating_system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

OperatingSystem& OperatingSystem::real() {
  // Never destroyed: threads of a transfer engine may still read the clock while statics
  // are torn down.
  static auto* const real = new PosixOperatingSystem();
  return *real;
}

OperatingSystem::Clock::time_point PosixOperatingSystem::now() { return Clock::now(); }

bool PosixOperatingSystem::waitUntil(std::condition_variable& condition,
                                     std::unique_lock<std::mutex>& lock,
                                     Clock::time_point deadline,
                                     const std::function<bool()>& ready) {
  return condition.wait_until(lock, deadline, ready);
}

void PosixOperatingSystem::sleepUntil(Clock::time_point deadline) {
  std::this_thread::sleep_until(deadline);
}

int PosixOperatingSystem::openForReading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

FileStatus PosixOperatingSystem::fileStatus(const std::filesystem::path& path) {
  FileStatus result;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    result.error = errno;
    return result;
  }
  if (S_ISREG(status.st_mode)) {
    result.type = FileStatus::Type::kRegular;
    result.size = static_cast<std::uintmax_t>(status.st_size);
  } else if (S_ISDIR(status.st_mode)) {
    result.type = FileStatus::Type::kDirectory;
  } else if (S_ISFIFO(status.st_mode)) {
    result.type = FileStatus::Type::kFIFO;
  } else if (S_ISCHR(status.st_mode)) {
    result.type = FileStatus::Type::kCharacterDevice;
  } else if (S_ISBLK(status.st_mode)) {
    result.type = FileStatus::Type::kBlockDevice;
  } else if (S_ISSOCK(status.st_mode)) {
    result.type = FileStatus::Type::kSocket;
  } else {
    result.type = FileStatus::Type::kOther;
  }
  return result;
}

int PosixOperatingSystem::removeFile(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::filesystem::path PosixOperatingSystem::temporaryFolder() {
  const std::optional<std::string> set = variable("TMPDIR");
  std::filesystem::path folder = set && !set->empty() ? std::filesystem::path(*set) : "/tmp";
  // A relative $TMPDIR is taken from the working directory, as a relative --tmp-dir is.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  return (ec ? folder : absolute).lexically_normal();
}

TemporaryFile PosixOperatingSystem::makeTemporaryFile(const std::filesystem::path& folder,
                                                      std::string_view prefix,
                                                      std::string_view suffix) {
  std::string pattern = (folder / prefix).string();
  pattern += "XXXXXX";
  pattern += suffix;
  TemporaryFile made;
  // mkostemps opens with O_EXCL and mode 0600: a fresh file that no one else can read,
  // and never one that was already there.
  made.fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (made.fd < 0) {
    made.error = errno;
    return made;
  }
  made.path = pattern;
  return made;
}

int PosixOperatingSystem::makeTemporaryFolder(const std::filesystem::path& parent,
                                              std::string_view prefix,
                                              std::filesystem::path* made) {
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) {
    *made = parent;
    return ec.value();
  }
  std::string pattern = (parent / prefix).string();
  pattern += "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    *made = pattern;
    return errno;
  }
  *made = buffer.data();
  return 0;
}

std::optional<std::string> PosixOperatingSystem::variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::uint64_t PosixOperatingSystem::peakMemoryBytes() {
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

}  // namespace platform
