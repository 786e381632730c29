// File: platform/foundation/ns_url_session.h
//
// The URL-loading boundary: NSURLSessionConfiguration, NSURLSession and its download
// tasks, NSURLResponse. The service extension calls only defaultSessionConfiguration,
// sessionWithConfiguration, downloadTaskWithURL and resume.
//
// The real session (libcurl, ns_url_session_curl.cc) is what sessionWithConfiguration
// makes unless the current process context has another factory; tests use the scripted
// fake of platform/testing. The host seams at the end act on the transfers of the current
// context, whose libcurl sessions share one transfer thread; a test's context ends its own
// transfers with it.
//
// Lifetime and threads: a resumed task keeps itself and its session alive until its
// completion handler has returned, so the caller may drop every reference right after
// resume() without cancelling or delaying the download. The completion runs exactly once,
// on a thread of the session, never on the thread that called resume(). Until it returns
// the downloaded file stays at `location`; a file still there afterwards is removed.

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/foundation/ns_object.h"
#include "platform/foundation/ns_url.h"

namespace platform {

// NSURLErrorDomain codes that the session reports (descriptions in the implementation).
enum NSURLErrorCode : long {
  NSURLErrorTimedOut = -1001,
  NSURLErrorUnsupportedURL = -1002,
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorHTTPTooManyRedirects = -1007,
  NSURLErrorBadServerResponse = -1011,
  NSURLErrorAppTransportSecurityRequiresSecureConnection = -1022,
  NSURLErrorDataLengthExceedsMaximum = -1103,
  NSURLErrorSecureConnectionFailed = -1200,
  NSURLErrorServerCertificateUntrusted = -1202,
  NSURLErrorCannotCreateFile = -3000,
};

// The error of `code` with the platform's own description for it.
[[nodiscard]] std::shared_ptr<NSError> NSURLError(NSURLErrorCode code);

// App Transport Security, from a bundle's NSAppTransportSecurity dictionary. The default
// allows plain http only to IP addresses, unqualified host names and `.local` names.
struct TransportSecurityPolicy {
  struct ExceptionDomain {
    std::string domain;  // lower case, without a trailing dot
    bool allowsInsecureHTTPLoads = false;
    bool includesSubdomains = false;
  };
  bool allowsArbitraryLoads = false;
  std::vector<ExceptionDomain> exceptionDomains;

  // Whether a plain-http load of `host` is allowed (https always is).
  [[nodiscard]] bool allowsInsecureHTTPLoadsToHost(std::string_view host) const;
};

class NSURLSessionConfiguration final : public NSObject {
 public:
  // A copy of the current environment's default configuration, which the host sets once
  // at start-up, before any extension code runs.
  static std::shared_ptr<NSURLSessionConfiguration> defaultSessionConfiguration();

  NSURLSessionConfiguration() = default;
  NSURLSessionConfiguration(const NSURLSessionConfiguration&);  // copies the settings

  // Settings of the Linux host. Defaults are the device's.
  double timeoutIntervalForRequest = 60.0;  // idle timeout, seconds
  std::uint64_t maximumDownloadBytes = 64ull << 20;
  std::filesystem::path downloadDirectory;  // empty: the system temporary directory
  std::optional<std::filesystem::path> trustedCertificatesFile;  // PEM bundle; else system
  TransportSecurityPolicy transportSecurity;

  // Settings of a trial run, not of the device (the campaign review's).
  // Connections to loopback, link-local, private and other non-public addresses fail with
  // NSURLErrorCannotConnectToHost, checked on the address each connection is made to (after
  // name lookup, on every redirect), except for the "ADDRESS:PORT" ends listed (IPv6 as
  // "[::1]:PORT").
  bool refusesPrivateAddresses = false;
  std::vector<std::string> allowedAddresses;
  // Each URL (first request or redirect) that starts with a pair's first text is fetched
  // from the second text in its place; the checks (scheme, App Transport Security), the
  // response and the record see the URL as it was.
  std::vector<std::pair<std::string, std::string>> URLMap;
};

class NSURLResponse : public NSObject {
 public:
  NSURLResponse(std::shared_ptr<NSURL> url, std::string mimeType, std::int64_t expectedLength)
      : URL_(std::move(url)), MIMEType_(std::move(mimeType)), expectedContentLength_(expectedLength) {}

