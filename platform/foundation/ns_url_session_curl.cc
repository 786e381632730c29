// File: platform/foundation/ns_url_session_curl.cc
//
// The real NSURLSession of the Linux host: downloads over libcurl.
//
// Threads. Every transfer of the process runs on one transfer thread that drives a single
// curl multi handle, started by the first resume(). One thread for all sessions keeps the
// thread count flat however many sessions the service makes (one per request), lets the
// transfers share curl's connection and DNS caches, and gives the end of the process one
// thread to join. Completions run on that thread too, one after another, like the serial
// delegate queue of a session on the device; a completion therefore must not block for
// long, which the service's (a file move and a type check) does not.
//
// Redirects are followed here, not by curl: each hop's URL is parsed by curl's own URL
// parser and checked (scheme, App Transport Security, count) before the hop connects, so
// that no check can be skipped by a redirect and the checked URL is the one curl uses.

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/url_session_curl.h"

namespace platform {

namespace {

constexpr int kMaximumRedirects = 10;
constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kUserAgent = "NotificationExtensions/1.0 (Linux)";
// The longest the transfer thread sleeps when curl names no earlier deadline; new
// transfers and shutdown wake it at once through curl_multi_wakeup.
constexpr int kPollMilliseconds = 1000;
constexpr const char* kThreadName = "NSURLSession";
// curl's default (16 KiB) costs a callback and a write(2) per 16 KiB; at 256 KiB a loopback
// download keeps pace with `curl -o` (bench/download_bench.cc), and memory stays flat.
constexpr long kReceiveBufferBytes = 256 * 1024;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What curl's result means for the caller, in the platform's codes.
NSURLErrorCode errorCodeForCurlResult(CURLcode result) {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return NSURLErrorUnsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST:
      return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return NSURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return NSURLErrorTimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
      return NSURLErrorHTTPTooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
      return NSURLErrorDataLengthExceedsMaximum;
    case CURLE_WRITE_ERROR:
      return NSURLErrorCannotCreateFile;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return NSURLErrorSecureConnectionFailed;
    default:
      // Everything else ends a transfer that had started: the body did not all arrive
      // (CURLE_PARTIAL_FILE, CURLE_RECV_ERROR, CURLE_GOT_NOTHING, HTTP/2 stream errors...).
      return NSURLErrorNetworkConnectionLost;
  }
}

std::filesystem::path downloadDirectoryFor(const NSURLSessionConfiguration& configuration) {
  if (!configuration.downloadDirectory.empty()) return configuration.downloadDirectory;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] != '\0') return tmpdir;
  return "/tmp";
}

std::chrono::duration<double> idleTimeoutOf(const NSURLSessionConfiguration& configuration) {
  const double seconds = configuration.timeoutIntervalForRequest;
  // Not a usable interval: the device's default rather than no limit at all.
  if (!(seconds > 0.0) || !std::isfinite(seconds)) return std::chrono::seconds(60);
  return std::chrono::duration<double>(seconds);
}

// One hop's URL as curl will use it, or the error that refuses it before any connection.
struct CheckedURL {
  std::string text;
  std::optional<NSURLErrorCode> refusal;
};

CheckedURL checkURL(const std::string& text, const TransportSecurityPolicy& policy) {
  CheckedURL checked;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    checked.refusal = NSURLErrorUnsupportedURL;
    return checked;
  }
  // Any scheme parses, so that a foreign one is reported as unsupported rather than as a
  // malformed URL; without a default scheme a relative reference fails here.
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    curl_url_cleanup(parsed);
    checked.refusal = NSURLErrorUnsupportedURL;
    return checked;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  char* full = nullptr;
  curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed, CURLUPART_HOST, &host, CURLU_URLDECODE);
  curl_url_get(parsed, CURLUPART_URL, &full, 0);
  const std::string schemeText = scheme != nullptr ? lowerCase(scheme) : std::string();
  const std::string hostText = host != nullptr ? std::string(host) : std::string();
  if (full != nullptr) checked.text = full;
  curl_free(scheme);
  curl_free(host);
  curl_free(full);
  curl_url_cleanup(parsed);

  if ((schemeText != "http" && schemeText != "https") || hostText.empty() || checked.text.empty()) {
    checked.refusal = NSURLErrorUnsupportedURL;
  } else if (schemeText == "http" && !policy.allowsInsecureHTTPLoadsToHost(hostText)) {
    checked.refusal = NSURLErrorAppTransportSecurityRequiresSecureConnection;
  }
  return checked;
}

