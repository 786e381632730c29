// Tests of the real URL session (libcurl) against cpp-httplib servers on 127.0.0.1 in this
// process, with real files in a temporary directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"
#include "platform/foundation/process_context.h"
#include "platform/testing/child_process.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/loopback_server.h"
#include "platform/testing/scripted_clock.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/threads.h"

namespace platform {
namespace {

using platform::testing::closedPort;
using platform::testing::FailingOperatingSystem;
using platform::testing::filesIn;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using platform::testing::threadBlocks;
using platform::testing::threadsNamed;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Far beyond any transfer here; reaching it means the completion never came.
constexpr auto kGiveUp = std::chrono::seconds(60);

// The platform's descriptions, as the documentation of the session lists them.
const std::map<long, std::string>& expectedDescriptions() {
  // The codes are written as numbers, so a changed constant in the header fails the tests instead
  // of changing both sides together. Lookups use at(), which throws for a code that has no entry.
  static const std::map<long, std::string> descriptions = {
      {-1002, "The URL's scheme is not supported."},
      {-1003, "No server with this host name could be found."},
      {-1004, "The connection to the server could not be made."},
      {-1001, "The server did not answer in time."},
      {-1005, "The connection closed before the whole file arrived."},
      {-1007, "The server redirected too many times."},
      {-1103, "The file is larger than the download limit."},
      {-1202, "The server's certificate is not trusted."},
      {-1200, "A secure connection to the server could not be made."},
      {-1022, "App Transport Security blocks plain http to this host; use https."},
      {-3000, "The download could not be saved."},
  };
  return descriptions;
}

// Builds the same bytes for the same size on each call, because the start state is fixed. The
// server's answer and the test's comparison can therefore rely on one body.
std::string makeBody(std::size_t size) {
  // Every byte value, in no simple order, so a lost or reordered block shows.
  std::string body(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : body) {
    // Unsigned arithmetic wraps at 32 bits by definition. The first round gives 3554416254, whose
    // top byte is 211 (0xD3), so that is the first byte of a body.
    state = state * 1103515245u + 12345u;
    // Takes the top eight bits: in a generator of this kind the low bits repeat after a short
    // period, and the lowest one just alternates.
    c = static_cast<char>(state >> 24);
  }
  return body;
}

// Holds 307200 bytes, made on first use. Handlers on the server's threads and the test thread may
// both ask first; C++ makes the initialisation of a local static happen once even then.
const std::string& fileBody() {
  static const std::string body = makeBody(300 * 1024);
  return body;
}

// Served by /missing and compared with the downloaded file, which shows that the body of an error
// status is saved like any other.
const std::string kNotFoundPage = "<html><body><h1>404 Not Found</h1></body></html>";

// Released when the test ends, so that handlers which hold a connection open return.
class Gate {
 public:
  // Opening is final: the flag is not reset, so a handler that comes to wait() afterwards goes
  // straight through. Setting it under the lock keeps a waiter from missing the change between its
  // check and its sleep.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The time limit lets a stalled handler return even if the gate is never opened, so that it
    // cannot hold a server thread for ever.
    changed_.wait_for(lock, kGiveUp, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The shared loopback server (plain or TLS) with the routes the tests use and a count of
// the requests per path.
class RoutedServer {
 public:
  // `handlerThreads`: 0 for the library's pool. One serves the requests in turn: requests
  // handled at the same moment on two of the library's threads make ThreadSanitizer report
  // accesses inside the (uninstrumented) library itself.
  explicit RoutedServer(std::unique_ptr<httplib::Server> server, std::size_t handlerThreads = 0)
      : loopback_(configured(std::move(server), handlerThreads)) {}
  // Releases the stalling handlers before loopback_, the last member, stops the server.
  ~RoutedServer() { gate_.open(); }
  // The routes capture `this`, so a copy would leave them pointing at the original object's gate
  // and counters.
  RoutedServer(const RoutedServer&) = delete;
  RoutedServer& operator=(const RoutedServer&) = delete;

  int port() const { return loopback_.port(); }
  // A test can ask for another scheme or host on the same port, for instance "ftp" or
  // "blocked.localhost", and so build an address that the session has to refuse although a server
  // is listening there.
  std::string url(const std::string& path, const std::string& scheme = "http",
                  const std::string& host = "127.0.0.1") const {
    return loopback_.url(path, scheme, host);
  }
  // Looking up a path that was not requested adds it with a count of 0, which is why this method
  // is not const and needs the lock even for reading.
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Sums the requests over all paths. The failure table takes the difference of two such sums to
  // tell a load refused before it was sent from one that failed after reaching the server.
  int totalHits() {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [path, count] : hits_) total += count;
    return total;
  }

 private:
  // Called while loopback_ is made, before the server runs: the routes use gate_, mutex_
  // and hits_, which are made before it.
  std::unique_ptr<httplib::Server> configured(std::unique_ptr<httplib::Server> server,
                                              std::size_t handlerThreads) {
    // One request per connection: an idle kept-alive connection would hold stop() for the
    // server's whole keep-alive time.
    server->set_keep_alive_max_count(1);
    // With 0 the factory stays as the library set it, and the server uses its own pool.
    if (handlerThreads != 0) {
      // The library takes ownership of the pool that this factory returns.
      server->new_task_queue = [handlerThreads] { return new httplib::ThreadPool(handlerThreads); };
    }
    addRoutes(*server);
    return server;
  }

  void addRoutes(httplib::Server& s) {
    // Runs for each request before a route is chosen, so every hop of a redirect chain is counted
    // under its own path. Handlers may run on several threads, hence the lock.
    s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      ++hits_[request.path];
      // Unhandled passes the request on to the routes below; answering Handled here would end it
      // with no route run.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/file", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(fileBody(), "application/octet-stream");
    });
    s.Get("/photo", [](const httplib::Request&, httplib::Response& response) {
      // Mixed case on purpose: the header test expects to find this name in lower case.
      response.set_header("X-Campaign-Tag", "spring");
      // The capitals and the parameter let the tests tell the two views apart: MIMEType() is
      // expected to be "image/jpeg", while the header field keeps the value as sent.
      response.set_content(fileBody(), "image/JPEG; charset=binary");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content(kNotFoundPage, "text/html");
    });
    // /hops/N redirects N more times, relative Location first, then absolute.
    s.Get(R"(/hops/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      // For /hops/3 the answers are an absolute redirect to /hops/2, a relative one to /hops/1, an
      // absolute one to /hops/0 and then the body: three redirects, four requests. The pattern
      // admits digits alone, so stoi has a number to read.
      const int left = std::stoi(request.matches[1]);
      if (left == 0) {
        response.set_content(fileBody(), "application/octet-stream");
      } else if (left % 2 == 0) {
        response.set_redirect("/hops/" + std::to_string(left - 1), 302);
      } else {
        // url() reads loopback_, which does not exist yet when the routes are added. The call sits
        // inside the handler, and by the time a request arrives the server is complete.
        response.set_redirect(url("/hops/" + std::to_string(left - 1)), 301);
      }
    });
    // Redirects to itself, so nothing on the server's side ends the chain; the session's own limit
    // on redirects has to.
    s.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/loop", 307);
    });
    // The target carries its content in the URL itself and needs no server, so a client that
    // followed it would report a finished download.
    s.Get("/to-data", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("data:image/jpeg;base64,/9j/4AAQ");
    });
    s.Get("/to-no-authority", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("http:///127.0.0.1:" + std::to_string(port()) + "/file");
    });
    // If this were followed, the download would be filled from a local file, so the session has to
    // refuse the new scheme and not just the first URL's.
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("file:///etc/passwd", 302);
    });
    // Names this server's own port under another scheme. The refusal must therefore come from the
    // scheme, not from an address that nobody answers.
    s.Get("/to-ftp", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(url("/file", "ftp"), 302);
    });
    // The first request goes to an address that may use plain http, and the redirect leads to a
    // name that may not. This shows that the transport policy is asked again for each hop.
    s.Get("/to-blocked-host", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(url("/file", "http", "blocked.localhost"), 302);
    });
    // Sends nothing until the gate opens, so the client has no status line or header when its idle
    // interval runs out and its completion gets no response object.
    s.Get("/stall-before-headers", [this](const httplib::Request&, httplib::Response& response) {
      gate_.wait();
      response.set_content("late", "text/plain");
    });
    s.Get("/stall-mid-body", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "application/octet-stream",
                                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                                      // The first call delivers 100 of the 1000 declared bytes,
                                      // enough for the client to have headers and a file on disk.
                                      // The next call comes with offset 100 and blocks in the
                                      // gate.
                                      if (offset == 0) return sink.write(fileBody().data(), 100);
                                      gate_.wait();
                                      // Returning false ends the answer 900 bytes short of its
                                      // declared length. It is reached once the gate has opened,
                                      // usually when the test is over.
                                      return false;
                                    });
    });
    // The header promises 1000 bytes and the connection closes after 100, so the client can tell
    // from the count that the body is incomplete.
    s.Get("/cut-with-length", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "application/octet-stream",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0) return sink.write(fileBody().data(), 100);
                                      return false;  // closes the connection
                                    });
    });
    // No length is declared here. What tells the client that the body was cut is the missing final
    // chunk, which a complete chunked answer ends with.
    s.Get("/cut-chunked", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [](size_t offset, httplib::DataSink& sink) {
                                              if (offset == 0) {
                                                return sink.write(fileBody().data(), 100);
                                              }
                                              return false;
                                            });
    });
    // The library declares the length of 5000 for this content. With a limit of 4999 bytes it is
    // one byte too large, and the header alone already says so.
    s.Get("/large-with-length", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(fileBody().substr(0, 5000), "application/octet-stream");
    });
    s.Get("/large-chunked", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [](size_t offset, httplib::DataSink& sink) {
                                              // The blocks start at offsets 0, 500 and so on up to
                                              // 4500, ten in all. At 5000 the provider calls
                                              // done(), which sends the final chunk and so ends
                                              // the body properly. Without a declared length, a
                                              // limit of 4999 can be seen to be passed only while
                                              // the data arrives.
                                              if (offset >= 5000) {
                                                sink.done();
                                                return true;
                                              }
                                              return sink.write(fileBody().data() + offset, 500);
                                            });
    });
  }

  Gate gate_;
  std::mutex mutex_;
  std::map<std::string, int> hits_;  // guarded by mutex_
  // Has to stay the last member: it is destroyed first, and handlers that are still running at
  // that point use the gate, the mutex and the counters above.
  platform::testing::LoopbackServer loopback_;
};

