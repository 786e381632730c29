// The service driver run in this process, with principal classes of the test's own that
// answer in the ways a real extension might: at once, twice, only on the expiry call, never.
// The end-to-end tests run the real program; these pin the host's side of each answer.

#include "platform/host/service/service_extension_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/process_context.h"
#include "platform/host/shared/command_line.h"
#include "platform/host/shared/host_error.h"
#include "platform/testing/directory_watch.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/loopback_server.h"
#include "platform/testing/scripted_clock.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/threads.h"
#include "platform/usernotifications/un_notification_service_extension.h"

namespace platform {
namespace {

// What the test extensions saw, for the test to check after the run. Written by the
// extensions on the host's threads, read by the test after run() returned.
struct Observed {
  std::mutex mutex;
  std::condition_variable noted;  // a call was noted
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
  std::filesystem::path downloadDirectory;
  bool allowsArbitraryLoads = false;
  bool transferThreadAtInit = false;

  void note(std::string call) {
    {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
      threads.push_back(std::this_thread::get_id());
    }
    noted.notify_all();
  }
  // Returns once `call` has been noted, or after ten seconds.
  bool waitFor(const std::string& call) {
    std::unique_lock lock(mutex);
    return noted.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    });
  }
};
Observed* observed = nullptr;

class TestExtension : public UNNotificationServiceExtension {
 public:
  std::shared_ptr<UNNotificationServiceExtension> init() override {
    observed->note("init");
    auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
    observed->downloadDirectory = configuration->downloadDirectory;
    observed->allowsArbitraryLoads = configuration->transportSecurity.allowsArbitraryLoads;
    observed->transferThreadAtInit = !testing::threadsNamed("NSURLSession").empty();
    return UNNotificationServiceExtension::init();
  }

 protected:
  static std::shared_ptr<UNMutableNotificationContent> copyWithTitle(
      const std::shared_ptr<UNNotificationRequest>& request, std::string title) {
    auto copy =
        std::dynamic_pointer_cast<UNMutableNotificationContent>(request->content()->mutableCopy());
    copy->setTitle(std::move(title));
    return copy;
  }
};

class AnswersAtOnce final : public TestExtension {
 public:
  void didReceiveNotificationRequest(std::shared_ptr<UNNotificationRequest> request,
                                     UNNotificationContentHandler handler) override {
    observed->note("didReceive");
    handler(copyWithTitle(request, "changed"));
  }
  void serviceExtensionTimeWillExpire() override { observed->note("expire"); }
};

class AnswersTwiceFromAnotherThread final : public TestExtension {
 public:
  void didReceiveNotificationRequest(std::shared_ptr<UNNotificationRequest> request,
                                     UNNotificationContentHandler handler) override {
    observed->note("didReceive");
    std::thread([request, handler] {
      auto first = copyWithTitle(request, "first");
      handler(first);
      first->setTitle("changed after the hand-back");
      handler(copyWithTitle(request, "second"));
    }).join();
  }
};

class AnswersOnlyOnExpiry final : public TestExtension {
 public:
  void didReceiveNotificationRequest(std::shared_ptr<UNNotificationRequest> request,
                                     UNNotificationContentHandler handler) override {
    observed->note("didReceive");
    request_ = std::move(request);
    handler_ = std::move(handler);
  }
  void serviceExtensionTimeWillExpire() override {
    observed->note("expire");
    handler_(copyWithTitle(request_, "expired"));
  }

 private:
  std::shared_ptr<UNNotificationRequest> request_;
  UNNotificationContentHandler handler_;
};

class NeverAnswers final : public TestExtension {
 public:
  void didReceiveNotificationRequest(std::shared_ptr<UNNotificationRequest>,
                                     UNNotificationContentHandler) override {
    observed->note("didReceive");
  }
  void serviceExtensionTimeWillExpire() override { observed->note("expire"); }
};