class CurlSession;

class CurlDownloadTask final : public NSURLSessionDownloadTask {
 public:
  CurlDownloadTask(std::shared_ptr<CurlSession> session, std::shared_ptr<NSURL> url,
                   NSURLSessionDownloadCompletionHandler completionHandler)
      : session_(std::move(session)),
        URL_(std::move(url)),
        completionHandler_(std::move(completionHandler)) {}

  void resume() override;

 private:
  // Constant after construction. Strong: a task keeps its session alive, as on the device,
  // so that a caller may keep only the task (or nothing, once it runs).
  const std::shared_ptr<CurlSession> session_;
  const std::shared_ptr<NSURL> URL_;

  // resume() may come from any thread; the first one takes the handler.
  std::mutex mutex_;
  NSURLSessionDownloadCompletionHandler completionHandler_;
  bool resumed_ = false;
};

class CurlSession final : public NSURLSession {
 public:
  explicit CurlSession(const NSURLSessionConfiguration& configuration)
      : configuration_(std::make_shared<const NSURLSessionConfiguration>(configuration)) {}

  std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithURL(
      std::shared_ptr<NSURL> url,
      NSURLSessionDownloadCompletionHandler completionHandler) override {
    return std::make_shared<CurlDownloadTask>(selfAs<CurlSession>(), std::move(url),
                                              std::move(completionHandler));
  }

  const std::shared_ptr<const NSURLSessionConfiguration>& configuration() const {
    return configuration_;
  }

 private:
  // Constant after construction, shared read-only with the session's transfers.
  const std::shared_ptr<const NSURLSessionConfiguration> configuration_;
};

// One resumed download, from resume() to the return of its completion.
//
// Made on the resuming thread, then owned by the transfer engine and touched only on the
// transfer thread (or, after that thread has been joined, by whoever stopped it).
class Transfer {
 public:
  Transfer(std::shared_ptr<CurlDownloadTask> task,
           std::shared_ptr<const NSURLSessionConfiguration> configuration,
           std::shared_ptr<NSURL> url, NSURLSessionDownloadCompletionHandler completionHandler)
      : task_(std::move(task)),
        configuration_(std::move(configuration)),
        URL_(std::move(url)),
        idleTimeout_(idleTimeoutOf(*configuration_)),
        completionHandler_(std::move(completionHandler)) {}

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  ~Transfer() {
    discardFile();
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
  }

  CURL* easy() const { return easy_; }

  // Sets up the first hop. Returns the error that ends the transfer before it connects.
  [[nodiscard]] std::optional<NSURLErrorCode> begin() {
    if (URL_ == nullptr) return NSURLErrorUnsupportedURL;
    CheckedURL first = checkURL(URL_->absoluteString(), configuration_->transportSecurity);
    if (first.refusal) return first.refusal;
    easy_ = curl_easy_init();
    if (easy_ == nullptr) return NSURLErrorCannotConnectToHost;
    configureHandle();
    startHop(first.text);
    return std::nullopt;
  }

