// Whole-process download benchmark: the URL session beside `curl -o`, on the same files
// from a loopback server in this process. Each download runs in a child process of its
// own (this program with --fetch, or curl), so the time and the peak memory that wait4
// reports are the download's alone, start-up included for both.
//
// Usage: download_bench [--runs N]
//        download_bench --fetch URL DIR CAP   (one download through the session)

#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"

extern char** environ;

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;

// The session's side of one measurement: download, wait for the completion, exit 0 when
// the file arrived whole.
int fetch(const std::string& url, const std::string& dir, std::uint64_t cap) {
  auto configuration = platform::NSURLSessionConfiguration::defaultSessionConfiguration();
  configuration->downloadDirectory = dir;
  configuration->maximumDownloadBytes = cap;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int status = 1;
  auto session = platform::NSURLSession::sessionWithConfiguration(configuration);
  session
      ->downloadTaskWithURL(
          platform::NSURL::URLWithString(url),
          [&](std::shared_ptr<platform::NSURL> location, std::shared_ptr<platform::NSURLResponse>,
              std::shared_ptr<platform::NSError> error) {
            if (error != nullptr) {
              std::fprintf(stderr, "download failed: %s\n", error->localizedDescription().c_str());
            } else if (location != nullptr) {
              status = 0;
            }
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
          })
      ->resume();
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
  lock.unlock();
  platform::NSURLSessionShutdownAll();
  return status;
}

struct Measurement {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

Measurement runChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  Measurement measurement;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return measurement;
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return measurement;
  measurement.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measurement.peakKiB = usage.ru_maxrss;
  measurement.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measurement;
}

// The median time and the largest peak of `runs` measurements.
Measurement summarise(std::vector<Measurement> runs) {
  Measurement summary;
  summary.ok = std::all_of(runs.begin(), runs.end(), [](const Measurement& m) { return m.ok; });
  for (const Measurement& m : runs) summary.peakKiB = std::max(summary.peakKiB, m.peakKiB);
  std::sort(runs.begin(), runs.end(),
            [](const Measurement& a, const Measurement& b) { return a.seconds < b.seconds; });
  summary.seconds = runs[runs.size() / 2].seconds;
  return summary;
}

int compare(int runs) {
  static const std::string kBlock = [] {
    std::string block(256 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    return block;
  }();
  httplib::Server server;
  server.set_keep_alive_max_count(1);
  server.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const std::size_t size = std::stoull(request.matches[1]);
    response.set_content_provider(
        size, "application/octet-stream",
        [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::size_t start = offset % kBlock.size();
          return sink.write(kBlock.data() + start, std::min(length, kBlock.size() - start));
        });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("download_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::printf("Median of %d runs; peak memory is the child process's maximum resident set.\n",
              runs);
  std::printf("%9s %14s %16s  %14s %16s\n", "size", "session time", "session peak", "curl time",
              "curl peak");
  int failures = 0;
  for (const std::uint64_t megabytes : {1ull, 50ull, 500ull}) {
    const std::uint64_t size = megabytes * kMiB;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/bytes/" + std::to_string(size);
    // The default cap (64 MiB) would refuse the largest file; raise it above every size.
    const std::string cap = std::to_string(size + kMiB);
    std::vector<Measurement> session;
    std::vector<Measurement> curl;
    for (int run = 0; run < runs; ++run) {
      session.push_back(runChild({self, "--fetch", url, dir.string(), cap}));
      const std::string output = (dir / "curl.out").string();
      curl.push_back(runChild({"curl", "-sS", "-o", output, url}));
      std::filesystem::remove(output);
    }
    const Measurement s = summarise(session);
    const Measurement c = summarise(curl);
    if (!s.ok || !c.ok) ++failures;
    std::printf("%5llu MiB %12.3f s %12.1f MiB  %12.3f s %12.1f MiB%s\n",
                static_cast<unsigned long long>(megabytes), s.seconds,
                static_cast<double>(s.peakKiB) / 1024, c.seconds,
                static_cast<double>(c.peakKiB) / 1024, s.ok && c.ok ? "" : "  (a run failed)");
  }
  server.stop();
  listener.join();
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 4 && arguments[0] == "--fetch") {
    return fetch(arguments[1], arguments[2], std::stoull(arguments[3]));
  }
  int runs = 3;
  if (arguments.size() == 2 && arguments[0] == "--runs")
    runs = std::max(1, std::stoi(arguments[1]));
  return compare(runs);
}