// Answers only from a download's completion, and only once the expiry call's grace has run
// out: by then the device has shown the notification as it came. The download goes to a
// port that refuses, so its completion comes at once and then waits out the grace; the
// transfer stays under way meanwhile, which keeps the host in its drain.
class AnswersAfterTheGrace final : public TestExtension {
 public:
  void didReceiveNotificationRequest(std::shared_ptr<UNNotificationRequest> request,
                                     UNNotificationContentHandler handler) override {
    observed->note("didReceive");
    auto session = NSURLSession::sessionWithConfiguration(
        NSURLSessionConfiguration::defaultSessionConfiguration());
    auto url = NSURL::URLWithString("http://127.0.0.1:" + std::to_string(testing::closedPort()) +
                                    "/late.jpg");
    session
        ->downloadTaskWithURL(
            url,
            [expiry = expiry_, request, handler](
                std::shared_ptr<NSURL>, std::shared_ptr<NSURLResponse>, std::shared_ptr<NSError>) {
              expiry->waitPastTheGrace();
              handler(copyWithTitle(request, "late"));
            })
        ->resume();
  }
  void serviceExtensionTimeWillExpire() override {
    observed->note("expire");
    expiry_->called();
  }

 private:
  struct Expiry {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<OperatingSystem::Clock::time_point> at;  // guarded by mutex

    void called() {
      {
        std::lock_guard lock(mutex);
        at = ProcessContext::current().os().now();
      }
      changed.notify_all();
    }
    // On the scripted clock: returns once the host's drain has moved the clock past the
    // grace, so the hand-back can come only after the grace has run out.
    void waitPastTheGrace() {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return at.has_value(); });
      const auto pastTheGrace = *at + kExpiryGrace + std::chrono::milliseconds(500);
      lock.unlock();
      ProcessContext::current().os().sleepUntil(pastTheGrace);
    }
  };
  const std::shared_ptr<Expiry> expiry_ = std::make_shared<Expiry>();
};

// Starts a download from the URL in stallURL, a server that sends the headers and the
// first bytes and then nothing, and never hands back.
std::string stallURL;
class DownloadsAndNeverAnswers final : public TestExtension {
 public:
  void didReceiveNotificationRequest(std::shared_ptr<UNNotificationRequest>,
                                     UNNotificationContentHandler) override {
    observed->note("didReceive");
    NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration())
        ->downloadTaskWithURL(NSURL::URLWithString(stallURL),
                              [](std::shared_ptr<NSURL>, std::shared_ptr<NSURLResponse>,
                                 std::shared_ptr<NSError>) {})
        ->resume();
  }
  void serviceExtensionTimeWillExpire() override { observed->note("expire"); }
};

class InitGivesNothing final : public TestExtension {
 public:
  std::shared_ptr<UNNotificationServiceExtension> init() override {
    observed->note("init");
    return nullptr;
  }
};

class NotAServiceExtension final : public NSObject {
 public:
  NotAServiceExtension() { observed->note("constructed"); }
};

constexpr NSExtensionClass kClasses[] = {
    {"AnswersAtOnce", &NSExtensionAlloc<AnswersAtOnce>},
    {"AnswersTwiceFromAnotherThread", &NSExtensionAlloc<AnswersTwiceFromAnotherThread>},
    {"AnswersOnlyOnExpiry", &NSExtensionAlloc<AnswersOnlyOnExpiry>},
    {"NeverAnswers", &NSExtensionAlloc<NeverAnswers>},
    {"AnswersAfterTheGrace", &NSExtensionAlloc<AnswersAfterTheGrace>},
    {"DownloadsAndNeverAnswers", &NSExtensionAlloc<DownloadsAndNeverAnswers>},
    {"InitGivesNothing", &NSExtensionAlloc<InitGivesNothing>},
    {"NotAServiceExtension", &NSExtensionAlloc<NotAServiceExtension>},
};

constexpr const char* kPayload =
    R"({"aps":{"alert":{"title":"original","body":"B"},"mutable-content":1}})";

class ServiceExtensionDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    observed = &observed_;
    // The host's time limit, grace and drain pass on a scripted clock, without waiting; the
    // tests whose extensions answer from another thread's timing go back to the real one.
    environment_.emplace(std::make_unique<testing::ScriptedClock>());
  }
  void TearDown() override { observed = nullptr; }
  void useTheRealClock() { environment_.reset(); }

  // Runs the driver on `payload` with `principalClass`, --time-limit `timeLimit` and
  // --drain `drain`.
  int run(std::optional<std::string> principalClass, const std::string& payload = kPayload,
          const std::string& timeLimit = "30", const std::string& drain = "0") {
    return runIn(dir_.path(), std::move(principalClass), payload, timeLimit, drain);
  }
  // As run(), with the payload, the result and the downloads in `base`.
  // An empty `downloads` leaves --tmp-dir out, so that the host makes its own folder.
  int runIn(const std::filesystem::path& base, std::optional<std::string> principalClass,
            const std::string& payload = kPayload, const std::string& timeLimit = "30",
            const std::string& drain = "0", std::optional<std::string> tmpDir = std::nullopt) {
    ServiceExtensionDriver driver;
    const std::string notification = (base / "p.json").string();
    {
      std::ofstream file(notification, std::ios::binary);
      file << payload;
    }
    const std::string result = (base / "result.json").string();
    const std::string downloads = tmpDir.value_or((base / "downloads").string());
    std::vector<const char*> argv = {"AttachmentServiceExtension",
                                     "--notification",
                                     notification.c_str(),
                                     "--result",
                                     result.c_str(),
                                     "--time-limit",
                                     timeLimit.c_str(),
                                     "--drain",
                                     drain.c_str()};
    if (!downloads.empty()) argv.insert(argv.end(), {"--tmp-dir", downloads.c_str()});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(parseExtensionCommandLine(driver, static_cast<int>(argv.size()), argv.data(),
                                        "AttachmentServiceExtension", out, err),
              std::nullopt)
        << err.str();
    NSExtensionBundle bundle;
    bundle.bundleDirectory = dir_.path();
    bundle.infoPlistPath = dir_.path() / "Info.plist";
    bundle.extensionPointIdentifier = kNotificationServiceExtensionPoint;
    bundle.principalClass = std::move(principalClass);
    bundle.transportSecurity.allowsArbitraryLoads = true;
    return driver.run(bundle, kClasses);
  }

  std::filesystem::path resultFile() const { return dir_.path() / "result.json"; }
  boost::json::object result() const {
    return boost::json::parse(testing::readFile(resultFile())).as_object();
  }
  static std::string title(const boost::json::value& content) {
    return std::string(content.at("title").as_string());
  }

  std::optional<ScopedProcessContext> environment_;
  testing::TempDir dir_;
  Observed observed_;
};

// First in the file: it downloads for real, and a run's end shuts the process's sessions
// down for good, so it needs a process in which no run has ended yet (ctest gives each
// test its own).
TEST_F(ServiceExtensionDriverTest, AHandBackAfterTheGraceIsRecordedButNotDisplayed) {
  // The longest drain: it ends only when the late download's completion has returned.
  ASSERT_EQ(run("AnswersAfterTheGrace", kPayload, "0", "86400"), kExitSuccess);
  EXPECT_EQ(observed_.calls, (std::vector<std::string>{"init", "didReceive", "expire"}));
  const boost::json::object document = result();
  EXPECT_EQ(document.at("expired"), true);
  // The device showed the notification as it came when the grace ran out, and keeps it.
  EXPECT_EQ(title(document.at("displayed")), "original");
  ASSERT_EQ(document.at("handBacks").as_array().size(), 1u);
  EXPECT_EQ(title(document.at("handBacks").at(0)), "late");
}

