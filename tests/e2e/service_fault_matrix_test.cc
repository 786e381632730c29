// The fault matrix of the service program: the built AttachmentServiceExtension, run as a
// process, against a loopback server in this test process that fails in one way per row.
// For each fault the test checks what the user would see: the trace on standard output byte
// for byte (with its reason line), what the device displays (--result), and that no
// temporary file of the download is left behind, except a file the completion moved.
//
// The servers: cpp-httplib (plain and TLS) for every fault an HTTP server can be told to
// make, and a raw socket for the two it cannot: a body cut short of its Content-Length and
// a connection reset in the middle of the body.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/directory_watch.h"
#include "platform/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/campaign_payload.h"
#include "tests/e2e/picture_server.h"
#include "tests/e2e/program_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using e2e::kExamples;
using e2e::kServiceProgram;
using e2e::originalContent;
using e2e::payloadJSON;
using e2e::PictureServer;
using platform::testing::closedPort;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using platform::testing::waitForDirectory;

constexpr std::uint64_t kDownloadCap = 64ull << 20;  // the session's default size cap

// A loopback socket server for faults below HTTP and for answers that are not HTTP at all:
// it reads one request head per connection and sends `answer`, then closes the connection,
// with a reset (RST) instead of an orderly close when `reset` is set. The `dripBytes` bytes
// from `dripFrom` on go out two every half second, the rest at once. Over TLS (a certificate and key
// given), the connection is closed under the TLS stream without its close-notify.
class RawFaultServer {
 public:
  struct Answer {
    std::string bytes;
    bool reset = false;
    std::size_t dripFrom = 0;
    std::size_t dripBytes = 0;
  };

  explicit RawFaultServer(Answer answer, const fs::path& certificate = {},
                          const fs::path& key = {})
      : answer_(std::move(answer)) {
    if (!certificate.empty()) {
      tls_ = SSL_CTX_new(TLS_server_method());
      EXPECT_EQ(SSL_CTX_use_certificate_chain_file(tls_, certificate.c_str()), 1);
      EXPECT_EQ(SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM), 1);
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawFaultServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    if (tls_ != nullptr) SSL_CTX_free(tls_);
  }
  RawFaultServer(const RawFaultServer&) = delete;
  RawFaultServer& operator=(const RawFaultServer&) = delete;

  int port() const { return port_; }

 private:
  // True once `fd` is readable; false when the server stops first.
  bool waitReadable(int fd) const {
    pollfd waiter{fd, POLLIN, 0};
    while (!stopping_) {
      if (::poll(&waiter, 1, 50) > 0) return true;
    }
    return false;
  }

  void serve() {
    while (waitReadable(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      SSL* ssl = nullptr;
      if (tls_ != nullptr) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(fd);
          continue;
        }
      }
      const auto receive = [&](char* buffer, int size) {
        return ssl != nullptr ? SSL_read(ssl, buffer, size)
                              : static_cast<int>(::recv(fd, buffer, static_cast<size_t>(size), 0));
      };
      const auto send = [&](const char* data, std::size_t size) {
        if (ssl != nullptr) return SSL_write(ssl, data, static_cast<int>(size)) > 0;
        return ::send(fd, data, size, MSG_NOSIGNAL) >= 0;
      };
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && (ssl != nullptr || waitReadable(fd))) {
        const int got = receive(buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const std::string& bytes = answer_.bytes;
      const std::size_t dripEnd = std::min(bytes.size(), answer_.dripFrom + answer_.dripBytes);
      bool sent = send(bytes.data(), std::min(bytes.size(), answer_.dripFrom));
      for (std::size_t at = answer_.dripFrom; sent && at < dripEnd && !stopping_; at += 2) {
        // Real time: the pace against the program's idle timeout is what the row checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sent = send(bytes.data() + at, std::min<std::size_t>(2, dripEnd - at));
      }
      if (sent && dripEnd < bytes.size()) send(bytes.data() + dripEnd, bytes.size() - dripEnd);
      if (answer_.reset) {
        // A zero linger time makes close() send RST and drop what is unsent.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      } else {
        ::shutdown(fd, SHUT_WR);
      }
      // No SSL_shutdown: the TLS stream ends without its close-notify.
      if (ssl != nullptr) SSL_free(ssl);
      ::close(fd);
    }
  }