// What one download's completion saw, and when the transfer let go of it.
struct Outcome {
  // A count rather than a flag, so that a second call of the same completion is noticed, and 0
  // tells a dropped transfer from a finished one.
  int calls = 0;
  bool ranOnCallingThread = false;
  std::shared_ptr<NSURL> location;
  std::filesystem::path path;
  std::string bytes;  // the file's content while the completion ran
  // The permission bits while the completion ran; stays 0 if there was no file or it could not be
  // examined.
  mode_t mode = 0;
  std::shared_ptr<NSURLResponse> response;
  std::shared_ptr<NSError> error;
  bool released = false;
};

// Shared by the test thread and the thread that runs the completion. `mutex` guards `outcome`, and
// `changed` is signalled when the completion is released, not when it is called.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  Outcome outcome;
};

// Held by the completion only: its destruction is the session letting go of the completion.
struct ReleaseSignal {
  explicit ReleaseSignal(std::shared_ptr<Recorder> r) : recorder(std::move(r)) {}
  // Copying is ruled out because the destruction of a copy would report a release while the
  // completion still exists. Sharing goes through a shared_ptr instead.
  ReleaseSignal(const ReleaseSignal&) = delete;
  ReleaseSignal& operator=(const ReleaseSignal&) = delete;
  std::shared_ptr<Recorder> recorder;
  ~ReleaseSignal() {
    // The lock ends with this body, before the member `recorder` is destroyed, so the mutex is
    // still alive when it is unlocked even if this was the last reference to it.
    std::lock_guard lock(recorder->mutex);
    recorder->outcome.released = true;
    recorder->changed.notify_all();
  }
};

using InCompletion = std::function<void(const std::filesystem::path& location)>;

// Builds a completion that notes all it is given. The closure and its copies share one
// ReleaseSignal, so `released` is set when the last copy is gone. `inCompletion`, if given, runs
// inside the completion with the file's path, and is skipped when there is no file.
NSURLSessionDownloadCompletionHandler recordingCompletion(std::shared_ptr<Recorder> recorder,
                                                          InCompletion inCompletion = {}) {
  // Noted when the completion is made, which is on the test thread, to show later that the session
  // did not call back on it.
  const std::thread::id caller = std::this_thread::get_id();
  auto signal = std::make_shared<ReleaseSignal>(recorder);
  return [recorder, signal, caller, inCompletion](std::shared_ptr<NSURL> location,
                                                  std::shared_ptr<NSURLResponse> response,
                                                  std::shared_ptr<NSError> error) {
    // Collected without the lock, because reading the file and running `inCompletion` can take a
    // while and need nothing from the recorder.
    Outcome seen;
    seen.ranOnCallingThread = std::this_thread::get_id() == caller;
    if (location != nullptr) {
      seen.path = location->path();
      // The content has to be read here: unless the completion moves the file, the session removes
      // it once the completion has returned.
      seen.bytes = readFile(seen.path);
      struct stat status {};
      // Masks off the file type bits that st_mode also holds; for a regular file with mode 0100600
      // this leaves 0600.
      if (::stat(seen.path.c_str(), &status) == 0) seen.mode = status.st_mode & 07777;
      if (inCompletion) inCompletion(seen.path);
    }
    // From here on the shared record is written. Anything `inCompletion` changed earlier on this
    // thread is visible to the test once it has taken the same mutex in awaitRelease().
    std::lock_guard lock(recorder->mutex);
    Outcome& outcome = recorder->outcome;
    ++outcome.calls;
    outcome.ranOnCallingThread = seen.ranOnCallingThread;
    outcome.location = std::move(location);
    outcome.path = seen.path;
    outcome.bytes = std::move(seen.bytes);
    outcome.mode = seen.mode;
    outcome.response = std::move(response);
    outcome.error = std::move(error);
  };
}

// Waits for the release rather than the call, so it also returns for a transfer that was dropped
// uncalled; the caller tells the two apart by `calls`. After a timeout the test is marked as
// failed and the record is returned as far as it got.
Outcome awaitRelease(Recorder& recorder) {
  std::unique_lock lock(recorder.mutex);
  const bool released =
      recorder.changed.wait_for(lock, kGiveUp, [&] { return recorder.outcome.released; });
  EXPECT_TRUE(released) << "the session never let go of the completion";
  // The copy is made while the lock is still held, so the caller can read it freely afterwards.
  return recorder.outcome;
}