TEST_F(ServiceExtensionDriverTest, TheFirstHandBackIsDisplayedAndEveryOneRecorded) {
  const struct {
    const char* principalClass;
    const char* timeLimit;
    bool expired;
    std::vector<std::string> calls;
    std::string displayed;
    std::vector<std::string> handBacks;
  } kCases[] = {
      {"AnswersAtOnce", "30", false, {"init", "didReceive"}, "changed", {"changed"}},
      {"AnswersTwiceFromAnotherThread",
       "30",
       false,
       {"init", "didReceive"},
       "first",
       {"first", "second"}},
      {"AnswersOnlyOnExpiry", "0", true, {"init", "didReceive", "expire"}, "expired", {"expired"}},
      // Without any hand-back, even after the expiry call and its grace, the device shows
      // the notification as it came.
      {"NeverAnswers", "0", true, {"init", "didReceive", "expire"}, "original", {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.principalClass);
    observed_.calls.clear();
    observed_.threads.clear();
    ASSERT_EQ(run(test.principalClass, kPayload, test.timeLimit), kExitSuccess);
    EXPECT_EQ(observed_.calls, test.calls);
    // Every call into the extension is made on the host's main thread.
    for (const auto& thread : observed_.threads) EXPECT_EQ(thread, std::this_thread::get_id());

    const boost::json::object document = result();
    EXPECT_EQ(document.at("extensionRan"), true);
    EXPECT_EQ(document.at("expired"), test.expired);
    EXPECT_GT(document.at("peakMemoryBytes").to_number<double>(), 0.0);
    EXPECT_EQ(title(document.at("displayed")), test.displayed);
    std::vector<std::string> handBacks;
    for (const auto& content : document.at("handBacks").as_array()) {
      handBacks.push_back(title(content));
    }
    EXPECT_EQ(handBacks, test.handBacks);
  }
}

// Signals are sent to this process from a thread of the test's own which, like the host's
// threads, blocks them, so that they go to the host's watch.
void blockHostSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// One signal to send, once `after` has returned (it waits for the moment to send it).
struct TimedSignal {
  int signal;
  std::function<void()> after;
};

std::thread signalThisProcess(std::vector<TimedSignal> signals) {
  return std::thread([signals = std::move(signals)] {
    blockHostSignals();
    for (const TimedSignal& timed : signals) {
      timed.after();
      ::kill(::getpid(), timed.signal);
    }
  });
}

TEST_F(ServiceExtensionDriverTest, ASignalIsTheDevicesExpiryAndEndsTheRunWithItsStatus) {
  const struct {
    int signal;
    const char* name;
  } kCases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    observed_.calls.clear();
    // Once the request has been handed over.
    std::thread sender =
        signalThisProcess({{c.signal, [this] { EXPECT_TRUE(observed_.waitFor("didReceive")); }}});
    useTheRealClock();  // the signal comes from another thread, in real time
    const auto start = std::chrono::steady_clock::now();
    // A time limit far away: only the signal can bring the expiry call this soon.
    const int status = run("AnswersOnlyOnExpiry", kPayload, "60");
    sender.join();
    EXPECT_EQ(status, 128 + c.signal);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(observed_.calls, (std::vector<std::string>{"init", "didReceive", "expire"}));
    const boost::json::object document = result();
    EXPECT_EQ(document.at("interrupted"), c.name);
    EXPECT_EQ(document.at("expired"), true);
    EXPECT_EQ(title(document.at("displayed")), "expired");
  }
}

