// A program for url_session_test: starts a download that the server never finishes, then
// ends the process with it under way. "shutdown" calls NSURLSessionShutdownAll() first and
// checks what it promises; "exit" just returns from main and leaves the rest to the end of
// the process. Prints what it saw; a completion that runs prints "completion called".
// "warm-up" starts no download: it warms the sessions up and returns from main
// MICROSECONDS later, while curl may still be starting.
//
// Usage: url_session_exit_helper shutdown|exit URL DOWNLOAD_DIR [CA_FILE]
//        url_session_exit_helper warm-up MICROSECONDS DOWNLOAD_DIR

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"
#include "platform/testing/directory_watch.h"
#include "platform/testing/threads.h"

namespace {

// pidfd_open's flag for a descriptor of one thread rather than of the whole process, from
// Linux 6.9; older C library headers lack the name.
constexpr unsigned kPidfdThread = O_EXCL;

std::filesystem::path gDownloads;
std::optional<std::filesystem::path> gTrusted;  // the certificates an https URL is checked by

void say(std::string_view text) {
  std::string line(text);
  line += '\n';
  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::abort();
}

std::vector<pid_t> sessionThreads() { return platform::testing::threadsNamed("NSURLSession"); }

// Kernels before 6.9 have no descriptor for one thread's end: there the list is looked at
// again until it no longer names a session thread.
bool sessionThreadsLeaveTheList(std::chrono::steady_clock::time_point giveUp) {
  while (!sessionThreads().empty()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether every session thread ends within five seconds: a joined one has, or is about to,
// one that was never joined never does. A joined thread can stay listed for a moment while
// the kernel finishes it off, so its end is taken from the kernel's own notice (a thread's
// pidfd becomes readable once it has exited), waited for rather than looked for.
bool sessionThreadsGone() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const pid_t thread : sessionThreads()) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, thread, kPidfdThread));
    if (fd < 0 && errno == ESRCH) continue;  // ended between the listing and now
    if (fd < 0) return sessionThreadsLeaveTheList(giveUp);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    pollfd end{fd, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&end, 1, static_cast<int>(std::max<long long>(left.count(), 0)))) < 0 &&
           errno == EINTR) {
    }
    ::close(fd);
    if (polled <= 0) return false;
  }
  return true;
}

bool downloadsEmpty() {
  std::error_code failure;
  return std::filesystem::is_empty(gDownloads, failure) && !failure;
}

// Registered before the session exists, so it runs after the session's own clean-up at
// the end of the process.
void checkAtExit() {
  if (!downloadsEmpty()) {
    say("a temporary file outlived the process's end");
    ::_exit(3);
  }
  if (!sessionThreadsGone()) {
    say("a session thread outlived main");
    ::_exit(3);
  }
}

void startDownload(const std::string& url) {
  auto configuration = platform::NSURLSessionConfiguration::defaultSessionConfiguration();
  configuration->downloadDirectory = gDownloads;
  configuration->trustedCertificatesFile = gTrusted;
  auto session = platform::NSURLSession::sessionWithConfiguration(configuration);
  session
      ->downloadTaskWithURL(
          platform::NSURL::URLWithString(url),
          [](std::shared_ptr<platform::NSURL>, std::shared_ptr<platform::NSURLResponse>,
             std::shared_ptr<platform::NSError>) { say("completion called"); })
      ->resume();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    say("usage: url_session_exit_helper shutdown|exit|warm-up URL|MICROSECONDS DOWNLOAD_DIR "
        "[CA_FILE]");
    return 64;
  }
  const std::string mode = argv[1];
  gDownloads = argv[3];
  if (argc == 5) gTrusted = argv[4];
  if (mode == "warm-up") {
    // The end of the process while curl may still be starting on the transfer thread, the
    // given number of microseconds after the warm-up: a moment to hit, not an event to
    // wait for, so it is spun out rather than slept.
    platform::NSURLSessionWarmUp();
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::atoi(argv[2]));
    while (std::chrono::steady_clock::now() < end) {
    }
    say("leaving main");
    return 0;
  }
  std::atexit(checkAtExit);

  startDownload(argv[2]);
  // Under way: the body has begun to arrive in the download directory.
  if (!platform::testing::waitForDirectory(
          gDownloads, [] { return !downloadsEmpty(); }, std::chrono::seconds(60))) {
    say("the download never started");
    return 1;
  }

  if (sessionThreads().size() != 1) {
    say("no session thread while the download runs");
    return 2;
  }
  if (mode == "shutdown") {
    platform::NSURLSessionShutdownAll();
    const char* fault = nullptr;
    if (!downloadsEmpty()) fault = "the temporary file is still there after shutdown";
    if (platform::NSURLSessionActiveTransferCount() != 0)
      fault = "transfers counted after shutdown";
    if (!sessionThreadsGone()) fault = "a session thread runs after shutdown";
    startDownload(argv[2]);  // completes nothing and starts nothing
    if (platform::NSURLSessionActiveTransferCount() != 0) fault = "a late transfer was counted";
    if (!sessionThreadsGone()) fault = "a late transfer started a thread";
    if (fault != nullptr) {
      say(fault);
      return 2;
    }
    say("shut down cleanly");
  } else {
    say("leaving main");
  }
  return 0;
}