// Starts from the defaults of the current process context and changes the folder alone. Each call
// hands out a separate object, so a test may alter its configuration without affecting the next
// one.
std::shared_ptr<NSURLSessionConfiguration> configurationIn(const std::filesystem::path& dir) {
  auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
  configuration->downloadDirectory = dir;
  return configuration;
}

// Starts one download, drops every reference to the session and task, and waits until the
// session has let go of the completion.
Outcome download(const std::string& url, std::shared_ptr<NSURLSessionConfiguration> configuration,
                 InCompletion inCompletion = {}) {
  // The reference kept here lets the record outlive the completion, which drops its own references
  // when the session releases it.
  auto recorder = std::make_shared<Recorder>();
  {
    auto session = NSURLSession::sessionWithConfiguration(std::move(configuration));
    auto task = session->downloadTaskWithURL(NSURL::URLWithString(url),
                                             recordingCompletion(recorder, inCompletion));
    task->resume();
  }
  // Reached after `session` and `task` have gone out of scope, so from here on nothing in the test
  // keeps the transfer alive.
  return awaitRelease(*recorder);
}

TEST(NSURLErrorTest, CarriesTheDomainCodeAndDescription) {
  const NSURLErrorCode kCodes[] = {
      NSURLErrorTimedOut,
      NSURLErrorUnsupportedURL,
      NSURLErrorCannotFindHost,
      NSURLErrorCannotConnectToHost,
      NSURLErrorNetworkConnectionLost,
      NSURLErrorHTTPTooManyRedirects,
      NSURLErrorAppTransportSecurityRequiresSecureConnection,
      NSURLErrorDataLengthExceedsMaximum,
      NSURLErrorSecureConnectionFailed,
      NSURLErrorServerCertificateUntrusted,
      NSURLErrorCannotCreateFile,
  };
  // Equal sizes together with the at() lookup below mean that the list and the table name the same
  // codes, provided no code is listed twice.
  ASSERT_EQ(std::size(kCodes), expectedDescriptions().size());
  for (const NSURLErrorCode code : kCodes) {
    SCOPED_TRACE(code);
    const auto error = NSURLError(code);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSURLErrorDomain);
    EXPECT_EQ(error->code(), code);
    EXPECT_EQ(error->localizedDescription(), expectedDescriptions().at(code));
  }
}

TEST(TransportSecurityPolicyTest, AllowsPlainHttpOnlyWhereThePolicySays) {
  using Domain = TransportSecurityPolicy::ExceptionDomain;
  // In an exception the first flag permits plain http to the domain and the second extends the
  // entry to its subdomains. Matching ignores case and a trailing dot, and needs a whole label:
  // "badexample.com" is not below "example.com". For "secure.example.com" its own entry wins over
  // the parent's and refuses, while "open.example.com" falls back to the parent's and is allowed.
  const struct {
    std::string host;
    bool arbitraryLoads;
    std::vector<Domain> exceptions;
    bool allowed;
  } kCases[] = {
      {"127.0.0.1", false, {}, true},
      {"10.1.2.3", false, {}, true},
      {"::1", false, {}, true},
      {"[::1]", false, {}, true},
      {"fe80::1%eth0", false, {}, true},
      {"localhost", false, {}, true},
      {"printer", false, {}, true},
      {"printer.local", false, {}, true},
      {"Printer.LOCAL.", false, {}, true},
      {"localhost.", false, {}, true},
      {"cdn.example.com", false, {}, false},
      {"example.com.", false, {}, false},
      {"local.example.com", false, {}, false},
      {"example.localx", false, {}, false},
      {"1.2.3.4.example.com", false, {}, false},
      {"", false, {}, false},
      {"cdn.example.com", true, {}, true},
      {"example.com", false, {{"example.com", true, false}}, true},
      {"EXAMPLE.com.", false, {{"example.com", true, false}}, true},
      {"cdn.example.com", false, {{"example.com", true, false}}, false},
      {"cdn.example.com", false, {{"example.com", true, true}}, true},
      {"a.b.example.com", false, {{"Example.COM.", true, true}}, true},
      {"badexample.com", false, {{"example.com", true, true}}, false},
      {"example.com", false, {{"example.com", false, true}}, false},
      {"cdn.example.org", false, {{"example.com", true, true}}, false},
      // An exception listed for a domain replaces the global setting for it.
      {"example.com", true, {{"example.com", false, false}}, false},
      {"other.com", true, {{"example.com", false, false}}, true},
      // The most specific listed domain decides.
      {"secure.example.com",
       false,
       {{"example.com", true, true}, {"secure.example.com", false, true}},
       false},
      {"open.example.com",
       false,
       {{"example.com", true, true}, {"secure.example.com", false, true}},
       true},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& test = kCases[i];
    // The index is part of the trace because several cases share a host and differ only in their
    // settings.
    SCOPED_TRACE(::testing::Message() << i << ": " << test.host);
    TransportSecurityPolicy policy;
    policy.allowsArbitraryLoads = test.arbitraryLoads;
    policy.exceptionDomains = test.exceptions;
    EXPECT_EQ(policy.allowsInsecureHTTPLoadsToHost(test.host), test.allowed);
  }
}

TEST(NSURLSessionConfigurationTest, DefaultsAreTheDevicesAndEachCallGetsItsOwnCopy) {
  const auto first = NSURLSessionConfiguration::defaultSessionConfiguration();
  EXPECT_EQ(first->timeoutIntervalForRequest, 60.0);
  // 64 shifted by 20 bits is 67108864 bytes, or 64 MiB.
  EXPECT_EQ(first->maximumDownloadBytes, 64ull << 20);
  EXPECT_TRUE(first->downloadDirectory.empty());
  EXPECT_FALSE(first->trustedCertificatesFile.has_value());
  EXPECT_FALSE(first->transportSecurity.allowsArbitraryLoads);
  EXPECT_TRUE(first->transportSecurity.exceptionDomains.empty());

  // Changes one copy, then asks for the defaults again: a shared object would now report a limit
  // of 1 byte.
  first->maximumDownloadBytes = 1;
  EXPECT_EQ(NSURLSessionConfiguration::defaultSessionConfiguration()->maximumDownloadBytes,
            64ull << 20);

  NSURLSessionConfiguration hostSettings;
  hostSettings.downloadDirectory = "/var/tmp/downloads";
  hostSettings.trustedCertificatesFile = "/etc/test-ca.pem";
  hostSettings.transportSecurity.exceptionDomains.push_back({"example.com", true, true});
  std::shared_ptr<NSURLSessionConfiguration> configured;
  {
    ScopedProcessContext environment;
    environment->setDefaultSessionConfiguration(hostSettings);
    // Fetched inside the scope and examined after it has ended, which shows that the object does
    // not depend on the context it came from.
    configured = NSURLSessionConfiguration::defaultSessionConfiguration();
  }
  // The outer context was not given any of these settings, so its defaults are back as soon as the
  // scope closes.
  EXPECT_EQ(NSURLSessionConfiguration::defaultSessionConfiguration()->downloadDirectory, "");
  EXPECT_EQ(configured->downloadDirectory, "/var/tmp/downloads");
  EXPECT_EQ(configured->trustedCertificatesFile, std::filesystem::path("/etc/test-ca.pem"));
  ASSERT_EQ(configured->transportSecurity.exceptionDomains.size(), 1u);
  EXPECT_EQ(configured->transportSecurity.exceptionDomains[0].domain, "example.com");
  EXPECT_TRUE(NSURLSessionConfiguration::defaultSessionConfiguration()->downloadDirectory.empty());
}

