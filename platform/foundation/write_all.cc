/*
 * Repeats write(2) until the buffer is gone or an error that waiting cannot cure turns up; the
 * standard error line takes the same path and drops the result.
 */
#include "platform/foundation/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {

bool writeAll(int fd, std::string_view bytes) noexcept {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written > 0) {
      data += written;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (written == 0) {
      errno = EIO;  // nothing taken and no error: give up rather than spin
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waits without a time limit. An error or hang-up on the descriptor also ends the wait, and
      // the next write then reports it.
      pollfd waiter{fd, POLLOUT, 0};
      if (::poll(&waiter, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

void writeStandardErrorLine(std::string_view line) noexcept {
  (void)writeAll(STDERR_FILENO, line);
}

}  // namespace platform
