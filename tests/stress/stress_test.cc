// Load: one process runs kRequests notification requests at once, each on its own
// NotificationService and its own real URL session, against a loopback server that answers
// each with a fault or a picture after a random delay. Host threads make the expiry call at
// each request's own time limit, racing the download completions on the session's thread.
//
// What must hold, request by request: the first hand-back has come by the time the host's
// expiry call returns (or before the host looked at the time limit), every download's
// completion runs exactly once, a picture that arrived before the time limit is what the
// device shows, and afterwards no thread, file descriptor or temporary file remains. The
// sanitizer presets run this too, which is the point: the races are real.
//
// Everything random comes from kSeed, so a failure replays with the same request kinds,
// delays and time limits (the scheduling of threads aside).

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"
#include "platform/foundation/process_context.h"
#include "platform/host/shared/notification_payload.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "service/notification_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::testing::closedPort;
using platform::testing::readFile;
using platform::testing::TempDir;

constexpr int kRequests = 500;
constexpr std::uint32_t kSeed = 20261218;
// The session's idle timeout here: a stalled server ends in seconds, not a minute, and the
// stalling kind's wait for it is what the whole run waits for last. Three seconds above the
// longest delay, so that on a loaded machine under a sanitizer only the stalling kind
// meets it, and above the longest time limit, so that a picture that beats its time limit
// cannot have been cut off by it.
constexpr double kIdleTimeoutSeconds = 4.0;
constexpr int kLongestDelayMilliseconds = 1000;
constexpr int kLongestTimeLimitMilliseconds = 2500;
// Threads that make the expiry calls, so that expiry calls also race one another.
constexpr int kExpiryThreads = 4;
// Generous bounds that only a hang reaches; the run takes a few seconds.
constexpr auto kSettleLimit = std::chrono::seconds(40);

// How the server (or the payload) answers one request.
enum class Kind {
  kPicture,       // the picture, after the delay
  kNotFound,      // a 404 HTML page: the body is moved, the attachment refused
  kStall,         // headers and a little of the body, then silence past the idle timeout
  kCut,           // half the declared body, then the connection closes
  kRedirectLoop,  // redirects to itself
  kOtherScheme,   // redirects to a file: URL
  kRefused,       // a port where nothing listens
  kNoCampaign,    // no "ab": the service falls back at once, no session
  kBadURL,        // a "url" that does not parse: the same
};
constexpr int kKinds = 9;

bool startsDownload(Kind kind) { return kind != Kind::kNoCampaign && kind != Kind::kBadURL; }
// Kinds whose completion moves the body to its typed name, where it stays.
bool movesFile(Kind kind) { return kind == Kind::kPicture || kind == Kind::kNotFound; }

std::size_t countEntries(const char* directory) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(directory)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}
// The directory stream's own descriptor is counted too, the same way each time.
std::size_t threadCount() { return countEntries("/proc/self/task"); }
std::size_t descriptorCount() { return countEntries("/proc/self/fd"); }

// What the host side saw of one request. Written by the content handler (on the session's
// thread or an expiry thread) and by the expiry threads, so under its own lock.
struct Record {
  Kind kind = Kind::kPicture;
  Clock::time_point timeLimit;
  std::shared_ptr<platform::UNNotificationServiceExtension> service;  // strong, until checked

  std::mutex mutex;
  int handBacks = 0;
  bool nullContent = false;
  bool firstHadAttachment = false;
  bool expiryCalled = false;
  bool handedBackByTimeLimit = false;  // checked when the host looked at the time limit
  Clock::duration firstHandBackAfter{};
  Clock::time_point started;
};

