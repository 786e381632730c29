#include "platform/testing/directory_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::testing {

bool waitForDirectory(const std::filesystem::path& directory, const std::function<bool()>& ready,
                      std::chrono::milliseconds giveUp) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return ready();
  // The watch is in place before the first look, so that no change falls between the two.
  if (::inotify_add_watch(
          fd, directory.c_str(),
          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
    ::close(fd);
    return ready();
  }
  const auto deadline = std::chrono::steady_clock::now() + giveUp;
  bool done = ready();
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{fd, POLLIN, 0};
    const int polled =
        ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (polled < 0 && errno != EINTR) break;
    // The events themselves say nothing ready() does not: they are read to clear them.
    alignas(inotify_event) char events[4096];
    while (::read(fd, events, sizeof events) > 0) {
    }
    done = ready();
  }
  ::close(fd);
  return done;
}

}  // namespace platform::testing
