#include "platform/foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/posix_operating_system.h"
#include "platform/foundation/process_context.h"

namespace platform {
namespace {

std::string kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string nonRegularFileKind(const std::filesystem::path& path) {
  const FileStatus status = os().fileStatus(path);
  if (!status.exists() || status.isRegular()) return {};
  switch (status.type) {
    case FileStatus::Type::kDirectory:
      return kindOfFile(S_IFDIR);
    case FileStatus::Type::kFIFO:
      return kindOfFile(S_IFIFO);
    case FileStatus::Type::kCharacterDevice:
      return kindOfFile(S_IFCHR);
    case FileStatus::Type::kBlockDevice:
      return kindOfFile(S_IFBLK);
    case FileStatus::Type::kSocket:
      return kindOfFile(S_IFSOCK);
    default:
      return kindOfFile(0);
  }
}

bool resolvesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path resolvedFolder = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return false;
  auto inFolder = resolvedFolder.begin();
  auto inPath = resolved.begin();
  for (; inFolder != resolvedFolder.end(); ++inFolder, ++inPath) {
    if (inPath == resolved.end() || *inPath != *inFolder) return false;
  }
  return true;
}

FileBytes readDescriptor(int fd, std::size_t maxBytes) {
  FileBytes result;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      result.bytes.clear();
      return result;
    }
    if (n == 0) return result;
    const auto count = static_cast<std::size_t>(n);
    if (result.bytes.size() + count > maxBytes) {
      result.tooLarge = true;
      result.bytes.clear();
      return result;
    }
    result.bytes.append(buffer, count);
  }
}

FileBytes readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  return os().readRegularFile(path, maxBytes);
}

// Here rather than in posix_operating_system.cc: the real file system's read is this
// file's subject.
FileBytes PosixOperatingSystem::readRegularFile(const std::filesystem::path& path,
                                                std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for good.
  const int fd = openForReading(path);
  FileBytes result;
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    result.error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    result.notRegular = kindOfFile(status.st_mode);
  } else {
    result = readDescriptor(fd, maxBytes);
  }
  ::close(fd);
  return result;
}

}  // namespace platform
