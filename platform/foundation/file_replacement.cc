// File: platform/foundation/file_replacement.cc
//
// The real operating system's replacement of a whole file: a new file beside the old one,
// written, flushed and renamed over it, and the list of such new files that a process
// ending at once removes.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/foundation/file_replacement.h"
#include "platform/foundation/posix_operating_system.h"

namespace platform {

namespace {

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

}  // namespace

int FileReplacements::makeListed(const std::function<int(std::string*)>& make,
                                 std::string* fresh) {
  std::lock_guard lock(mutex_);
  if (abandoned_) {
    errno = ECANCELED;
    return -1;
  }
  const int fd = make(fresh);
  if (fd >= 0) underWay_.insert(*fresh);
  return fd;
}

void FileReplacements::drop(OperatingSystem& os, const std::string& fresh) {
  std::lock_guard lock(mutex_);
  if (underWay_.erase(fresh) != 0) (void)os.removeFile(fresh);
}

int FileReplacements::finish(const std::string& fresh, const std::function<int()>& rename) {
  std::lock_guard lock(mutex_);
  // The process began to end at once while the bytes were written: the new file is gone.
  if (abandoned_) return ECANCELED;
  underWay_.erase(fresh);
  return rename();
}

void FileReplacements::abandon(OperatingSystem& os) {
  std::lock_guard lock(mutex_);
  for (const std::string& fresh : underWay_) (void)os.removeFile(fresh);
  underWay_.clear();
  abandoned_ = true;
}

// Here rather than in posix_operating_system.cc: the real replacement is this file's subject.
int PosixOperatingSystem::checkFileReplaceable(const std::filesystem::path& path) {
  std::string probe;
  const int fd = makeFileBeside(replacedPath(path), &probe);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

int PosixOperatingSystem::replaceFile(const std::filesystem::path& path, std::string_view bytes,
                                      FileReplacements& underWay) {
  const std::filesystem::path target = replacedPath(path);
  std::string fresh;
  const int fd = underWay.makeListed(
      [&](std::string* made) { return makeFileBeside(target, made); }, &fresh);
  if (fd < 0) return errno;
  // The new file goes, unless the process began to end at once and took it already.
  const auto abandon = [&](int code) {
    underWay.drop(*this, fresh);
    return code;
  };
  // On disk before the rename: a crash right after it must not leave an empty file.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return abandon(code);
  }
  if (::close(fd) != 0) return abandon(errno);
  return underWay.finish(fresh, [&] {
    if (::rename(fresh.c_str(), target.c_str()) == 0) return 0;
    const int code = errno;
    ::unlink(fresh.c_str());
    return code;
  });
}

}  // namespace platform