  const Answer answer_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A UDP socket on a loopback address's DNS port that takes every query and answers none:
// a name server that has gone silent.
class SilentNameServer {
 public:
  SilentNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(kAddress);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      failure_ = std::strerror(errno);
    }
  }
  ~SilentNameServer() { ::close(fd_); }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  // Empty when the socket is bound; else why not (binding port 53 needs root).
  const std::string& failure() const { return failure_; }
  static std::string address() { return "127.83.77.53"; }

 private:
  static constexpr std::uint32_t kAddress = (127u << 24) | (83u << 16) | (77u << 8) | 53u;
  int fd_ = -1;
  std::string failure_;
};

// Where the row's attachment URL points.
enum class Target {
  kHTTPServer,     // the cpp-httplib server, plain http
  kTLSServer,      // the cpp-httplib server over TLS, with a certificate made for the test
  kTruncated,      // the raw server: a body short of its Content-Length, then an orderly close
  kReset,          // the raw server: half a body, then a reset
  kRawAnswer,      // the raw server: the row's answer bytes, then an orderly close
  kTLSCut,         // the raw server over TLS: a body without a length, cut without close-notify
  kDrippingHeader, // the raw server: the picture, one header line of it dripping at 4 bytes/s
  kSilentDNS,      // a named https host, the program in a mount namespace of its own whose
                   // resolv.conf names a name server that never answers
  kClosedPort,     // 127.0.0.1 on a port where nothing listens
  kUnresolvable,   // a host name that cannot resolve (.invalid, RFC 6761)
  kNamedHTTPHost,  // plain http to a qualified host name, which App Transport Security blocks
  kNoAuthority,    // the cpp-httplib server's picture, the row's path giving the URL's start
                   // ("http:/", "http:///") in place of "http://"
};

// The certificate the TLS server shows, and whether the program is told to trust it.
enum class Certificate {
  kNone,            // a plain-http row
  kUntrusted,       // made for 127.0.0.1, but the program keeps the system's trust store
  kForAnotherName,  // trusted with --ca-file, but made for another host name
  kTrusted,         // made for 127.0.0.1 and trusted with --ca-file: the control row
};

// What happens to the download directory.
enum class Directory {
  kWritable,
  // Replaced by a regular file when the request arrives, after the host checked it and
  // before the session makes its file: no one can make a file under a file, root included.
  kReplacedByFile,
  // A 64 KiB tmpfs mounted over it, smaller than the 1 MiB body.
  kFullTmpfs,
};

// A row names what differs from a plain-http fetch into a writable folder that fails
// without a reason line, the body not moved and no expiry call.
struct Fault {
  const char* name = nullptr;   // as the README's table names it
  const char* shows = nullptr;  // what the device shows, as the README's table says it
  Target target = Target::kHTTPServer;
  const char* path = nullptr;  // on the server
  Certificate certificate = Certificate::kNone;
  Directory directory = Directory::kWritable;
  std::vector<std::string> options = {};  // beside --notification, --result and --tmp-dir
  // The reason line's text after the tag; empty for the control row, which attaches; null
  // for a row that writes none.
  const char* reason = nullptr;
  bool fetched = false;  // the body arrived and was moved, so the location line is written
  bool expired = false;  // the host made the expiry call
  std::string answer = {};   // kRawAnswer: what the server sends
  std::vector<int> signals = {};  // sent, in order, once the download's file exists
  // The longest the process may take: its hard bound (time limit, grace, drain) with room
  // for a loaded machine, or a generous bound for a row that ends on its own.
  double maxSeconds = 15.0;
  // A file-size limit (prlimit --fsize) for the program's files, in bytes; 0 for none.
  std::size_t fileSizeLimit = 0;
};

// Names the row in test listings, instead of the struct's bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

constexpr const char* kUnreadable = "The server's response could not be read.";

// A response whose header block is `count` lines of `length` bytes each.
std::string manyHeaderLines(int count, std::size_t length) {
  std::string answer = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < count; ++i) {
    answer += "X-Line-" + std::to_string(i) + ": " + std::string(length, 'a') + "\r\n";
  }
  return answer + "Content-Length: 3\r\n\r\nabc";
}