// Each test gets a new folder and a new server, so request counts start at zero. The server is
// declared second and is therefore torn down first, while the folder still exists.
class URLSessionTest : public ::testing::Test {
 protected:
  TempDir dir_;
  RoutedServer server_{std::make_unique<httplib::Server>()};
};

TEST_F(URLSessionTest, AFinishedDownloadHandsOverItsBodyInATmpFile) {
  // /hops/10 sits exactly on the limit: ten redirects are followed, and the failure table shows
  // that eleven are not. For redirected downloads `finalPath` is the address the body came from,
  // not the one asked for.
  const struct {
    std::string path;
    long status;
    std::string body;
    std::string mimeType;
    std::string finalPath;
  } kCases[] = {
      {"/file", 200, fileBody(), "application/octet-stream", "/file"},
      {"/photo", 200, fileBody(), "image/jpeg", "/photo"},
      {"/empty", 200, "", "text/plain", "/empty"},
      // An error status is still a finished download; the body is what the server sent.
      {"/missing", 404, kNotFoundPage, "text/html", "/missing"},
      {"/hops/3", 200, fileBody(), "application/octet-stream", "/hops/0"},
      {"/hops/10", 200, fileBody(), "application/octet-stream", "/hops/0"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.path);
    const Outcome outcome = download(server_.url(test.path), configurationIn(dir_.path()));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ranOnCallingThread);
    EXPECT_EQ(outcome.error, nullptr);
    // Fatal, because the checks that follow dereference the location; the same holds for the
    // response further down.
    ASSERT_NE(outcome.location, nullptr);
    EXPECT_TRUE(outcome.location->isFileURL());
    EXPECT_EQ(outcome.path.parent_path(), dir_.path());
    EXPECT_THAT(outcome.path.filename().string(), EndsWith(".tmp"));
    // Read and write for the owner alone: other users of a shared temporary folder cannot open a
    // download.
    EXPECT_EQ(outcome.mode, 0600u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 300 KiB.
    EXPECT_TRUE(outcome.bytes == test.body) << "the file differs from the body sent";

    const auto* response = dynamic_cast<const NSHTTPURLResponse*>(outcome.response.get());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->statusCode(), test.status);
    EXPECT_EQ(response->MIMEType(), test.mimeType);
    ASSERT_NE(response->URL(), nullptr);
    // The response names the URL that finally answered: for /hops/3 that is /hops/0 with this
    // server's address in full, even though one of the redirects was relative.
    EXPECT_EQ(response->URL()->absoluteString(), server_.url(test.finalPath));
    // The server compresses text bodies; the file holds them decoded, and the expected
    // length is the one the server declared.
    const auto& headers = response->allHeaderFields();
    const std::int64_t declared = headers.count("content-encoding") != 0
                                      ? std::stoll(headers.at("content-length"))
                                      : static_cast<std::int64_t>(test.body.size());
    EXPECT_EQ(response->expectedContentLength(), declared);
    // Not moved by the completion, so removed once it returned.
    EXPECT_TRUE(filesIn(dir_.path()).empty());
  }
  // Two cases end at this path, /hops/3 and /hops/10, and each must fetch the body once.
  EXPECT_EQ(server_.hits("/hops/0"), 2);
}

TEST_F(URLSessionTest, TheResponseCarriesLowerCaseHeaderNames) {
  const Outcome outcome = download(server_.url("/photo"), configurationIn(dir_.path()));
  const auto* response = dynamic_cast<const NSHTTPURLResponse*>(outcome.response.get());
  ASSERT_NE(response, nullptr);
  const auto& headers = response->allHeaderFields();
  // The map compares names exactly, so the spelling the server sent finds nothing; code that reads
  // a header has to ask for it in lower case.
  EXPECT_EQ(headers.count("X-Campaign-Tag"), 0u);
  ASSERT_EQ(headers.count("x-campaign-tag"), 1u);
  EXPECT_EQ(headers.at("x-campaign-tag"), "spring");
  ASSERT_EQ(headers.count("content-type"), 1u);
  EXPECT_EQ(headers.at("content-type"), "image/JPEG; charset=binary");
  EXPECT_EQ(headers.at("content-length"), std::to_string(fileBody().size()));
}

TEST_F(URLSessionTest, AFailedDownloadReportsItsErrorWithoutAFile) {
  const int closed = closedPort();
  // `hasResponse` is true where some server answer had arrived before the failure, such as the
  // redirect that led to a refused address. The two limit cases use 4999 bytes against a body of
  // 5000. Both redirect cases show 11 requests: the first one plus the ten redirects that are
  // followed, after which the next redirect is refused.
  const struct {
    std::string name;
    std::string url;
    long code;
    bool hasResponse;
    int serverRequests;  // how many requests reached the server: refusals come first
    std::function<void(NSURLSessionConfiguration&)> configure;
  } kCases[] = {
      {"other scheme", server_.url("/file", "ftp"), -1002, false, 0, {}},
      {"file URL", "file:///etc/passwd", -1002, false, 0, {}},
      {"relative URL", "/file", -1002, false, 0, {}},
      {"redirect to a file URL", server_.url("/to-file"), -1002, true, 1, {}},
      {"redirect to ftp", server_.url("/to-ftp"), -1002, true, 1, {}},
      {"redirect to a data URL", server_.url("/to-data"), -1002, true, 1, {}},
      {"redirect to a URL without an authority", server_.url("/to-no-authority"), -1002, true, 1,
       {}},
      // A web address without "//" and a host has no authority: whatever a lenient parser
      // makes of the rest, the device takes none of them.
      {"no authority, no slash", "http:127.0.0.1:" + std::to_string(server_.port()) + "/file",
       -1002, false, 0, {}},
      {"no authority, one slash", "http:/127.0.0.1:" + std::to_string(server_.port()) + "/file",
       -1002, false, 0, {}},
      {"empty authority, three slashes",
       "http:///127.0.0.1:" + std::to_string(server_.port()) + "/file", -1002, false, 0, {}},
      {"empty authority, https", "https:///127.0.0.1:" + std::to_string(server_.port()) + "/file",
       -1002, false, 0, {}},
      {"redirect loop", server_.url("/loop"), -1007, true, 11, {}},
      {"eleven redirects", server_.url("/hops/11"), -1007, true, 11, {}},
      {"plain http to a name",
       server_.url("/file", "http", "blocked.localhost"),
       -1022,
       false,
       0,
       {}},
      {"redirect to plain http of a name", server_.url("/to-blocked-host"), -1022, true, 1, {}},
      {"closed port", "http://127.0.0.1:" + std::to_string(closed) + "/file", -1004, false, 0, {}},
      {"unknown host", "https://nonexistent.invalid/file", -1003, false, 0, {}},
      {"stall before the headers", server_.url("/stall-before-headers"), -1001, false, 1,
       [](NSURLSessionConfiguration& c) { c.timeoutIntervalForRequest = 0.5; }},
      {"stall in the body", server_.url("/stall-mid-body"), -1001, true, 1,
       [](NSURLSessionConfiguration& c) { c.timeoutIntervalForRequest = 0.5; }},
      {"cut with a length", server_.url("/cut-with-length"), -1005, true, 1, {}},
      {"cut while chunked", server_.url("/cut-chunked"), -1005, true, 1, {}},
      {"declared length over the cap", server_.url("/large-with-length"), -1103, true, 1,
       [](NSURLSessionConfiguration& c) { c.maximumDownloadBytes = 4999; }},
      {"streamed body over the cap", server_.url("/large-chunked"), -1103, true, 1,
       [](NSURLSessionConfiguration& c) { c.maximumDownloadBytes = 4999; }},
      {"https to a plain http server", server_.url("/file", "https"), -1200, false, 0, {}},
      {"download directory missing", server_.url("/file"), -3000, true, 1,
       [this](NSURLSessionConfiguration& c) { c.downloadDirectory = dir_.path() / "absent"; }},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // The server is shared by all cases, so each one compares the growth of the total and not the
    // total itself.
    const int before = server_.totalHits();
    auto configuration = configurationIn(dir_.path());
    // An empty function means that the case runs with the defaults. The configuration is made anew
    // for each case, so a short timeout or a small limit does not carry over.
    if (test.configure) test.configure(*configuration);
    const Outcome outcome = download(test.url, configuration);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ranOnCallingThread);
    // A failure gives no location at all, even where part of the body had already been written to
    // disk.
    EXPECT_EQ(outcome.location, nullptr);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_EQ(outcome.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(outcome.error->code(), test.code);
    EXPECT_EQ(outcome.error->localizedDescription(), expectedDescriptions().at(test.code));
    EXPECT_EQ(outcome.response != nullptr, test.hasResponse);
    EXPECT_EQ(server_.totalHits() - before, test.serverRequests);
    // The folder is checked after the release of the completion, when the session is done with the
    // transfer. For the cut and stalled bodies, this shows that the partial file was removed.
    EXPECT_TRUE(filesIn(dir_.path()).empty()) << "a failed download left its file behind";
  }
}

