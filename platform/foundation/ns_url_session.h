// File: platform/foundation/ns_url_session.h
//
// The URL-loading boundary: NSURLSessionConfiguration, NSURLSession and its download
// tasks, NSURLResponse. The service extension calls only defaultSessionConfiguration,
// sessionWithConfiguration, downloadTaskWithURL and resume.
//
// The real session (libcurl, ns_url_session_curl.cc) is what sessionWithConfiguration
// makes unless the current process context has another factory; tests use the scripted
// fake of platform/testing. The host's controls of the transfers (warm-up, shutdown, the
// record) are in ns_url_session_host.h, which extension code cannot see.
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

}  // namespace platform