std::string optionalText(const char* description) {
  return std::string("Error fetching attachment, displaying content unaltered: Optional(\"") +
         description + "\")";
}

const Fault kFaults[] = {
    {.name = "Connection refused",
     .shows = "the notification as sent, without the picture",
     .target = Target::kClosedPort,
     .path = "/media/sunflower.jpg",
     .reason = "The connection to the server could not be made."},
    {.name = "Host name not found",
     .shows = "the notification as sent, without the picture",
     .target = Target::kUnresolvable,
     .path = "/media/sunflower.jpg",
     .reason = "No server with this host name could be found."},
    {.name = "Server stalls past the idle timeout",
     .shows = "the notification as sent, without the picture",
     .target = Target::kHTTPServer,
     .path = "/stall",
     .options = {"--request-timeout", "1"},
     .reason = "The server did not answer in time."},
    {.name = "Server stalls past the time limit",
     .shows = "the notification as sent, at the time limit; the download is dropped",
     .target = Target::kHTTPServer,
     .path = "/stall",
     .options = {"--time-limit", "1"},
     .expired = true},
    {.name = "Connection reset in the middle of the body",
     .shows = "the notification as sent, without the picture",
     .target = Target::kReset,
     .path = "/media/sunflower.jpg",
     .reason = "The connection closed before the whole file arrived."},
    {.name = "Body shorter than its Content-Length",
     .shows = "the notification as sent, without the picture",
     .target = Target::kTruncated,
     .path = "/media/sunflower.jpg",
     .reason = "The connection closed before the whole file arrived."},
    {.name = "404 with an HTML page",
     .shows = "the notification as sent; the page is not a picture",
     .target = Target::kHTTPServer,
     .path = "/missing.jpg",
     .fetched = true},
    {.name = "500 with an HTML page",
     .shows = "the notification as sent; the page is not a picture",
     .target = Target::kHTTPServer,
     .path = "/broken.jpg",
     .fetched = true},
    {.name = "Redirect loop",
     .shows = "the notification as sent, without the picture",
     .target = Target::kHTTPServer,
     .path = "/loop",
     .reason = "The server redirected too many times."},
    {.name = "Redirect to another scheme (file:)",
     .shows = "the notification as sent, without the picture",
     .target = Target::kHTTPServer,
     .path = "/to-file",
     .reason = "The URL's scheme is not supported."},
    {.name = "Body over the 64 MiB cap, declared",
     .shows = "the notification as sent, without the picture",
     .target = Target::kHTTPServer,
     .path = "/huge-declared",
     .reason = "The file is larger than the download limit."},
    {.name = "Body over the 64 MiB cap, chunked",
     .shows = "the notification as sent, without the picture",
     .target = Target::kHTTPServer,
     .path = "/huge-chunked",
     .reason = "The file is larger than the download limit."},
    {.name = "Untrusted certificate",
     .shows = "the notification as sent, without the picture",
     .target = Target::kTLSServer,
     .path = "/media/sunflower.jpg",
     .certificate = Certificate::kUntrusted,
     .reason = "The server's certificate is not trusted."},
    {.name = "Certificate for another host name",
     .shows = "the notification as sent, without the picture",
     .target = Target::kTLSServer,
     .path = "/media/sunflower.jpg",
     .certificate = Certificate::kForAnotherName,
     .reason = "The server's certificate is not trusted."},
    {.name = "Plain http to a named host",
     .shows = "the notification as sent, without the picture",
     .target = Target::kNamedHTTPHost,
     .path = "/media/sunflower.jpg",
     .reason = "App Transport Security blocks plain http to this host; use https."},
    {.name = "Download directory not writable",
     .shows = "the notification as sent, without the picture",
     .target = Target::kHTTPServer,
     .path = "/media/sunflower.jpg",
     .directory = Directory::kReplacedByFile,
     .reason = "The download could not be saved."},
    {.name = "Download directory full",
     .shows = "the notification as sent, without the picture",
     .target = Target::kHTTPServer,
     .path = "/large.jpg",
     .directory = Directory::kFullTmpfs,
     .reason = "The download could not be saved."},
    {.name = "No status line",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "an answer that is not HTTP\r\n\r\nbody"s},
    {.name = "Malformed status line",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 abc OK\r\nContent-Length: 3\r\n\r\nabc"s},
    {.name = "Unknown Content-Encoding",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 200 OK\r\nContent-Encoding: bogus\r\nContent-Length: 3\r\n\r\nabc"s},
    {.name = "Corrupt gzip body",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n0123456789"s},
    {.name = "NUL byte in a header",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 200 OK\r\nX-Note: a\0b\r\nContent-Length: 3\r\n\r\nabc"s},
    {.name = "A header line over curl's limit",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 200 OK\r\nX-Long: "s + std::string(200000, 'a') + "\r\nContent-Length: 3\r\n\r\nabc"},
    {.name = "Headers over the limit in many short lines",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = manyHeaderLines(300, 1000)},
    {.name = "Bad chunk size",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"s},
    {.name = "Empty Location",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 0\r\n\r\n"s},
    {.name = "Location that does not parse",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 302 Found\r\nLocation: http://[::1\r\nContent-Length: 0\r\n\r\n"s},
    {.name = "A web address with one slash and no authority",
     .shows = "the notification as sent, without the picture",
     .target = Target::kNoAuthority,
     .path = "http:/",
     .reason = "The URL's scheme is not supported."},
    {.name = "A web address with three slashes and an empty authority",
     .shows = "the notification as sent, without the picture",
     .target = Target::kNoAuthority,
     .path = "http:///",
     .reason = "The URL's scheme is not supported."},
    {.name = "Two different Content-Length headers",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = kUnreadable,
     .answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n"
     "Content-Length: 5\r\n\r\nabcde"s},
    {.name = "Redirect to a data: URL",
     .shows = "the notification as sent, without the picture",
     .target = Target::kRawAnswer,
     .path = "/media/sunflower.jpg",
     .reason = "The URL's scheme is not supported.",
     .answer = "HTTP/1.1 302 Found\r\nLocation: data:image/jpeg;base64,/9j/4AAQ\r\n"
     "Content-Length: 0\r\n\r\n"s},
    {.name = "TLS cut without close-notify, body without a length",
     .shows = "the notification as sent, without the picture",
     .target = Target::kTLSCut,
     .path = "/media/sunflower.jpg",
     .certificate = Certificate::kTrusted,
     .reason = "The connection closed before the whole file arrived."},
    {.name = "A header dripping at 4 bytes a second, idle timeout 1 s",
     .shows = "the notification with the picture: the header's bytes keep the download alive",
     .target = Target::kDrippingHeader,
     .path = "/media/sunflower.jpg",
     .options = {"--request-timeout", "1"},
     .reason = "",
     .fetched = true},
    {.name = "Name server that never answers, time limit 1 s",
     .shows = "the notification as sent, at the time limit; the lookup is left behind",
     .target = Target::kSilentDNS,
     .path = "/media/sunflower.jpg",
     .options = {"--time-limit", "1"},
     .expired = true,
     // The hard bound, 1 s + the 1 s grace + no drain, and 1 s for start-up on a loaded
     // machine.
     .maxSeconds = 3.0},
    {.name = "SIGTERM during the download",
     .shows = "the notification as sent, as at the device's expiry; the download is dropped",
     .target = Target::kHTTPServer,
     .path = "/stall",
     .expired = true,
     .signals = {SIGTERM},
     // Far below the 30 s time limit: the grace and the shutdown after the signal.
     .maxSeconds = 5.0},
    {.name = "SIGINT during the download",
     .shows = "the notification as sent, as at the device's expiry; the download is dropped",
     .target = Target::kHTTPServer,
     .path = "/stall",
     .expired = true,
     .signals = {SIGINT},
     // Far below the 30 s time limit: the grace and the shutdown after the signal.
     .maxSeconds = 5.0},
    {.name = "SIGHUP during the download",
     .shows = "the notification as sent, as at the device's expiry; the download is dropped",
     .target = Target::kHTTPServer,
     .path = "/stall",
     .expired = true,
     .signals = {SIGHUP},
     // Far below the 30 s time limit: the grace and the shutdown after the signal.
     .maxSeconds = 5.0},
    {.name = "A download past the file-size limit (ulimit -f)",
     .shows = "the notification as sent, without the picture: the download ends as on a full disk",
     .target = Target::kHTTPServer,
     .path = "/large.jpg",
     .reason = "The download could not be saved.",
     .fileSizeLimit = 256 << 10},
    {.name = "None (trusted https, the control row)",
     .shows = "the notification with the picture",
     .target = Target::kTLSServer,
     .path = "/media/sunflower.jpg",
     .certificate = Certificate::kTrusted,
     .reason = "",
     .fetched = true},
};

// The session's error code for each description the rows name.
const std::map<std::string, long> kErrorCodes = {
    {"The server did not answer in time.", -1001},
    {"The URL's scheme is not supported.", -1002},
    {"No server with this host name could be found.", -1003},
    {"The connection to the server could not be made.", -1004},
    {"The connection closed before the whole file arrived.", -1005},
    {"The server redirected too many times.", -1007},
    {"The server's response could not be read.", -1011},
    {"App Transport Security blocks plain http to this host; use https.", -1022},
    {"The file is larger than the download limit.", -1103},
    {"The server's certificate is not trusted.", -1202},
    {"The download could not be saved.", -3000},
};

// Every file under `root` whose name the session gives its downloads, moved or not.
std::vector<fs::path> downloadFilesUnder(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().starts_with("CFNetworkDownload_")) {
      files.push_back(entry.path());
    }
  }
  return files;
}

class ServiceFaultMatrixTest : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kServiceProgram)) << kServiceProgram;
    picture_ = readFile(kExamples / "media/sunflower.jpg");
    ASSERT_FALSE(picture_.empty());
    downloads_ = dir_.makeDirectory("downloads");
  }

  void TearDown() override {
    // The servers let their held handlers go as they end.
    http_.reset();
    tls_.reset();
    if (mounted_) ::umount2(downloads_.c_str(), MNT_DETACH);
  }

  // The handlers of both cpp-httplib servers: each path is one fault. The picture server
  // holds the stalling handler until it ends.
  void addRoutes(httplib::Server& server, PictureServer& self) {
    server.Get("/media/sunflower.jpg", [this](const httplib::Request&, httplib::Response& res) {
      if (GetParam().directory == Directory::kReplacedByFile) {
        std::error_code ignored;
        fs::remove_all(downloads_, ignored);
        dir_.writeFile("downloads", "a file where the download directory was\n");
      }
      res.set_content(picture_, "image/jpeg");
    });
    server.Get("/large.jpg", [this](const httplib::Request&, httplib::Response& res) {
      std::string large = picture_;
      large.resize(1 << 20, '\0');
      res.set_content(large, "image/jpeg");
    });
    server.Get("/stall", [this, &self](const httplib::Request&, httplib::Response& res) {
      // Headers and a first piece of the body, then silence until the test ends.
      res.set_chunked_content_provider(
          "image/jpeg", [this, &self](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(picture_.data(), 512);
            (void)self.holdUntilReleased();
            return false;
          });
    });
    server.Get("/missing.jpg", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
    });
    server.Get("/broken.jpg", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>\n",
                      "text/html");
    });
    server.Get("/loop",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    server.Get("/huge-declared", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kDownloadCap + 1, "image/jpeg",
                               [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 static const std::string block(1 << 16, '\0');
                                 return sink.write(block.data(), std::min(length, block.size()));
                               });
    });
    server.Get("/huge-chunked", [](const httplib::Request&, httplib::Response& res) {
      // No length at all: only the count of stored bytes can stop it.
      res.set_chunked_content_provider("image/jpeg",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         static const std::string block(1 << 20, '\0');
                                         if (offset >= kDownloadCap + (8 << 20)) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(block.data(), block.size());
                                       });
    });
  }

  std::unique_ptr<PictureServer> start(std::unique_ptr<httplib::Server> server) {
    return std::make_unique<PictureServer>(
        [this](httplib::Server& routes, PictureServer& self) { addRoutes(routes, self); },
        std::move(server));
  }

  // Makes a self-signed certificate for `subjectAltName` with openssl; true on success.
  bool makeCertificate(const std::string& subjectAltName) {
    const ProcessRun run =
        runProgram("openssl",
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=loopback test server", "-addext",
                    "subjectAltName=" + subjectAltName, "-keyout", key_.string(), "-out",
                    certificate_.string()},
                   dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0;
  }

  TempDir dir_;
  fs::path downloads_;
  fs::path key_ = dir_.path() / "server-key.pem";
  fs::path certificate_ = dir_.path() / "server-certificate.pem";
  std::string picture_;
  std::unique_ptr<PictureServer> http_;
  std::unique_ptr<PictureServer> tls_;
  std::unique_ptr<RawFaultServer> raw_;
  std::unique_ptr<SilentNameServer> nameServer_;
  std::vector<std::string> wrapper_;  // unshare's arguments before the program, if any
  bool mounted_ = false;
};