TEST_F(URLSessionTest, TransportSecurityLetsPlainHttpOnlyWhereAllowed) {
  using Domain = TransportSecurityPolicy::ExceptionDomain;
  // The same rules as in the policy's own test, this time through a real transfer.
  // "cdn.campaign.localhost" is refused without an entry, and also with one for
  // "campaign.localhost" that leaves out subdomains; it is allowed once the entry includes them or
  // arbitrary loads are on.
  const struct {
    std::string host;
    std::vector<Domain> exceptions;
    bool arbitraryLoads;
    bool allowed;
  } kCases[] = {
      {"127.0.0.1", {}, false, true},
      {"localhost", {}, false, true},
      // *.localhost names reach 127.0.0.1 without any resolver configuration.
      {"cdn.campaign.localhost", {}, false, false},
      {"cdn.campaign.localhost", {{"campaign.localhost", true, true}}, false, true},
      {"campaign.localhost", {{"campaign.localhost", true, false}}, false, true},
      {"cdn.campaign.localhost", {{"campaign.localhost", true, false}}, false, false},
      {"cdn.campaign.localhost", {{"other.localhost", true, true}}, false, false},
      {"cdn.campaign.localhost", {}, true, true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(::testing::Message() << test.host << " with " << test.exceptions.size()
                                      << " exception(s), arbitrary loads " << test.arbitraryLoads);
    auto configuration = configurationIn(dir_.path());
    configuration->transportSecurity.exceptionDomains = test.exceptions;
    configuration->transportSecurity.allowsArbitraryLoads = test.arbitraryLoads;
    // The count is taken per case because earlier allowed cases have requested the same path.
    const int before = server_.hits("/file");
    const Outcome outcome = download(server_.url("/file", "http", test.host), configuration);
    if (test.allowed) {
      EXPECT_EQ(outcome.error, nullptr);
      EXPECT_TRUE(outcome.bytes == fileBody());
      EXPECT_EQ(server_.hits("/file"), before + 1);
    } else {
      ASSERT_NE(outcome.error, nullptr);
      EXPECT_EQ(outcome.error->code(), -1022);
      EXPECT_EQ(outcome.error->localizedDescription(), expectedDescriptions().at(-1022));
      // An error code alone would not show when the refusal came. The unchanged count shows that
      // it came before any request was sent.
      EXPECT_EQ(server_.hits("/file"), before) << "the blocked load reached the server";
    }
  }
}

TEST_F(URLSessionTest, TheCompletionDecidesWhetherTheFileStays) {
  const struct { bool move; } kCases[] = {{false}, {true}};
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.move ? "moved" : "left in place");
    // Set on the session's thread inside the completion. Reading it below is in order because
    // awaitRelease() has taken the recorder's mutex after the completion did.
    std::filesystem::path moved;
    const Outcome outcome = download(server_.url("/file"), configurationIn(dir_.path()),
                                     [&](const std::filesystem::path& location) {
                                       // The file is there, whole, for as long as the completion
                                       // runs.
                                       EXPECT_TRUE(std::filesystem::exists(location));
                                       if (!test.move) return;
                                       // Appending to the full path keeps the file in the same
                                       // folder, so the rename stays within one file system and
                                       // the listing below can find it.
                                       moved = location.string() + ".jpg";
                                       std::filesystem::rename(location, moved);
                                     });
    ASSERT_NE(outcome.location, nullptr);
    // Holds in both cases, for different reasons: the session removed the file it found unmoved,
    // or the completion had already renamed it.
    EXPECT_FALSE(std::filesystem::exists(outcome.path));
    if (test.move) {
      EXPECT_TRUE(readFile(moved) == fileBody());
      // The moved file is the one entry left, so the clean-up did not follow it to its new name.
      EXPECT_EQ(filesIn(dir_.path()), std::vector<std::filesystem::path>{moved});
      std::filesystem::remove(moved);
    } else {
      EXPECT_TRUE(filesIn(dir_.path()).empty());
    }
  }
}

// The file a completion left is removed only once the operating system says it is still the
// one the transfer wrote: a name it cannot look at keeps what is there, and the download
// is reported as it went.
TEST_F(URLSessionTest, AnUnmovedFileThatCannotBeLookedAtIsLeftAlone) {
  // Makes file checks fail with EACCES from the first one on. The context owns the object; the raw
  // pointer is for reading its counters and is good while `environment` lives.
  auto* failing = new FailingOperatingSystem(EACCES, 1, FailingOperatingSystem::Operation::kFileCheck);
  const ScopedProcessContext environment{std::unique_ptr<OperatingSystem>(failing)};
  const Outcome outcome = download(server_.url("/file"), configurationIn(dir_.path()));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.error, nullptr);
  ASSERT_NE(outcome.location, nullptr);
  // One look decides: after the refusal the session does not try again, and the file stays under
  // the name the completion was given.
  EXPECT_EQ(failing->fileChecks(), 1u);
  EXPECT_EQ(filesIn(dir_.path()), std::vector<std::filesystem::path>{outcome.path});
  EXPECT_TRUE(readFile(outcome.path) == fileBody());
  std::filesystem::remove(outcome.path);
}