  // What the ended hop leads to: false for another hop (the handle is ready to be added to
  // the multi handle again), true for the end of the transfer, with `*error` set on failure.
  [[nodiscard]] bool hopEnded(CURLcode result, std::shared_ptr<NSError>* error) {
    if (failure_) {
      *error = NSURLError(*failure_);
      return true;
    }
    if (result != CURLE_OK) {
      *error = NSURLError(errorCodeForCurlResult(result));
      return true;
    }
    if (!hopIsRedirect_) {
      // Nothing failed, so the headers ended and the file exists, even for an empty body.
      if (fd_ < 0) *error = NSURLError(NSURLErrorCannotCreateFile);
      return true;
    }
    if (redirects_ >= kMaximumRedirects) {
      *error = NSURLError(NSURLErrorHTTPTooManyRedirects);
      return true;
    }
    // With FOLLOWLOCATION off, curl still resolves the Location against the hop's URL.
    char* next = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &next);
    if (next == nullptr) {
      *error = NSURLError(NSURLErrorUnsupportedURL);
      return true;
    }
    CheckedURL checked = checkURL(next, configuration_->transportSecurity);
    if (checked.refusal) {
      *error = NSURLError(*checked.refusal);
      return true;
    }
    ++redirects_;
    startHop(checked.text);
    return false;
  }

  // Closes the downloaded file so that the completion may move or read it, and returns its
  // URL; on failure the file is removed first, so only a finished download has a location.
  std::shared_ptr<NSURL> finishFile(bool succeeded) {
    if (!succeeded || fd_ < 0) {
      discardFile();
      return nullptr;
    }
    struct stat status {};
    if (fstat(fd_, &status) == 0) fileIdentity_ = {status.st_dev, status.st_ino};
    ::close(fd_);
    fd_ = -1;
    return NSURL::fileURLWithPath(filePath_.string());
  }

  // After the completion: a file that it did not move (the same file still at the path) is
  // removed; whatever now lies there under that name is someone else's.
  void removeUnmovedFile() {
    if (filePath_.empty()) return;
    struct stat status {};
    if (fileIdentity_ && ::lstat(filePath_.c_str(), &status) == 0 &&
        status.st_dev == fileIdentity_->first && status.st_ino == fileIdentity_->second) {
      ::unlink(filePath_.c_str());
    }
    filePath_.clear();
  }

  // For an abandoned transfer: its file goes, whatever state it is in.
  void discardFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
      ::unlink(filePath_.c_str());
      filePath_.clear();
    }
  }

  std::shared_ptr<NSURLResponse> response() const { return response_; }

  // What the host's record keeps of this transfer, which ended with `error`.
  NSURLSessionTransferRecord record(const std::shared_ptr<NSError>& error) const {
    NSURLSessionTransferRecord record;
    if (URL_ != nullptr) record.URL = maskURLPasswords(URL_->absoluteString());
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response_)) {
      record.statusCode = http->statusCode();
    }
    record.bytesReceived = bodyBytes_;
    record.error = error;
    return record;
  }
  NSURLSessionDownloadCompletionHandler takeCompletionHandler() {
    return std::move(completionHandler_);
  }
  // Drops the references that keep the task and its session alive.
  void releaseTask() { task_.reset(); }

 private:
  void configureHandle() {
    const NSURLSessionConfiguration& configuration = *configuration_;
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // The transfer thread is not the process's only thread; signals are not ours to take.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Belt and braces: every hop is checked before it starts, and curl is told the same.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    // Connections go direct: the host has no proxy settings, and a proxy taken from the
    // environment would hide the host-name and connection errors the caller is told about.
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
    // Every encoding curl can decode, as the device asks for; the file gets the decoded body.
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

    // Idle, not total: a large file on a slow but live link still arrives; the interval
    // starts again with every byte that comes in (checked in onProgress, which curl calls
    // about once a second even while nothing arrives). curl's own low-speed limit averages
    // over several seconds and would let a stall after a burst run on for that much longer,
    // so it is only the backstop.
    // chrono's own rounding rather than std::ceil, which is all that would make the
    // program load the maths library.
    const long idleMilliseconds =
        static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(idleTimeout_).count());
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, idleMilliseconds);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(
        easy_, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(idleTimeout_).count())));
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);

    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (configuration.trustedCertificatesFile) {
      const std::string file = configuration.trustedCertificatesFile->string();
      curl_easy_setopt(easy_, CURLOPT_CAINFO, file.c_str());
      // In place of the system's store, not beside it: the built-in CA directory goes too.
      curl_easy_setopt(easy_, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }

    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  }

  void startHop(const std::string& url) {
    lastArrival_ = std::chrono::steady_clock::now();
    hopURL_ = url;
    hopStatus_ = 0;
    hopHeaders_.clear();
    hopHasLocation_ = false;
    hopHeadersEnded_ = false;
    hopIsRedirect_ = false;
    curl_easy_setopt(easy_, CURLOPT_URL, hopURL_.c_str());
  }

  static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Transfer*>(context);
    if (std::chrono::steady_clock::now() - self->lastArrival_ < self->idleTimeout_) return 0;
    self->failure_ = NSURLErrorTimedOut;
    return 1;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* self = static_cast<Transfer*>(context);
    self->lastArrival_ = std::chrono::steady_clock::now();
    const size_t length = size * count;
    return self->header(std::string_view(data, length)) ? length : 0;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* self = static_cast<Transfer*>(context);
    self->lastArrival_ = std::chrono::steady_clock::now();
    const size_t length = size * count;
    return self->body(data, length) ? length : CURL_WRITEFUNC_ERROR;
  }

  // One header line of the current hop. False aborts the transfer (failure_ says why).
  bool header(std::string_view line) {
    // Trailers of a chunked body come through here too; they change nothing.
    if (hopHeadersEnded_) return true;
    const std::string_view text = trimmed(line);
    if (text.substr(0, 5) == "HTTP/") {
      // A new header block: the first, or the real one after an interim 1xx answer.
      hopHeaders_.clear();
      hopHasLocation_ = false;
      hopStatus_ = 0;
      const size_t space = text.find(' ');
      if (space != std::string_view::npos) {
        hopStatus_ = std::strtol(std::string(text.substr(space + 1, 3)).c_str(), nullptr, 10);
      }
      return true;
    }
    if (text.empty()) return headersEnded();
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string name = lowerCase(trimmed(text.substr(0, colon)));
    const std::string value(trimmed(text.substr(colon + 1)));
    if (name == "location") hopHasLocation_ = true;
    auto [it, inserted] = hopHeaders_.emplace(name, value);
    if (!inserted) it->second += ", " + value;
    return true;
  }

  bool headersEnded() {
    if (hopStatus_ >= 100 && hopStatus_ < 200) return true;  // the final block follows
    hopHeadersEnded_ = true;
    hopIsRedirect_ = isFollowedRedirect(hopStatus_) && hopHasLocation_;

    std::string mimeType;
    if (auto it = hopHeaders_.find("content-type"); it != hopHeaders_.end()) {
      mimeType = lowerCase(trimmed(std::string_view(it->second).substr(0, it->second.find(';'))));
    }
    std::int64_t expectedLength = -1;
    if (auto it = hopHeaders_.find("content-length"); it != hopHeaders_.end()) {
      char* end = nullptr;
      const long long parsed = std::strtoll(it->second.c_str(), &end, 10);
      if (end != it->second.c_str() && *end == '\0' && parsed >= 0) expectedLength = parsed;
    }
    response_ = std::make_shared<NSHTTPURLResponse>(NSURL::URLWithString(hopURL_), hopStatus_,
                                                    hopHeaders_, mimeType, expectedLength);
    if (hopIsRedirect_) return true;

    // A declared length over the cap fails before a byte is stored; a coded body's length
    // says nothing sure about the decoded size, which the body count below still caps.
    const bool identity = hopHeaders_.count("content-encoding") == 0;
    if (identity && expectedLength >= 0 &&
        static_cast<std::uint64_t>(expectedLength) > configuration_->maximumDownloadBytes) {
      failure_ = NSURLErrorDataLengthExceedsMaximum;
      return false;
    }
    if (!createFile()) {
      failure_ = NSURLErrorCannotCreateFile;
      return false;
    }
    return true;
  }

  bool body(const char* data, size_t length) {
    const std::uint64_t cap = configuration_->maximumDownloadBytes;
    if (hopIsRedirect_) {
      // A redirect's own body is thrown away, but an endless one must still end.
      redirectBodyBytes_ += length;
      if (redirectBodyBytes_ > cap) {
        failure_ = NSURLErrorDataLengthExceedsMaximum;
        return false;
      }
      return true;
    }
    if (fd_ < 0) {
      failure_ = NSURLErrorCannotCreateFile;
      return false;
    }
    if (length > cap - std::min(cap, bodyBytes_)) {
      failure_ = NSURLErrorDataLengthExceedsMaximum;
      return false;
    }
    while (length > 0) {
      const ssize_t written = ::write(fd_, data, length);
      if (written < 0) {
        if (errno == EINTR) continue;
        failure_ = NSURLErrorCannotCreateFile;
        return false;
      }
      data += written;
      length -= static_cast<size_t>(written);
      bodyBytes_ += static_cast<std::uint64_t>(written);
    }
    return true;
  }

  bool createFile() {
    if (fd_ >= 0) return true;
    std::string pattern =
        (downloadDirectoryFor(*configuration_) / "CFNetworkDownload_XXXXXX.tmp").string();
    // mkostemps opens with O_EXCL and mode 0600: a fresh file that no one else can read,
    // and never one that was already there.
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    filePath_ = pattern;
    return true;
  }

  // Strong, held from resume() until the completion has returned: the engine's ownership
  // of this transfer is what keeps the task, and through it the session, alive.
  std::shared_ptr<CurlDownloadTask> task_;
  // Constant after construction.
  const std::shared_ptr<const NSURLSessionConfiguration> configuration_;
  const std::shared_ptr<NSURL> URL_;
  const std::chrono::duration<double> idleTimeout_;

  // State below is the transfer thread's.
  std::chrono::steady_clock::time_point lastArrival_;
  NSURLSessionDownloadCompletionHandler completionHandler_;
  CURL* easy_ = nullptr;
  int redirects_ = 0;
  std::string hopURL_;
  long hopStatus_ = 0;
  std::map<std::string, std::string> hopHeaders_;
  bool hopHasLocation_ = false;
  bool hopHeadersEnded_ = false;
  bool hopIsRedirect_ = false;
  std::uint64_t redirectBodyBytes_ = 0;
  std::uint64_t bodyBytes_ = 0;
  std::optional<NSURLErrorCode> failure_;    // set by a callback that aborted the transfer
  std::shared_ptr<NSURLResponse> response_;  // of the last header block that ended
  int fd_ = -1;
  std::filesystem::path filePath_;
  std::optional<std::pair<dev_t, ino_t>> fileIdentity_;
};

