#include "platform/host/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

FileBytes readAll(int fd, std::size_t maxBytes) {
  FileBytes result;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      result.bytes.clear();
      return result;
    }
    if (n == 0) return result;
    auto count = static_cast<std::size_t>(n);
    if (result.bytes.size() + count > maxBytes) {
      result.tooLarge = true;
      result.bytes.clear();
      return result;
    }
    result.bytes.append(buffer, count);
  }
}

}  // namespace

FileBytes readFileBytes(const std::filesystem::path& path, std::size_t maxBytes,
                        bool allowStandardInput) {
  if (allowStandardInput && path == "-") return readAll(STDIN_FILENO, maxBytes);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    FileBytes result;
    result.error = errno;
    return result;
  }
  FileBytes result = readAll(fd, maxBytes);
  ::close(fd);
  return result;
}

}  // namespace platform