TEST_F(URLSessionTest, ARunningTaskKeepsItselfAndItsSessionAlive) {
  auto recorder = std::make_shared<Recorder>();
  std::weak_ptr<NSURLSession> weakSession;
  std::weak_ptr<NSURLSessionDownloadTask> weakTask;
  // Written on the session's thread just before the inner completion locks the recorder, and read
  // after awaitRelease() has locked it, so a plain bool is enough.
  bool aliveDuringCompletion = false;
  {
    auto configuration = configurationIn(dir_.path());
    auto session = NSURLSession::sessionWithConfiguration(configuration);
    // The session took its own copy: this change comes too late to matter.
    configuration->maximumDownloadBytes = 1;
    // A local copy of the completion holds the release signal too. It has to go out of scope with
    // this block, or awaitRelease() would wait for its whole time limit.
    auto completion = recordingCompletion(recorder);
    auto task = session->downloadTaskWithURL(
        NSURL::URLWithString(server_.url("/file")),
        [&, completion](std::shared_ptr<NSURL> location, std::shared_ptr<NSURLResponse> response,
                        std::shared_ptr<NSError> error) {
          aliveDuringCompletion = !weakSession.expired() && !weakTask.expired();
          completion(std::move(location), std::move(response), std::move(error));
        });
    // Both weak pointers are filled before resume(), since the completion reads them on another
    // thread and may run at any time after it.
    weakSession = session;
    weakTask = task;
    task->resume();
    task->resume();  // a second resume does nothing
    // One transfer is counted although resume() was called twice.
    EXPECT_EQ(NSURLSessionActiveTransferCount(), 1u);
  }
  const Outcome outcome = awaitRelease(*recorder);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_TRUE(outcome.bytes == fileBody());
  EXPECT_TRUE(aliveDuringCompletion);
  // The session and the task were held by the running transfer alone, so they are gone once it has
  // let go of its completion.
  EXPECT_TRUE(weakSession.expired());
  EXPECT_TRUE(weakTask.expired());
  EXPECT_EQ(NSURLSessionActiveTransferCount(), 0u);
}

// Waits until `dir` holds a file (one there already counts), for up to kGiveUp; false if
// none came.
bool awaitFileIn(const std::filesystem::path& dir) {
  const int watch = ::inotify_init1(IN_CLOEXEC);
  // The watch is set before the folder is first listed. In the other order, a file created between
  // the two steps would raise no event and would be noticed only at a later look.
  if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) {
    ADD_FAILURE() << "cannot watch " << dir;
    if (watch >= 0) ::close(watch);
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + kGiveUp;
  bool found = !filesIn(dir).empty();
  while (!found && std::chrono::steady_clock::now() < end) {
    pollfd waiter{watch, POLLIN, 0};
    // Waits at most a second at a time, so the overall limit is looked at regularly and the folder
    // is listed again even if no event arrived.
    if (::poll(&waiter, 1, 1000) > 0) {
      // The events are read just to empty the queue, since poll() would otherwise return at once
      // each time. Their content does not matter because the folder itself is listed next.
      char events[4096];
      (void)!::read(watch, events, sizeof events);
    }
    found = !filesIn(dir).empty();
  }
  ::close(watch);
  return found;
}

TEST_F(URLSessionTest, EachEnvironmentHasItsOwnTransfersAndEndsThemWithItself) {
  // A folder of its own, so that the first file to appear in it can only belong to the stalled
  // download.
  const std::filesystem::path stalled = dir_.makeDirectory("stalled");
  auto recorder = std::make_shared<Recorder>();
  {
    const ScopedProcessContext environment;
    // The temporary session and task are gone after this statement; the environment's transfer is
    // what remains of them.
    NSURLSession::sessionWithConfiguration(configurationIn(stalled))
        ->downloadTaskWithURL(NSURL::URLWithString(server_.url("/stall-mid-body")),
                              recordingCompletion(recorder))
        ->resume();
    // Waiting for the file makes sure that the transfer is really in the middle of its body when
    // the scope ends, not still queued.
    ASSERT_TRUE(awaitFileIn(stalled)) << "the download never began";
    EXPECT_EQ(NSURLSessionActiveTransferCount(), 1u);
    {
      // A nested environment sees none of it.
      const ScopedProcessContext inner;
      EXPECT_EQ(NSURLSessionActiveTransferCount(), 0u);
    }
  }
  // The scope's end dropped the transfer: never completed, its file gone, its completion
  // released.
  const Outcome dropped = awaitRelease(*recorder);
  // Released with no call: a dropped transfer does not report an error either, so code that relies
  // on its completion being called will not hear from it.
  EXPECT_EQ(dropped.calls, 0);
  EXPECT_TRUE(filesIn(stalled).empty());

  {
    // After a shutdown, the environment's later transfers are dropped uncalled...
    const ScopedProcessContext environment;
    NSURLSessionShutdownAll();
    // download() returns here because it waits for the release, which comes even though the
    // completion is not run.
    EXPECT_EQ(download(server_.url("/file"), configurationIn(dir_.path())).calls, 0);
  }
  {
    // ...and the next environment's run.
    const ScopedProcessContext environment;
    const Outcome outcome = download(server_.url("/file"), configurationIn(dir_.path()));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_TRUE(outcome.bytes == fileBody());
  }
  // The one entry left is the folder made at the start, so the finished and the dropped download
  // both cleaned up after themselves.
  EXPECT_TRUE(filesIn(dir_.path()) == std::vector<std::filesystem::path>{stalled});
}

// A download's idle interval is kept on the operating system's clock: with a scripted
// one, a stalled download ends when the clock is moved past its interval (the device's 60
// seconds), not after a minute of real waiting, and not before.
TEST_F(URLSessionTest, AScriptedClockEndsAStalledDownloadWhenItsIdleIntervalRunsOut) {
  const std::filesystem::path stalled = dir_.makeDirectory("stalled");
  // The context owns the clock and installs it for the transfers started below; the pointer stays
  // here to move the time.
  auto* clock = new testing::ScriptedClock();
  const ScopedProcessContext context{std::unique_ptr<OperatingSystem>(clock)};
  auto recorder = std::make_shared<Recorder>();
  NSURLSession::sessionWithConfiguration(configurationIn(stalled))
      ->downloadTaskWithURL(NSURL::URLWithString(server_.url("/stall-mid-body")),
                            recordingCompletion(recorder))
      ->resume();
  ASSERT_TRUE(awaitFileIn(stalled)) << "the download never began";
  // Waits in real time, independent of the scripted clock. The recorder signals on release, so a
  // call is noticed at that moment or, failing that, when the time is up and the condition is
  // checked once more.
  const auto completed = [&](std::chrono::milliseconds within) {
    std::unique_lock lock(recorder->mutex);
    return recorder->changed.wait_for(lock, within, [&] { return recorder->outcome.calls > 0; });
  };

  // Just short of the interval: the transfer thread looks at the clock about once a second,
  // so a look after the move finds the download still within it.
  clock->advance(std::chrono::seconds(59));
  // One and a half real seconds leave room for at least one of the thread's looks at the clock,
  // which now shows 59 of the 60 seconds.
  EXPECT_FALSE(completed(std::chrono::milliseconds(1500))) << "ended before its interval";

  // A whole interval on: past it even if the last of the first bytes came after the move.
  clock->advance(std::chrono::seconds(61));
  // The clock has moved 59 + 61 = 120 seconds in all. The real limit of 20 seconds just has to
  // cover the thread's next look and is far below the interval being tested.
  ASSERT_TRUE(completed(std::chrono::seconds(20))) << "the scripted interval did not end it";
  const Outcome outcome = awaitRelease(*recorder);
  ASSERT_NE(outcome.error, nullptr);
  EXPECT_EQ(outcome.error->code(), -1001);
  EXPECT_EQ(outcome.location, nullptr);
  // The 100 bytes that had arrived are discarded with the transfer.
  EXPECT_TRUE(filesIn(stalled).empty()) << "the stalled download left its file behind";
}