class Server {
 public:
  explicit Server(std::string picture) : picture_(std::move(picture)) {
    // A worker per request, so that the random delays overlap rather than queue: a
    // request waiting for a worker would look like silence to the idle timeout.
    // The pool is made on the server's thread once it runs; requests sent before it stands
    // would wait unanswered (seconds under ThreadSanitizer, for 500 threads), so the
    // constructor waits for it.
    server_.new_task_queue = [this] {
      auto* pool = new httplib::ThreadPool(kRequests);
      std::lock_guard lock(mutex_);
      poolReady_ = true;
      stopped_.notify_all();
      return pool;
    };
    // One request per connection: a kept-alive connection would hold its worker idle for
    // seconds, and the redirect hops would queue behind them.
    server_.set_keep_alive_max_count(1);
    server_.Get(R"(/(\w+)/(\d+)/(\d+)\.jpg)",
                [this](const httplib::Request& request, httplib::Response& response) {
                  const std::string kind = request.matches[1];
                  wait(std::chrono::milliseconds(std::stoi(request.matches[2])));
                  if (kind == "picture") {
                    response.set_content(picture_, "image/jpeg");
                  } else if (kind == "notfound") {
                    response.status = 404;
                    response.set_content("<html><body>404 Not Found</body></html>\n", "text/html");
                  } else if (kind == "stall") {
                    response.set_chunked_content_provider(
                        "image/jpeg", [this](std::size_t offset, httplib::DataSink& sink) {
                          if (offset == 0) return sink.write(picture_.data(), 256);
                          // Silent until the test ends: only the client's idle timeout ends it.
                          wait(kSettleLimit);
                          return false;
                        });
                  } else if (kind == "cut") {
                    response.set_content_provider(
                        picture_.size(), "image/jpeg",
                        [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                          if (offset > 0) return false;  // closes the connection mid-body
                          return sink.write(picture_.data(), picture_.size() / 2);
                        });
                  } else if (kind == "loop") {
                    // Without the delay, so that the ten hops do not take ten delays.
                    response.set_redirect("/loop/0/" + request.matches[3].str() + ".jpg");
                  } else if (kind == "scheme") {
                    response.set_redirect("file:///etc/hostname");
                  }
                });
    port_ = server_.bind_to_any_port("127.0.0.1");
    platform::testing::widenListenBacklog(port_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return poolReady_; });
  }

  ~Server() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }

 private:
  // Sleeps for `delay`, or less when the server stops.
  void wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, delay, [this] { return stopping_; });
  }

  const std::string picture_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  // Guarded by mutex_; stopped_ signals both.
  bool poolReady_ = false;
  bool stopping_ = false;
};

std::string urlFor(Kind kind, int port, int closed, int delayMilliseconds, int index) {
  static const std::map<Kind, std::string> kPaths = {
      {Kind::kPicture, "picture"}, {Kind::kNotFound, "notfound"}, {Kind::kStall, "stall"},
      {Kind::kCut, "cut"},         {Kind::kRedirectLoop, "loop"}, {Kind::kOtherScheme, "scheme"}};
  const std::string tail = std::to_string(delayMilliseconds) + "/" + std::to_string(index) + ".jpg";
  if (kind == Kind::kRefused) return "http://127.0.0.1:" + std::to_string(closed) + "/" + tail;
  if (kind == Kind::kBadURL) return "http://127.0.0.1/a picture with spaces.jpg";
  if (kind == Kind::kNoCampaign) return {};  // the payload names no attachment
  return "http://127.0.0.1:" + std::to_string(port) + "/" + kPaths.at(kind) + "/" + tail;
}

std::string payloadFor(Kind kind, const std::string& url, int index) {
  const std::string aps = R"("aps":{"alert":{"title":"Request )" + std::to_string(index) +
                          R"(","body":"Under load"},"mutable-content":1})";
  if (kind == Kind::kNoCampaign) return "{" + aps + "}";
  return "{" + aps + R"(,"ab":{"att":{"url":")" + url + R"(","type":"jpg"}}})";
}

