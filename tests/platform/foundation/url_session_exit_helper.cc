// A program for url_session_test: starts a download that the server never finishes, then
// ends the process with it under way. "shutdown" calls NSURLSessionShutdownAll() first and
// checks what it promises; "exit" just returns from main and leaves the rest to the end of
// the process. Prints what it saw; a completion that runs prints "completion called".
//
// Usage: url_session_exit_helper shutdown|exit URL DOWNLOAD_DIR

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/foundation/ns_url_session.h"

namespace {

std::filesystem::path gDownloads;

void say(std::string_view text) {
  std::string line(text);
  line += '\n';
  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::abort();
}

// Threads of the session: the sanitizers' runtimes start threads of their own, so a plain
// count would not do.
std::size_t sessionThreadCount() {
  std::size_t count = 0;
  std::error_code failure;
  for (std::filesystem::directory_iterator it("/proc/self/task", failure), end;
       !failure && it != end; it.increment(failure)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "NSURLSession") ++count;
  }
  return count;
}

// A joined thread can stay listed for a moment while the kernel finishes it off; one that
// was never joined stays for good.
bool sessionThreadsGone() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sessionThreadCount() != 0) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  if (argc != 4) {
    say("usage: url_session_exit_helper shutdown|exit URL DOWNLOAD_DIR");
    return 64;
  }
  const std::string mode = argv[1];
  gDownloads = argv[3];
  std::atexit(checkAtExit);

  startDownload(argv[2]);
  // Under way: the body has begun to arrive in the download directory.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (downloadsEmpty()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      say("the download never started");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  if (sessionThreadCount() != 1) {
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