// The host warms the sessions up before the extension's first download: the thread and
// curl start once, the download then uses them, and the process's ending signals stay
// with whoever watches them, however early the thread starts.
TEST_F(URLSessionTest, AWarmUpStartsTheTransferThreadOnceForTheDownloadsToCome) {
  // Session threads of the enclosing context, if it has any, also carry this name, so later checks
  // compare with this list instead of expecting none.
  const std::vector<pid_t> before = threadsNamed("NSURLSession");
  {
    const ScopedProcessContext environment;
    // The mask before the warm-up. A new thread inherits the mask of its creator, so an
    // implementation may change the caller's for a moment and then has to restore it.
    const bool callerBlocks = threadBlocks(::gettid(), SIGTERM);
    NSURLSessionWarmUp();
    NSURLSessionWarmUp();
    std::vector<pid_t> started;
    // Keeps the threads that are not in the earlier list, which leaves those started by the two
    // warm-ups.
    for (pid_t thread : threadsNamed("NSURLSession")) {
      if (std::find(before.begin(), before.end(), thread) == before.end()) {
        started.push_back(thread);
      }
    }
    ASSERT_EQ(started.size(), 1u);
    // A signal sent to the process goes to some thread that does not block it. With all three
    // blocked here, it cannot interrupt the transfer thread and is left to the thread that waits
    // for it.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      EXPECT_TRUE(threadBlocks(started[0], signal)) << "the transfer thread takes " << signal;
    }
    EXPECT_EQ(threadBlocks(::gettid(), SIGTERM), callerBlocks) << "the caller's mask changed";
    // A warm-up is not a transfer, so code that waits for the count to reach zero is not held up
    // by it.
    EXPECT_EQ(NSURLSessionActiveTransferCount(), 0u);

    const Outcome outcome = download(server_.url("/file"), configurationIn(dir_.path()));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_TRUE(outcome.bytes == fileBody());
    // One more than before, even after a real download: the warmed-up thread was used for it.
    EXPECT_EQ(threadsNamed("NSURLSession").size(), before.size() + 1) << "a second thread";

    NSURLSessionShutdownAll();
    // The thread is already off the list when the shutdown returns; there is no waiting loop here.
    EXPECT_EQ(threadsNamed("NSURLSession"), before);
    NSURLSessionWarmUp();  // after the shutdown: nothing starts again
    EXPECT_EQ(threadsNamed("NSURLSession"), before);
  }
  {
    // A warm-up that no download follows ends with its environment.
    const ScopedProcessContext environment;
    // The closing brace is the point of this block: leaving the scope has to end a thread that has
    // had no work.
    NSURLSessionWarmUp();
  }
  EXPECT_EQ(threadsNamed("NSURLSession"), before);
}

// What a second signal does before the process ends at once.
TEST_F(URLSessionTest, DiscardingTheFilesRemovesThemAtOnceAndNoLaterTransferMakesOne) {
  const std::filesystem::path stalled = dir_.makeDirectory("stalled");
  const ScopedProcessContext environment;
  auto recorder = std::make_shared<Recorder>();
  NSURLSession::sessionWithConfiguration(configurationIn(stalled))
      ->downloadTaskWithURL(NSURL::URLWithString(server_.url("/stall-mid-body")),
                            recordingCompletion(recorder))
      ->resume();
  ASSERT_TRUE(awaitFileIn(stalled)) << "the download never began";
  // Called while the server still holds the connection open, so the file is removed from under a
  // transfer that has not ended.
  NSURLSessionDiscardFilesNow();
  // Checked without waiting, since the caller means to end the process straight after the call.
  EXPECT_TRUE(filesIn(stalled).empty());

  // Unlike after a shutdown, a later download still completes. It is called once with the code
  // -3000, because no file may be made for it.
  const Outcome later = download(server_.url("/file"), configurationIn(dir_.path()));
  EXPECT_EQ(later.calls, 1);
  ASSERT_NE(later.error, nullptr);
  EXPECT_EQ(later.error->code(), NSURLErrorCannotCreateFile);
  EXPECT_TRUE(filesIn(dir_.path()) == std::vector<std::filesystem::path>{stalled});
}

TEST_F(URLSessionTest, ADownloadThatCannotBeWrittenFailsAndLeavesNoFile) {
  // `failFrom` counts writes from 1: with 2 the first write succeeds and the second fails, so a
  // partly written file exists and has to be removed.
  const struct {
    const char* label;
    int errorNumber;
    std::size_t failFrom;
  } kCases[] = {
      {"a full disk at the first write", ENOSPC, 1},
      {"a disk that goes bad after the first write", EIO, 2},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    // A new object per case, so that its count of writes starts at zero. The context declared next
    // takes ownership of it.
    auto* failing = new FailingOperatingSystem(test.errorNumber, test.failFrom,
                                               FailingOperatingSystem::Operation::kWrite);
    const ScopedProcessContext environment{std::unique_ptr<OperatingSystem>(failing)};
    // Larger than one receive buffer, so that the body takes more than one write.
    const Outcome outcome = download(server_.url("/file"), configurationIn(dir_.path()));
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_EQ(outcome.error->code(), NSURLErrorCannotCreateFile);
    EXPECT_EQ(outcome.error->localizedDescription(), expectedDescriptions().at(-3000));
    EXPECT_EQ(outcome.location, nullptr);
    // Writing stops at the first refusal: with `failFrom` 2 there are exactly two attempts, one
    // good and one failed, and no third.
    EXPECT_EQ(failing->writes(), test.failFrom);
    EXPECT_TRUE(filesIn(dir_.path()).empty());
  }
}