TEST_F(ServiceExtensionDriverTest, ASecondSignalEndsTheProcessAtOnceWithoutItsFiles) {
  // The run is made in a child process of its own (the second signal ends it), which runs
  // this test anew: the folder is named to it in the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  useTheRealClock();  // the second signal comes from another thread during the real grace
  const char* inherited = std::getenv("NE_SIGNAL_TEST_DIR");
  const std::filesystem::path base = inherited != nullptr ? inherited : dir_.path();
  ::setenv("NE_SIGNAL_TEST_DIR", base.c_str(), 1);
  std::filesystem::create_directories(base / "downloads");
  const auto downloadFiles = [downloads = base / "downloads"] { return testing::filesIn(downloads); };
  EXPECT_EXIT(
      {
        // The server's threads start before the host's watch: they must not take the
        // signals either, as no thread of the real program does.
        blockHostSignals();
        auto server = std::make_unique<httplib::Server>();
        server->Get("/stall", [](const httplib::Request&, httplib::Response& res) {
          res.set_chunked_content_provider("image/jpeg",
                                           [](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) return sink.write("\xFF\xD8\xFF", 3);
                                             std::this_thread::sleep_for(std::chrono::hours(1));
                                             return false;
                                           });
        });
        testing::LoopbackServer loopback(std::move(server));
        stallURL = loopback.url("/stall");
        // The first signal once the download is under way; the second once the first has
        // brought the expiry call, so during its grace, which this extension leaves to run
        // out. Both moments are waited for as they happen, not guessed at with a sleep.
        const auto downloadUnderWay = [&] {
          if (!testing::waitForDirectory(
                  base / "downloads", [&] { return !downloadFiles().empty(); },
                  std::chrono::seconds(10))) {
            std::fputs("the download never started\n", stderr);
          }
        };
        const auto expiryCalled = [] {
          if (!observed->waitFor("expire")) std::fputs("no expiry call\n", stderr);
        };
        signalThisProcess({{SIGTERM, downloadUnderWay}, {SIGINT, expiryCalled}}).detach();
        std::exit(runIn(base, "DownloadsAndNeverAnswers"));
      },
      ::testing::ExitedWithCode(128 + SIGINT), "a second signal, SIGINT: the process ends at once");
  EXPECT_EQ(downloadFiles(), std::vector<std::filesystem::path>{}) << "the partial download is left";
  EXPECT_FALSE(std::filesystem::exists(base / "result.json"));
}

TEST_F(ServiceExtensionDriverTest, TheSessionIsConfiguredBeforeTheExtensionIsMade) {
  ASSERT_EQ(run("AnswersAtOnce"), kExitSuccess);
  EXPECT_EQ(observed_.downloadDirectory, dir_.path() / "downloads");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "downloads"));
  EXPECT_TRUE(observed_.allowsArbitraryLoads);  // the bundle's policy
}

// curl's start is the first download's longest wait: the host has it under way before it
// makes the extension, but only for a payload that the device runs the extension for and
// that names something to fetch.
TEST_F(ServiceExtensionDriverTest, TheTransfersStartBeforeTheExtensionOnlyWhenItWillFetch) {
  // A thread that these runs started would still be there after them, or would have been
  // ended with the environment's transfers at the end of the one whose extension runs.
  for (const char* payload :
       {R"({"aps":{"alert":"plain","mutable-content":true},"u":"https://example.com/a.jpg"})",
        R"({"aps":{"mutable-content":1},"u":"https://example.com/a.jpg"})", kPayload}) {
    SCOPED_TRACE(payload);
    ASSERT_EQ(run("AnswersAtOnce", payload), kExitSuccess);
    EXPECT_FALSE(observed_.transferThreadAtInit);
    EXPECT_TRUE(testing::threadsNamed("NSURLSession").empty());
  }
  environment_.emplace(std::make_unique<testing::ScriptedClock>());
  ASSERT_EQ(run("AnswersAtOnce", R"({"aps":{"alert":"A","mutable-content":1},
                                     "ab":{"att":{"url":"http://127.0.0.1:1/a.jpg"}}})"),
            kExitSuccess);
  EXPECT_TRUE(observed_.transferThreadAtInit) << "no transfer thread when the extension was made";
  EXPECT_TRUE(testing::threadsNamed("NSURLSession").empty()) << "the run's end left it running";
}

TEST_F(ServiceExtensionDriverTest, WithoutMutableContentTheExtensionIsNotMade) {
  ASSERT_EQ(run("AnswersAtOnce", R"({"aps":{"alert":"plain","mutable-content":true}})"),
            kExitSuccess);
  EXPECT_TRUE(observed_.calls.empty());
  const boost::json::object document = result();
  EXPECT_EQ(document.at("extensionRan"), false);
  EXPECT_EQ(document.at("expired"), false);
  EXPECT_EQ(document.at("displayed").at("body"), "plain");
  EXPECT_TRUE(document.at("handBacks").as_array().empty());
}