  const std::shared_ptr<NSURL>& URL() const { return URL_; }
  const std::string& MIMEType() const { return MIMEType_; }
  std::int64_t expectedContentLength() const { return expectedContentLength_; }  // -1: unknown

 private:
  const std::shared_ptr<NSURL> URL_;
  const std::string MIMEType_;
  const std::int64_t expectedContentLength_;
};

class NSHTTPURLResponse final : public NSURLResponse {
 public:
  NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode,
                    std::map<std::string, std::string> headers, std::string mimeType,
                    std::int64_t expectedLength)
      : NSURLResponse(std::move(url), std::move(mimeType), expectedLength),
        statusCode_(statusCode),
        allHeaderFields_(std::move(headers)) {}

  long statusCode() const { return statusCode_; }
  // Header names in lower case.
  const std::map<std::string, std::string>& allHeaderFields() const { return allHeaderFields_; }

 private:
  const long statusCode_;
  const std::map<std::string, std::string> allHeaderFields_;
};

// location: the downloaded file (absent on failure); response: absent when no response
// arrived; error: absent on success.
using NSURLSessionDownloadCompletionHandler =
    std::function<void(std::shared_ptr<NSURL> location, std::shared_ptr<NSURLResponse> response,
                       std::shared_ptr<NSError> error)>;

class NSURLSessionTask : public NSObject {
 public:
  // Starts the transfer and returns at once. A second call does nothing.
  virtual void resume() = 0;
};

class NSURLSessionDownloadTask : public NSURLSessionTask {};

class NSURLSession : public NSObject {
 public:
  // A new session without delegate or callback queue: completions run on its own threads.
  static std::shared_ptr<NSURLSession> sessionWithConfiguration(
      std::shared_ptr<NSURLSessionConfiguration> configuration);


  // A suspended task; the completion is called once, when the transfer has ended.
  virtual std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithURL(
      std::shared_ptr<NSURL> url, NSURLSessionDownloadCompletionHandler completionHandler) = 0;
};

// Host seam, for a run whose first download is the usual next step: starts the session
// thread and libcurl now, in the background, so that the first resume() does not wait for
// them. Nothing once they run or after NSURLSessionShutdownAll; a process that downloads
// nothing ends the thread as usual. Any thread. The session thread, however early it
// starts, never takes SIGTERM, SIGINT or SIGHUP.
void NSURLSessionWarmUp();

// Host seam, for the end of the process: drops every transfer still under way without
// calling its completion, removes its temporary file, and joins the session threads. Later
// resume() calls complete nothing. Returns once no session thread runs any more, or, when
// a completion or a file write does not return within half a second, once the files are
// removed and that thread is left to the end of the process. A name lookup under way is
// never waited for.
void NSURLSessionShutdownAll();

// Host seam, for the host's record of what the platform saw: one record per transfer that
// ended, made on the session's thread just before the completion is called, in the order
// the transfers ended. Transfers that shutdown drops are not recorded.
struct NSURLSessionTransferRecord {
  std::string URL;                 // as the task was given, its password shown as ***
  std::optional<long> statusCode;  // of the last response; absent when none arrived
  std::uint64_t bytesReceived = 0; // body bytes of the last response that were stored
  std::shared_ptr<NSError> error;  // absent on success
};
using NSURLSessionTransferObserver = std::function<void(const NSURLSessionTransferRecord&)>;
// Installed once by the host before any task resumes; an empty one records nothing.
void NSURLSessionSetTransferObserver(NSURLSessionTransferObserver observer);

// Host seam, for a process that ends at once without a shutdown (a second signal): removes
// every temporary download file of the process that no completion has moved, whatever the
// transfers are doing; a transfer that would make one afterwards fails instead. Any
// thread; returns at once.
void NSURLSessionDiscardFilesNow();

// Host seam, for the drain after the first hand-back: how many resumed tasks, over all
// sessions, have not yet returned from their completion. May be called from any thread.
[[nodiscard]] std::size_t NSURLSessionActiveTransferCount();

}  // namespace platform
