// File: platform/foundation/posix_operating_system.cc
//
// The real operating system, whole: its clock, reads, writes, replacements, checks,
// moves, folders, temporary files and process figures, each on Linux's own calls.

#include "platform/foundation/posix_operating_system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/file_replacement.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/write_all.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {

namespace {

// The failure of the call that has just set errno.
SystemResult<> lastError() { return {errno}; }

SystemResult<FileStatus> statusOf(int result, const struct stat& status) {
  if (result != 0) return {.value = {}, .error = errno};
  FileStatus found;
  found.device = static_cast<std::uintmax_t>(status.st_dev);
  found.inode = static_cast<std::uintmax_t>(status.st_ino);
  found.modifiedNanoseconds =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  if (S_ISREG(status.st_mode)) {
    found.type = FileStatus::Type::kRegular;
    found.size = static_cast<std::uintmax_t>(status.st_size);
  } else if (S_ISDIR(status.st_mode)) {
    found.type = FileStatus::Type::kDirectory;
  } else if (S_ISFIFO(status.st_mode)) {
    found.type = FileStatus::Type::kFIFO;
  } else if (S_ISCHR(status.st_mode)) {
    found.type = FileStatus::Type::kCharacterDevice;
  } else if (S_ISBLK(status.st_mode)) {
    found.type = FileStatus::Type::kBlockDevice;
  } else if (S_ISSOCK(status.st_mode)) {
    found.type = FileStatus::Type::kSocket;
  } else {
    found.type = FileStatus::Type::kOther;
  }
  return {.value = found, .error = 0};
}

// Where a replacement happens: the file itself, or what a symbolic link names, so that a
// link is kept and its target replaced.
std::filesystem::path replacedPath(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_symlink(file, ec)) {
    std::filesystem::path target = std::filesystem::weakly_canonical(file, ec);
    if (!ec) return target;
  }
  return file;
}

// A new file beside `target`, made with O_EXCL and the mode a new file gets (0644 less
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

int renameNoReplace(const char* from, const char* to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#endif
}

}  // namespace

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

FileBytes PosixOperatingSystem::readRegularFile(const std::filesystem::path& path,
                                                std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for good.
  const SystemResult<int> opened = openForReading(path);
  FileBytes result;
  if (!opened.ok()) {
    result.error = opened.error;
    return result;
  }
  // Checked on the opened descriptor, so that what was put there between a check and
  // the open is what is refused.
  struct stat status {};
  const SystemResult<FileStatus> file = statusOf(::fstat(opened.value, &status), status);
  if (!file.ok()) {
    result.error = file.error;
  } else if (!file.value.isRegular()) {
    result.notRegular = fileTypeWords(file.value.type);
  } else {
    result = readDescriptor(opened.value, maxBytes);
  }
  ::close(opened.value);
  return result;
}

SystemResult<int> PosixOperatingSystem::openForReading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  return {.value = fd, .error = fd < 0 ? errno : 0};
}

SystemResult<int> PosixOperatingSystem::openForWriting(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return {.value = fd, .error = fd < 0 ? errno : 0};
}

SystemResult<> PosixOperatingSystem::writeAll(int fd, std::string_view bytes) {
  return platform::writeAll(fd, bytes) ? SystemResult<>{} : lastError();
}

SystemResult<> PosixOperatingSystem::checkFileReplaceable(const std::filesystem::path& path) {
  std::string probe;
  const int fd = makeFileBeside(replacedPath(path), &probe);
  if (fd < 0) return lastError();
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

SystemResult<> PosixOperatingSystem::replaceFile(const std::filesystem::path& path,
                                                 std::string_view bytes,
                                                 FileReplacements& underWay) {
  const std::filesystem::path target = replacedPath(path);
  std::string fresh;
  const int fd = underWay.makeListed(
      [&](std::string* made) { return makeFileBeside(target, made); }, &fresh);
  if (fd < 0) return lastError();
  // The new file goes, unless the process began to end at once and took it already.
  const auto abandon = [&](int code) {
    underWay.drop(*this, fresh);
    return SystemResult<>{code};
  };
  // On disk before the rename: a crash right after it must not leave an empty file. The
  // bytes go through this->writeAll, so that a double whose writes fail fails inside a
  // real replacement too.
  if (const SystemResult<> written = writeAll(fd, bytes); !written.ok()) {
    ::close(fd);
    return abandon(written.error);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return abandon(code);
  }
  if (::close(fd) != 0) return abandon(errno);
  return {underWay.finish(fresh, [&] {
    if (::rename(fresh.c_str(), target.c_str()) == 0) return 0;
    const int code = errno;
    ::unlink(fresh.c_str());
    return code;
  })};
}

SystemResult<FileStatus> PosixOperatingSystem::fileStatus(const std::filesystem::path& path) {
  struct stat status {};
  return statusOf(::stat(path.c_str(), &status), status);
}

SystemResult<FileStatus> PosixOperatingSystem::linkStatus(const std::filesystem::path& path) {
  struct stat status {};
  SystemResult<FileStatus> result = statusOf(::lstat(path.c_str(), &status), status);
  if (result.ok() && S_ISLNK(status.st_mode)) result.value.type = FileStatus::Type::kOther;
  return result;
}

SystemResult<> PosixOperatingSystem::removeFile(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? SystemResult<>{} : lastError();
}

SystemResult<> PosixOperatingSystem::moveFile(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes "the destination exists" part of the one atomic step, so no
  // file that appears in between is ever replaced.
  if (renameNoReplace(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return lastError();
  // The file system (or kernel) has no RENAME_NOREPLACE. link() fails rather than replace
  // an existing name, which keeps the same promise in two steps.
  if (::link(from.c_str(), to.c_str()) != 0) return lastError();
  if (::unlink(from.c_str()) == 0) return {};
  const int failure = errno;
  // Leave things as they were rather than with the file under two names.
  ::unlink(to.c_str());
  return {failure};
}

SystemResult<> PosixOperatingSystem::makeFolders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return {ec.value()};
}

SystemResult<> PosixOperatingSystem::removeFolder(const std::filesystem::path& path) {
  return ::rmdir(path.c_str()) == 0 ? SystemResult<>{} : lastError();
}

std::filesystem::path PosixOperatingSystem::temporaryFolder() {
  const std::optional<std::string> set = variable("TMPDIR");
  std::filesystem::path folder = set && !set->empty() ? std::filesystem::path(*set) : "/tmp";
  // A relative $TMPDIR is taken from the working directory, as a relative --tmp-dir is.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  return (ec ? folder : absolute).lexically_normal();
}

SystemResult<TemporaryFile> PosixOperatingSystem::makeTemporaryFile(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix) {
  std::string pattern = (folder / prefix).string();
  pattern += "XXXXXX";
  pattern += suffix;
  // mkostemps opens with O_EXCL and mode 0600: a fresh file that no one else can read,
  // and never one that was already there.
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return {.value = {}, .error = errno};
  return {.value = {.fd = fd, .path = pattern}, .error = 0};
}

SystemResult<std::filesystem::path> PosixOperatingSystem::makeTemporaryFolder(
    const std::filesystem::path& parent, std::string_view prefix) {
  if (const SystemResult<> folders = makeFolders(parent); !folders.ok()) {
    return {.value = parent, .error = folders.error};
  }
  std::string pattern = (parent / prefix).string();
  pattern += "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {.value = pattern, .error = errno};
  return {.value = buffer.data(), .error = 0};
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