TEST_P(ServiceFaultMatrixTest, TheDeviceShowsTheNotificationAndKeepsNoDownload) {
  const Fault& fault = GetParam();
  SCOPED_TRACE(std::string(fault.name) + ": the device should show " + fault.shows);

  if (fault.directory == Directory::kFullTmpfs) {
    if (::mount("tmpfs", downloads_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs for the full download directory ("
                   << std::strerror(errno) << "); this needs CAP_SYS_ADMIN";
    }
    mounted_ = true;
  }

  std::vector<std::string> options = fault.options;
  std::string url;
  switch (fault.target) {
    case Target::kHTTPServer:
      http_ = start(std::make_unique<httplib::Server>());
      url = http_->url(fault.path);
      break;
    case Target::kTLSServer: {
      const bool forAnotherName = fault.certificate == Certificate::kForAnotherName;
      ASSERT_TRUE(makeCertificate(forAnotherName ? "DNS:cdn.example" : "IP:127.0.0.1"));
      if (fault.certificate != Certificate::kUntrusted) {
        options.insert(options.end(), {"--ca-file", certificate_.string()});
      }
      auto tls = std::make_unique<httplib::SSLServer>(certificate_.c_str(), key_.c_str());
      ASSERT_TRUE(tls->is_valid());
      tls_ = start(std::move(tls));
      url = tls_->url(fault.path, "https");
      break;
    }
    case Target::kTruncated:
      raw_ = std::make_unique<RawFaultServer>(RawFaultServer::Answer{
          "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 4096\r\n\r\n" +
          std::string(1000, 'x')});
      url = "http://127.0.0.1:" + std::to_string(raw_->port()) + fault.path;
      break;
    case Target::kReset:
      raw_ = std::make_unique<RawFaultServer>(RawFaultServer::Answer{
          "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 1000000\r\n\r\n" +
              std::string(100000, 'x'),
          /*reset=*/true});
      url = "http://127.0.0.1:" + std::to_string(raw_->port()) + fault.path;
      break;
    case Target::kRawAnswer:
      raw_ = std::make_unique<RawFaultServer>(RawFaultServer::Answer{fault.answer});
      url = "http://127.0.0.1:" + std::to_string(raw_->port()) + fault.path;
      break;
    case Target::kTLSCut:
      ASSERT_TRUE(makeCertificate("IP:127.0.0.1"));
      options.insert(options.end(), {"--ca-file", certificate_.string()});
      raw_ = std::make_unique<RawFaultServer>(
          RawFaultServer::Answer{"HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + picture_},
          certificate_, key_);
      url = "https://127.0.0.1:" + std::to_string(raw_->port()) + fault.path;
      break;
    case Target::kDrippingHeader: {
      // Two seconds of one header's value, twice the 1 s idle timeout, but never half a
      // second without a byte.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nX-Slow: ";
      raw_ = std::make_unique<RawFaultServer>(RawFaultServer::Answer{
          head + "01234567\r\nContent-Length: " + std::to_string(picture_.size()) + "\r\n\r\n" +
              picture_,
          /*reset=*/false, head.size(), 8});
      url = "http://127.0.0.1:" + std::to_string(raw_->port()) + fault.path;
      break;
    }
    case Target::kSilentDNS: {
      nameServer_ = std::make_unique<SilentNameServer>();
      if (!nameServer_->failure().empty()) {
        GTEST_SKIP() << "cannot bind a silent name server on " << SilentNameServer::address()
                     << ":53 (" << nameServer_->failure() << "); this needs root";
      }
      const fs::path resolvConf = dir_.writeFile(
          "resolv.conf", "nameserver " + SilentNameServer::address() +
                             "\noptions timeout:30 attempts:5\n");
      // The program runs in a mount namespace of its own, where that file is
      // /etc/resolv.conf; the rest of the machine keeps its own.
      wrapper_ = {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                  "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolvConf.string()};
      const ProcessRun probe = runProgram("unshare", [&] {
        std::vector<std::string> args = wrapper_;
        args.push_back("/bin/true");
        return args;
      }(), dir_.path());
      if (probe.status != 0) {
        GTEST_SKIP() << "cannot run a program in a mount namespace with its own resolv.conf "
                        "(unshare --mount and mount --bind need CAP_SYS_ADMIN): "
                     << probe.err;
      }
      url = std::string("https://cdn.example.com") + fault.path;
      break;
    }
    case Target::kClosedPort:
      url = "http://127.0.0.1:" + std::to_string(closedPort()) + fault.path;
      break;
    case Target::kUnresolvable:
      url = std::string("https://no-such-host.invalid") + fault.path;
      break;
    case Target::kNamedHTTPHost:
      url = std::string("http://cdn.example.com") + fault.path;
      break;
    case Target::kNoAuthority:
      http_ = start(std::make_unique<httplib::Server>());
      url = std::string(fault.path) + "127.0.0.1:" + std::to_string(http_->port()) +
            "/media/sunflower.jpg";
      break;
  }

  const std::string payload = payloadJSON(url);
  const fs::path notification = dir_.writeFile("notification.json", payload);
  const fs::path resultFile = dir_.path() / "result.json";
  std::vector<std::string> args{"--notification",    notification.string(), "--result",
                                resultFile.string(), "--tmp-dir",           downloads_.string()};
  args.insert(args.end(), options.begin(), options.end());
  fs::path program = kServiceProgram;
  if (fault.fileSizeLimit != 0) {
    wrapper_ = {"--fsize=" + std::to_string(fault.fileSizeLimit), "--"};
    args.insert(args.begin(), kServiceProgram.string());
    args.insert(args.begin(), wrapper_.begin(), wrapper_.end());
    program = "prlimit";
  } else if (!wrapper_.empty()) {
    args.insert(args.begin(), kServiceProgram.string());
    args.insert(args.begin(), wrapper_.begin(), wrapper_.end());
    program = "unshare";
  }
  const auto signalOnceDownloading = [&](pid_t pid) {
    if (fault.signals.empty()) return;
    EXPECT_TRUE(waitForDirectory(
        downloads_, [this] { return !downloadFilesUnder(downloads_).empty(); },
        std::chrono::seconds(10)))
        << "the download never started";
    for (const int signal : fault.signals) ::kill(pid, signal);
  };
  const ProcessRun run =
      runProgram(program, args, dir_.path(), std::nullopt, {}, signalOnceDownloading);
  const int status = fault.signals.empty() ? 0 : 128 + fault.signals.back();
  ASSERT_EQ(run.status, status) << run.err;
  EXPECT_LT(run.seconds, fault.maxSeconds) << "past the process's hard bound";
  std::cerr << "[ measured ] " << fault.name << ": the process ended after " << run.seconds
            << " s (bound " << fault.maxSeconds << " s)\n";

  // The files the completion moved to their typed name stay; nothing else of the session's.
  const std::vector<fs::path> left = downloadFilesUnder(dir_.path());
  std::string trace =
      "[quorvex] Push with mutable content received.\n"
      "[quorvex] Attachment URL string is " +
      url +
      "\n"
      "[quorvex] Attachment type is jpg\n";
  if (fault.fetched) {
    ASSERT_EQ(left.size(), 1u) << "exactly the moved file is left";
    const std::string moved = left[0].string();
    ASSERT_TRUE(moved.ends_with(".tmp.jpg")) << moved;
    EXPECT_EQ(left[0].parent_path(), downloads_);
    trace += "[quorvex] Data fetched from server, processing with temporary file url file://" +
             moved.substr(0, moved.size() - 4) + "\n";
  } else {
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
  }
  if (fault.expired) {
    trace += "[quorvex] Service extension called, displaying original content.\n";
  } else if (fault.reason == nullptr) {
    trace += "[quorvex] Attachment returned error.\n";
  } else if (*fault.reason != '\0') {
    trace += "[quorvex] " + optionalText(fault.reason) + "\n";
  }
  const bool attached = fault.reason != nullptr && *fault.reason == '\0';
  if (!attached) trace += "[quorvex] Displaying original content.\n";
  EXPECT_EQ(run.out, trace);

  const boost::json::object result = boost::json::parse(readFile(resultFile)).as_object();
  EXPECT_EQ(result.at("extensionRan"), true);
  EXPECT_EQ(result.at("expired"), fault.expired);
  if (fault.signals.empty()) {
    EXPECT_TRUE(result.at("interrupted").is_null()) << result.at("interrupted");
  } else {
    EXPECT_EQ(result.at("interrupted").as_string(), sigabbrev_np(fault.signals.back()) == nullptr
                                                         ? std::string()
                                                         : "SIG"s + sigabbrev_np(fault.signals.back()));
  }
  const boost::json::array& handBacks = result.at("handBacks").as_array();
  ASSERT_EQ(handBacks.size(), 1u) << boost::json::serialize(result);
  EXPECT_EQ(result.at("displayed"), handBacks[0]);
  if (attached) {
    const boost::json::array& attachments = handBacks[0].at("attachments").as_array();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].at("type"), "public.jpeg");
    EXPECT_EQ(attachments[0].at("url").as_string(), "file://" + left[0].string());
    EXPECT_EQ(readFile(left[0]), picture_);
  } else {
    EXPECT_EQ(result.at("displayed"), originalContent(payload));
  }

  // The host's record says the same as the trace, in fields a tool can read.
  const boost::json::array& transfers = result.at("transfers").as_array();
  const boost::json::array& checks = result.at("attachmentChecks").as_array();
  if (fault.expired) {
    EXPECT_TRUE(transfers.empty()) << "a dropped transfer did not end";
  } else {
    ASSERT_EQ(transfers.size(), 1u) << boost::json::serialize(result);
    EXPECT_EQ(transfers[0].at("url").as_string(), url);
    const bool failed = fault.reason != nullptr && *fault.reason != '\0';
    if (failed) {
      const boost::json::value expected = {
          {"domain", "NSURLErrorDomain"},
          {"code", kErrorCodes.at(fault.reason)},
          {"description", fault.reason}};
      EXPECT_EQ(transfers[0].at("error"), expected);
    } else {
      EXPECT_TRUE(transfers[0].at("error").is_null()) << transfers[0];
    }
  }
  ASSERT_EQ(checks.size(), fault.fetched ? 1u : 0u) << boost::json::serialize(result);
  if (fault.fetched) {
    EXPECT_EQ(checks[0].at("file").as_string(), left[0].string());
    EXPECT_EQ(checks[0].at("type"), "public.jpeg");
    if (attached) {
      EXPECT_TRUE(checks[0].at("error").is_null()) << checks[0];
      EXPECT_EQ(transfers[0].at("statusCode"), 200);
      EXPECT_EQ(transfers[0].at("bytesReceived"), picture_.size());
    } else {
      // An error page: the check refused its bytes as not a picture.
      EXPECT_EQ(checks[0].at("error").at("code"), 105) << checks[0];
      EXPECT_EQ(transfers[0].at("bytesReceived"), fs::file_size(left[0]));
    }
  }

  if (fault.directory == Directory::kReplacedByFile) {
    EXPECT_TRUE(fs::is_regular_file(downloads_)) << "the request reached the server";
  }
  if (fault.directory == Directory::kFullTmpfs) {
    EXPECT_TRUE(fs::is_empty(downloads_)) << "the partial download is removed";
  }
}

std::string rowName(const ::testing::TestParamInfo<Fault>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, ServiceFaultMatrixTest, ::testing::ValuesIn(kFaults), rowName);

}  // namespace
