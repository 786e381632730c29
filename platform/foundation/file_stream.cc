#include "platform/foundation/file_stream.h"

#include <unistd.h>

#include <cerrno>

#include "platform/foundation/process_context.h"

namespace platform {

FileStream openFileStream(const std::filesystem::path& path, int* error) {
  const SystemResult<int> opened = os().openForReading(path);
  if (!opened.ok()) {
    *error = opened.error;
    return nullptr;
  }
  const int fd = opened.value;
  FileStream stream(::fdopen(fd, "rb"));
  if (!stream) {
    *error = errno != 0 ? errno : EIO;
    ::close(fd);
  }
  return stream;
}

FileBytes readFileHead(const std::filesystem::path& path, std::size_t maxBytes) {
  FileBytes head;
  const SystemResult<int> opened = os().openForReading(path);
  if (!opened.ok()) {
    head.error = opened.error;
    return head;
  }
  const int fd = opened.value;
  head.bytes.resize(maxBytes);
  std::size_t filled = 0;
  while (filled < maxBytes) {
    const ssize_t n = ::read(fd, head.bytes.data() + filled, maxBytes - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      head.error = errno;
      break;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.bytes.resize(head.error == 0 ? filled : 0);
  return head;
}

}  // namespace platform
