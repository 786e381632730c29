#include "platform/foundation/regular_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/foundation/process_context.h"

namespace platform {

std::string fileTypeWords(FileStatus::Type type) {
  switch (type) {
    case FileStatus::Type::kDirectory:
      return "a directory";
    case FileStatus::Type::kFIFO:
      return "a FIFO";
    case FileStatus::Type::kCharacterDevice:
      return "a character device";
    case FileStatus::Type::kBlockDevice:
      return "a block device";
    case FileStatus::Type::kSocket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

std::string nonRegularFileKind(const std::filesystem::path& path) {
  const SystemResult<FileStatus> status = os().fileStatus(path);
  if (!status.ok() || status.value.isRegular()) return {};
  return fileTypeWords(status.value.type);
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

}  // namespace platform