// The process's transfer thread and its curl multi handle.
class TransferEngine {
 public:
  static TransferEngine& shared() {
    // Made by the first resume() or shutdown, so it is destroyed before everything that
    // existed earlier (the log writer, the host's objects), while those still stand.
    static TransferEngine engine;
    return engine;
  }

  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // The end of the process without NSURLSessionShutdownAll: still no thread is left
  // running and no temporary file stays behind. The dropped completions are not even
  // destroyed: what they hold may point into objects that static destruction has already
  // taken away, and the process is ending anyway.
  ~TransferEngine() { stop(/*destroyDropped=*/false); }

  // Any thread. Takes the transfer over; after shutdown it is dropped uncalled.
  void start(std::unique_ptr<Transfer> transfer) {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      transfer.reset();
      return;
    }
    incoming_.push_back(std::move(transfer));
    unfinished_.fetch_add(1);
    if (!worker_.joinable()) {
      initialiseCurlOnce();
      multi_ = curl_multi_init();
      worker_ = std::thread([this] {
        // Named, so that a debugger, top or a test can tell it from other threads.
        pthread_setname_np(pthread_self(), kThreadName);
        run();
      });
    } else {
      curl_multi_wakeup(multi_);
    }
  }

  std::size_t unfinishedCount() const { return unfinished_.load(); }

  // Waits for a completion that is running to return; the ones not yet called are dropped.
  void stop(bool destroyDropped) {
    std::thread worker;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      stopRequested_.store(true);
      if (multi_ != nullptr) curl_multi_wakeup(multi_);
      if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
        // Called from a completion: the thread ends once the completion returns, and
        // cannot wait for itself.
        if (!destroyDropped) worker_.detach();
        return;
      }
      worker = std::move(worker_);
    }
    if (worker.joinable()) worker.join();

    std::vector<std::unique_ptr<Transfer>> dropped;
    {
      std::lock_guard lock(mutex_);
      if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
      }
      dropped.swap(incoming_);
      unfinished_.fetch_sub(dropped.size());
      for (auto& transfer : abandoned_) dropped.push_back(std::move(transfer));
      abandoned_.clear();
    }
    for (auto& transfer : dropped) transfer->discardFile();
    if (destroyDropped) {
      // On this thread, after the transfer thread has ended: the completions are released
      // without being called, and whatever they hold goes with them.
      dropped.clear();
    } else {
      static auto* parked = new std::vector<std::unique_ptr<Transfer>>();
      for (auto& transfer : dropped) parked->push_back(std::move(transfer));
    }
  }

 private:
  TransferEngine() = default;

  void run() {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    while (!stopRequested_.load()) {
      std::vector<std::unique_ptr<Transfer>> arrived;
      {
        std::lock_guard lock(mutex_);
        arrived.swap(incoming_);
      }
      for (auto& transfer : arrived) {
        if (stopRequested_.load()) {
          park(std::move(transfer));
          continue;
        }
        if (std::optional<NSURLErrorCode> refusal = transfer->begin()) {
          complete(std::move(transfer), NSURLError(*refusal));
          continue;
        }
        CURL* easy = transfer->easy();
        active.emplace(easy, std::move(transfer));
        curl_multi_add_handle(multi_, easy);
      }

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        auto it = active.find(easy);
        if (it == active.end()) continue;
        curl_multi_remove_handle(multi_, easy);
        std::shared_ptr<NSError> error;
        if (!it->second->hopEnded(result, &error)) {
          curl_multi_add_handle(multi_, easy);  // the next hop of a redirect
          continue;
        }
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        active.erase(it);
        // A shutdown that came while an earlier completion ran drops the rest uncalled.
        if (stopRequested_.load()) {
          park(std::move(transfer));
          continue;
        }
        complete(std::move(transfer), std::move(error));
      }
      if (stopRequested_.load()) break;
      curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
    }
    for (auto& [easy, transfer] : active) {
      curl_multi_remove_handle(multi_, easy);
      park(std::move(transfer));
    }
  }

  // Transfer thread. The completion's captures are released last, after the task and
  // session references and after the unmoved file is gone: a caller that watches its
  // captured objects go sees the whole transfer finished.
  void complete(std::unique_ptr<Transfer> transfer, std::shared_ptr<NSError> error) {
    reportTransferRecord(transfer->record(error));
    std::shared_ptr<NSURL> location = transfer->finishFile(error == nullptr);
    std::shared_ptr<NSURLResponse> response = transfer->response();
    NSURLSessionDownloadCompletionHandler completion = transfer->takeCompletionHandler();
    if (completion) completion(location, std::move(response), std::move(error));
    location.reset();
    transfer->removeUnmovedFile();
    transfer->releaseTask();
    transfer.reset();
    unfinished_.fetch_sub(1);
    completion = nullptr;
  }

  // Transfer thread: a transfer dropped by shutdown, its file removed at once and the rest
  // left to stop(), which releases it after this thread has ended.
  void park(std::unique_ptr<Transfer> transfer) {
    transfer->discardFile();
    std::lock_guard lock(mutex_);
    abandoned_.push_back(std::move(transfer));
    unfinished_.fetch_sub(1);
  }

  std::mutex mutex_;
  // State below is protected by mutex_.
  bool stopped_ = false;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::unique_ptr<Transfer>> abandoned_;
  std::thread worker_;
  // Made with the thread and cleaned up after it has been joined; in between only the
  // transfer thread drives it, and other threads only wake it (under mutex_).
  CURLM* multi_ = nullptr;

  // Read by the transfer thread between steps, so that a shutdown is seen without a lock.
  std::atomic<bool> stopRequested_{false};
  // Resumed transfers that have neither returned from their completion nor been dropped.
  std::atomic<std::size_t> unfinished_{0};
};

void CurlDownloadTask::resume() {
  NSURLSessionDownloadCompletionHandler completion;
  {
    std::lock_guard lock(mutex_);
    if (resumed_) return;
    resumed_ = true;
    completion = std::move(completionHandler_);
  }
  TransferEngine::shared().start(std::make_unique<Transfer>(
      selfAs<CurlDownloadTask>(), session_->configuration(), URL_, std::move(completion)));
}

}  // namespace

std::shared_ptr<NSURLSession> makeCurlSession(const NSURLSessionConfiguration& configuration) {
  return std::make_shared<CurlSession>(configuration);
}

void NSURLSessionShutdownAll() { TransferEngine::shared().stop(/*destroyDropped=*/true); }

std::size_t NSURLSessionActiveTransferCount() { return TransferEngine::shared().unfinishedCount(); }

}  // namespace platform