TEST_F(ServiceExtensionDriverTest, AnInitThatGivesNothingShowsTheNotificationAsItCame) {
  ASSERT_EQ(run("InitGivesNothing"), kExitSuccess);
  EXPECT_EQ(observed_.calls, std::vector<std::string>{"init"});
  const boost::json::object document = result();
  EXPECT_EQ(document.at("extensionRan"), true);
  EXPECT_EQ(title(document.at("displayed")), "original");
  EXPECT_TRUE(document.at("handBacks").as_array().empty());
}

TEST_F(ServiceExtensionDriverTest, APrincipalClassTheHostCannotUseIsABrokenBundle) {
  const struct {
    std::optional<std::string> principalClass;
    std::vector<std::string> calls;
  } kCases[] = {
      {std::nullopt, {}},
      {"NoSuchClass", {}},
      {"answersatonce", {}},  // class names are case-sensitive
      {"NotAServiceExtension", {"constructed"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.principalClass.value_or("(none)"));
    observed_.calls.clear();
    EXPECT_EQ(run(test.principalClass), kExitConfiguration);
    EXPECT_EQ(observed_.calls, test.calls);
    EXPECT_FALSE(std::filesystem::exists(resultFile()));
  }
}

TEST_F(ServiceExtensionDriverTest, ABadPayloadStopsBeforeTheExtension) {
  const struct {
    const char* payload;
    int status;
  } kCases[] = {
      {"{", kExitDataError},
      {"[]", kExitDataError},
      {R"({"aps":"x"})", kExitDataError},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.payload);
    EXPECT_EQ(run("AnswersAtOnce", test.payload), test.status);
    EXPECT_TRUE(observed_.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(resultFile()));
  }
}

// The download folder is made, and the host's own one removed, through the operating
// system: a folder it cannot make is reported with its name and the reason, as a folder the
// disk refuses; one it cannot remove stays, and the run's outcome stands.
TEST_F(ServiceExtensionDriverTest, TheDownloadFolderIsMadeAndRemovedThroughTheOperatingSystem) {
  using Operation = testing::FailingOperatingSystem::Operation;
  const std::filesystem::path asked = dir_.path() / "asked" / "downloads";
  const std::filesystem::path own = dir_.path() / "own";
  const struct {
    const char* folder;
    std::string tmpDir;  // empty: the host's own folder under $TMPDIR
    std::size_t failFrom;  // the folder made or removed that fails, and all after it
    int status;
    std::string said;  // on standard error; empty: the run went as usual
  } kCases[] = {
      {"--tmp-dir, its parents missing", asked.string(), 1, kExitCannotCreate,
       asked.string() + ": cannot be made: Permission denied"},
      {"the host's own, under a $TMPDIR it cannot make", "", 1, kExitCannotCreate,
       own.string() + ": cannot be made: Permission denied"},
      {"the host's own, which it cannot remove at the end", "", 2, kExitSuccess, ""},
  };
  const char* inherited = std::getenv("TMPDIR");
  const std::string kept = inherited != nullptr ? inherited : "";
  ::setenv("TMPDIR", own.c_str(), 1);
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.folder);
    std::filesystem::remove_all(own);
    auto* failing = new testing::FailingOperatingSystem(EACCES, test.failFrom, Operation::kFolder);
    environment_.emplace(std::unique_ptr<OperatingSystem>(failing));
    ::testing::internal::CaptureStderr();
    const int status = runIn(dir_.path(), "AnswersAtOnce", kPayload, "30", "0", test.tmpDir);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, test.status);
    if (test.said.empty()) {
      EXPECT_EQ(result().at("extensionRan"), true);
      EXPECT_EQ(failing->folders(), 2u) << "made, then its removal asked for";
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own), {}), 1)
          << "the folder that could not be removed stays";
    } else {
      EXPECT_THAT(said, ::testing::HasSubstr(test.said));
      EXPECT_FALSE(std::filesystem::exists(test.tmpDir.empty() ? own : asked));
    }
  }
  if (inherited != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace platform