TEST(URLSessionConcurrencyTest, ManyTransfersRunAtOnceAndEachCompletesOnce) {
  TempDir dir;
  // The transfers are all under way at once on the session's side; the server answers
  // them one after another.
  RoutedServer server(std::make_unique<httplib::Server>(), /*handlerThreads=*/1);
  std::vector<std::shared_ptr<Recorder>> recorders;
  // The order matters to the check at the end: the first three paths finish without an error, a
  // 404 included, and the last two fail.
  const std::string kPaths[] = {"/file", "/missing", "/hops/4", "/cut-chunked", "/loop"};
  // Four rounds over five paths start 20 downloads, each in a session of its own and all writing
  // to the same folder, so their temporary names must not clash.
  for (int round = 0; round < 4; ++round) {
    for (const std::string& path : kPaths) {
      auto recorder = std::make_shared<Recorder>();
      auto session = NSURLSession::sessionWithConfiguration(configurationIn(dir.path()));
      session
          ->downloadTaskWithURL(NSURL::URLWithString(server.url(path)),
                                recordingCompletion(recorder))
          ->resume();
      recorders.push_back(recorder);
    }
  }
  // Waits in starting order. A later download may finish first; its outcome then stays in its own
  // recorder until its turn.
  for (std::size_t i = 0; i < recorders.size(); ++i) {
    SCOPED_TRACE(kPaths[i % std::size(kPaths)]);
    const Outcome outcome = awaitRelease(*recorders[i]);
    EXPECT_EQ(outcome.calls, 1);
    // The index leads back to the path: download 8 has 8 % 5 = 3, which is "/cut-chunked", so an
    // error is expected.
    EXPECT_EQ(outcome.error == nullptr, i % std::size(kPaths) < 3);
  }
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// HTTPS against a certificate made for this test run.
class SecureURLSessionTest : public ::testing::Test {
 protected:
  // Has openssl write a self-signed certificate and its unencrypted key as NAME.pem and NAME.key.
  // The address goes into subjectAltName, which is what a client compares with the host. Returns
  // nothing because ASSERT_EQ needs a void function.
  static void makeCertificate(const std::filesystem::path& dir, const std::string& name,
                              const std::string& subjectAltName) {
    const ProcessRun run = runProgram(
        "openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + subjectAltName,
         "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string()},
        dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  // Keys and downloads are kept apart so that an empty downloads folder can be expected after each
  // case.
  TempDir keys_;
  TempDir downloads_;
};

TEST_F(SecureURLSessionTest, CertificatesAndHostNamesAreVerified) {
  // A failed ASSERT inside the helper ends the helper alone. This wrapper passes the failure on,
  // so that the test does not continue without a certificate.
  ASSERT_NO_FATAL_FAILURE(makeCertificate(keys_.path(), "server", "IP:127.0.0.1"));
  // Made for the same address but with its own key, so trusting it fails on the certificate itself
  // and not on the host name.
  ASSERT_NO_FATAL_FAILURE(makeCertificate(keys_.path(), "stranger", "IP:127.0.0.1"));
  const std::string cert = (keys_.path() / "server.pem").string();
  const std::string key = (keys_.path() / "server.key").string();
  RoutedServer server(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));

  // An empty `trusted` leaves the check to the system's certificates, which do not include this
  // one. An empty `code` stands for success. The "localhost" case trusts the right certificate and
  // still fails, because that names just the IP address.
  const struct {
    std::string name;
    std::string host;
    std::optional<std::filesystem::path> trusted;
    std::optional<long> code;
  } kCases[] = {
      {"trusted", "127.0.0.1", keys_.path() / "server.pem", std::nullopt},
      {"system store only", "127.0.0.1", std::nullopt, -1202},
      {"another certificate trusted", "127.0.0.1", keys_.path() / "stranger.pem", -1202},
      {"name not in the certificate", "localhost", keys_.path() / "server.pem", -1202},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    auto configuration = configurationIn(downloads_.path());
    configuration->trustedCertificatesFile = test.trusted;
    const Outcome outcome = download(server.url("/file", "https", test.host), configuration);
    EXPECT_EQ(outcome.calls, 1);
    if (!test.code) {
      EXPECT_EQ(outcome.error, nullptr);
      EXPECT_TRUE(outcome.bytes == fileBody());
    } else {
      ASSERT_NE(outcome.error, nullptr);
      EXPECT_EQ(outcome.error->code(), *test.code);
      EXPECT_EQ(outcome.error->localizedDescription(), expectedDescriptions().at(*test.code));
      EXPECT_EQ(outcome.location, nullptr);
    }
    // Holds for the successful case as well, since the completion did not move its file.
    EXPECT_TRUE(filesIn(downloads_.path()).empty());
  }
}

// The end of the process, in a helper program of its own: ending a process is not
// something a test may do to itself.
TEST_F(URLSessionTest, EndingTheProcessDropsTransfersUnderWay) {
  // Each mode is matched with the line the helper prints when all has gone well; for "shutdown"
  // that is printed after its own checks have passed.
  const struct {
    std::string mode;
    std::string said;
  } kCases[] = {
      {"shutdown", "shut down cleanly"},
      {"exit", "leaving main"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.mode);
    // A new folder for each mode, so a file left by the first run cannot be mistaken for one of
    // the second.
    TempDir work;
    const std::filesystem::path downloads = work.makeDirectory("downloads");
    // The helper waits for the first bytes on disk before it ends, so /stall-mid-body, which sends
    // 100 bytes and then holds, guarantees a transfer that is under way.
    const ProcessRun run =
        runProgram(URL_SESSION_EXIT_HELPER,
                   {test.mode, server_.url("/stall-mid-body"), downloads.string()}, work.path());
    // Both streams: a completion must not run, whichever stream would tell of it.
    const std::string said = run.out + run.err;
    // The helper also checks for left-over files and threads while the process is ending and exits
    // with another status if it finds some, so 0 covers that stage too.
    EXPECT_EQ(run.status, 0) << said;
    EXPECT_THAT(said, HasSubstr(test.said));
    EXPECT_THAT(said, Not(HasSubstr("completion")));
    EXPECT_TRUE(filesIn(downloads).empty());
  }
}

// A run that warmed the sessions up may end at once (a result file it cannot write): the
// process's end must not take OpenSSL away while curl still starts on the transfer thread.
// The moment is a race, so the end comes at many moments of curl's start.
TEST_F(URLSessionTest, TheProcessMayEndWhileCurlStillStarts) {
  for (int round = 0; round < 60; ++round) {
    // Runs through 300, 400 and so on up to 1500 microseconds and starts over: round 5 waits 800,
    // round 13 waits 300 again. The 60 rounds make four full passes and eight more, so each moment
    // is tried at least four times.
    const std::string microseconds = std::to_string(300 + (round % 13) * 100);
    const ProcessRun run = runProgram(URL_SESSION_EXIT_HELPER,
                                      {"warm-up", microseconds, dir_.path().string()}, dir_.path());
    // A crash on the way out shows as a status other than 0. The check is fatal, so the delay that
    // provoked it is the last one reported.
    ASSERT_EQ(run.status, 0) << "ended " << microseconds << " us after the warm-up: " << run.out
                             << run.err;
  }
}

// The end of the process, by a shutdown or by leaving main, while a TLS transfer is under
// way: its connection is dropped, no completion runs and no file stays.
TEST_F(SecureURLSessionTest, EndingTheProcessDropsATLSTransferUnderWay) {
  ASSERT_NO_FATAL_FAILURE(makeCertificate(keys_.path(), "server", "IP:127.0.0.1"));
  const std::string cert = (keys_.path() / "server.pem").string();
  const std::string key = (keys_.path() / "server.key").string();
  RoutedServer server(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
  for (const std::string mode : {"shutdown", "exit"}) {
    SCOPED_TRACE(mode);
    // Named after the mode, so the two runs have separate folders inside the same temporary one.
    const std::filesystem::path downloads = downloads_.makeDirectory(mode);
    // The server's own certificate is passed as the file to trust. Without it the helper's
    // download would fail verification, and no transfer would be under way when the process ends.
    const ProcessRun run = runProgram(
        URL_SESSION_EXIT_HELPER,
        {mode, server.url("/stall-mid-body", "https"), downloads.string(), cert}, keys_.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Both streams are searched for the word the helper's completion would print, because a run
    // with status 0 does not by itself show that the completion stayed uncalled.
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("completion")));
    EXPECT_TRUE(filesIn(downloads).empty());
  }
}

}  // namespace
}  // namespace platform
