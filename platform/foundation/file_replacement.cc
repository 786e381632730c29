// File: platform/foundation/file_replacement.cc
//
// The real environment's replacement of a whole file: a new file beside the old one,
// written, flushed and renamed over it, and the list of such new files that a process
// ending at once removes.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/foundation/environment.h"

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

int Environment::checkFileReplaceable(const std::filesystem::path& path) {
  std::string probe;
  const int fd = makeFileBeside(replacedPath(path), &probe);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

void Environment::abandonFileReplacements() {
  std::lock_guard lock(replacementMutex_);
  for (const std::string& fresh : replacementsUnderWay_) ::unlink(fresh.c_str());
  replacementsUnderWay_.clear();
  replacementsAbandoned_ = true;
}

int Environment::replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path target = replacedPath(path);
  std::string fresh;
  int fd = -1;
  {
    std::lock_guard lock(replacementMutex_);
    if (replacementsAbandoned_) return ECANCELED;
    fd = makeFileBeside(target, &fresh);
    if (fd < 0) return errno;
    replacementsUnderWay_.insert(fresh);
  }
  // The new file goes, unless the process began to end at once and took it already.
  const auto abandon = [&](int code) {
    std::lock_guard lock(replacementMutex_);
    if (replacementsUnderWay_.erase(fresh) != 0) ::unlink(fresh.c_str());
    return code;
  };
  // On disk before the rename: a crash right after it must not leave an empty file.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return abandon(code);
  }
  if (::close(fd) != 0) return abandon(errno);
  std::lock_guard lock(replacementMutex_);
  // The process began to end at once while the bytes were written: the new file is gone.
  if (replacementsAbandoned_) return ECANCELED;
  replacementsUnderWay_.erase(fresh);
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(fresh.c_str());
    return code;
  }
  return 0;
}

}  // namespace platform