TEST(StressTest, ManyRequestsAtOnceAllGetAContentAndLeaveNothingBehind) {
  const std::string picture = readFile(fs::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg");
  ASSERT_FALSE(picture.empty());
  TempDir downloads;
  // Transfers that ended by themselves, counted as the session reports each one just
  // before its completion runs (one dropped by the shutdown is not reported). Made before
  // the environment, whose transfers report to it until they end.
  struct EndedTransfers {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;  // guarded by mutex
  } ended;
  // Declared after the directory, so that a test that stops early ends the transfers
  // before the directory goes, and none writes into it while it is being removed.
  const platform::ScopedProcessContext environment;
  platform::testing::LogCapture log;  // 500 requests' lines stay out of the test output
  platform::NSURLSessionSetTransferObserver([&ended](const platform::NSURLSessionTransferRecord&) {
    {
      std::lock_guard lock(ended.mutex);
      ++ended.count;
    }
    ended.changed.notify_all();
  });

  // The sanitizers start a helper thread of their own with the process's first thread; one
  // thread made and joined first keeps it out of the count.
  std::thread([] {}).join();
  const std::size_t threadsBefore = threadCount();
  const std::size_t descriptorsBefore = descriptorCount();

  platform::NSURLSessionConfiguration configuration;
  configuration.downloadDirectory = downloads.path();
  configuration.timeoutIntervalForRequest = kIdleTimeoutSeconds;
  environment->setDefaultSessionConfiguration(configuration);

  auto server = std::make_unique<Server>(picture);
  const int closed = closedPort();
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> kindOf(0, kKinds - 1);
  std::uniform_int_distribution<int> delayOf(0, kLongestDelayMilliseconds);
  std::uniform_int_distribution<int> timeLimitOf(50, kLongestTimeLimitMilliseconds);

  std::vector<std::shared_ptr<Record>> records;
  for (int i = 0; i < kRequests; ++i) {
    auto record = std::make_shared<Record>();
    record->kind = static_cast<Kind>(kindOf(random));
    const std::string url = urlFor(record->kind, server->port(), closed, delayOf(random), i);
    const std::string payload = payloadFor(record->kind, url, i);
    const auto parsed = platform::parseNotificationPayload(payload, "stress payload");
    ASSERT_TRUE(parsed.ok()) << payload;
    const auto read = platform::notificationContentFromPayload(*parsed, "stress payload");
    ASSERT_TRUE(read.ok()) << payload;
    const std::shared_ptr<platform::UNNotificationContent>& content = *read;
    ASSERT_NE(content, nullptr);
    record->service = std::make_shared<NotificationService>()->init();
    ASSERT_NE(record->service, nullptr);
    record->started = Clock::now();
    record->timeLimit = record->started + std::chrono::milliseconds(timeLimitOf(random));
    records.push_back(record);

    // The handler holds the record weakly: the record holds the service, which holds the
    // handler, and a strong reference back would make a cycle that nothing frees.
    std::weak_ptr<Record> weak = record;
    record->service->didReceiveNotificationRequest(
        platform::notificationRequestWithContent(content),
        [weak](std::shared_ptr<platform::UNNotificationContent> handedBack) {
          auto held = weak.lock();
          if (!held) return;
          std::lock_guard lock(held->mutex);
          if (handedBack == nullptr) held->nullContent = true;
          if (held->handBacks == 0) {
            held->firstHadAttachment = handedBack != nullptr && !handedBack->attachments().empty();
            held->firstHandBackAfter = Clock::now() - held->started;
          }
          ++held->handBacks;
        });
  }

  // The host's side of the time limits: each thread takes the requests in time-limit order
  // and, when a request has had no hand-back at its limit, calls the expiry.
  std::vector<std::shared_ptr<Record>> byTimeLimit = records;
  std::sort(byTimeLimit.begin(), byTimeLimit.end(),
            [](const auto& a, const auto& b) { return a->timeLimit < b->timeLimit; });
  std::atomic<std::size_t> nextRecord{0};
  std::vector<std::thread> expiryThreads;
  for (int t = 0; t < kExpiryThreads; ++t) {
    expiryThreads.emplace_back([&] {
      for (std::size_t i = nextRecord++; i < byTimeLimit.size(); i = nextRecord++) {
        Record& record = *byTimeLimit[i];
        std::this_thread::sleep_until(record.timeLimit);
        bool answered = false;
        {
          std::lock_guard lock(record.mutex);
          answered = record.handBacks > 0;
          record.expiryCalled = !answered;
        }
        // Outside the lock: the expiry hands back at once, through the same handler.
        if (!answered) record.service->serviceExtensionTimeWillExpire();
        std::lock_guard lock(record.mutex);
        record.handedBackByTimeLimit = record.handBacks > 0;
      }
    });
  }
  for (std::thread& thread : expiryThreads) thread.join();

  // Every download ends by itself (the slowest by the idle timeout); then the end of the
  // process's transfers, as the host does at exit, which lets the last completion return.
  const auto downloadCount = static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(),
                    [](const auto& record) { return startsDownload(record->kind); }));
  {
    std::unique_lock lock(ended.mutex);
    EXPECT_TRUE(
        ended.changed.wait_for(lock, kSettleLimit, [&] { return ended.count >= downloadCount; }))
        << "every download ends within " << kSettleLimit.count() << " s";
    EXPECT_EQ(ended.count, downloadCount) << "one record per download";
  }
  platform::NSURLSessionShutdownAll();
  EXPECT_EQ(platform::NSURLSessionActiveTransferCount(), 0u);
  server->stop();

  std::map<Kind, int> perKind;
  int expired = 0;
  int expectedMovedFiles = 0;
  Clock::duration slowest{};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i) + ", kind " +
                 std::to_string(static_cast<int>(records[i]->kind)));
    Record& record = *records[i];
    std::lock_guard lock(record.mutex);
    ++perKind[record.kind];
    expired += record.expiryCalled ? 1 : 0;
    if (movesFile(record.kind)) ++expectedMovedFiles;
    slowest = std::max(slowest, record.firstHandBackAfter);

    EXPECT_TRUE(record.handedBackByTimeLimit) << "the first hand-back came by the time limit";
    EXPECT_FALSE(record.nullContent);
    // One hand-back from the completion or the fallback, one more for each expiry call.
    EXPECT_EQ(record.handBacks, 1 + (record.expiryCalled ? 1 : 0));
    if (!startsDownload(record.kind)) {
      EXPECT_FALSE(record.expiryCalled);
    }
    if (record.kind == Kind::kPicture && !record.expiryCalled) {
      EXPECT_TRUE(record.firstHadAttachment) << "the picture is shown";
    }
    if (record.kind != Kind::kPicture) {
      EXPECT_FALSE(record.firstHadAttachment);
    }
  }
  for (const auto& record : records) record->service.reset();
  records.clear();
  byTimeLimit.clear();

  // Only the moved files stay: one per picture and per 404 page, no partial download.
  std::size_t moved = 0;
  for (const auto& entry : fs::directory_iterator(downloads.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.starts_with("CFNetworkDownload_") && name.ends_with(".tmp.jpg")) << name;
    ++moved;
  }
  EXPECT_EQ(moved, static_cast<std::size_t>(expectedMovedFiles));
  EXPECT_LE(threadCount(), threadsBefore) << "no thread of the sessions or the server remains";
  EXPECT_LE(descriptorCount(), descriptorsBefore) << "no socket or file remains open";

  // Each request's trace ends in its kind's reason (or the picture's hand-off), one per
  // request, and one expiry reason per expiry call; the lines carry no request number, so
  // they are counted.
  std::map<std::string, int> reasons;
  for (const std::string& line : log.lines()) {
    EXPECT_TRUE(line.starts_with("[quorvex] ")) << line;
    if (line.find("Attachment URL string is") == std::string::npos &&
        line.find("Attachment type is") == std::string::npos &&
        line.find("Data fetched from server") == std::string::npos) {
      ++reasons[line];
    }
  }
  const std::string failed = "[quorvex] Error fetching attachment, displaying content unaltered: ";
  const int fallbacks = kRequests - perKind[Kind::kPicture] + expired;
  const std::map<std::string, int> expectedReasons = {
      {"[quorvex] Push with mutable content received.", kRequests},
      {"[quorvex] Displaying original content.", fallbacks},
      {"[quorvex] Service extension called, displaying original content.", expired},
      {"[quorvex] Attachment returned error.", perKind[Kind::kNotFound]},
      {failed + "Optional(\"The server did not answer in time.\")", perKind[Kind::kStall]},
      {failed + "Optional(\"The connection closed before the whole file arrived.\")",
       perKind[Kind::kCut]},
      {failed + "Optional(\"The server redirected too many times.\")",
       perKind[Kind::kRedirectLoop]},
      {failed + "Optional(\"The URL's scheme is not supported.\")", perKind[Kind::kOtherScheme]},
      {failed + "Optional(\"The connection to the server could not be made.\")",
       perKind[Kind::kRefused]},
      {"[quorvex] Push is not from quorvex.", perKind[Kind::kNoCampaign]},
      {"[quorvex] Cannot parse http://127.0.0.1/a picture with spaces.jpg to URL.",
       perKind[Kind::kBadURL]},
  };
  std::map<std::string, int> expectedNonZero;
  for (const auto& [line, count] : expectedReasons) {
    if (count > 0) expectedNonZero[line] = count;
  }
  EXPECT_EQ(reasons, expectedNonZero);

  // Figures, not assertions: speed belongs to the benchmarks.
  std::cout << kRequests << " requests (seed " << kSeed << "): " << expired
            << " reached their time limit; slowest first hand-back "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
            << " ms; per kind:";
  for (const auto& [kind, count] : perKind)
    std::cout << ' ' << static_cast<int>(kind) << '=' << count;
  std::cout << '\n';
}

}  // namespace
