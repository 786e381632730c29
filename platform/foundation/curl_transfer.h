// File: platform/foundation/curl_transfer.h
//
// Private to platform_foundation: one download of the libcurl session (curl's easy handle,
// hop by hop through redirects, the checks before each hop, the headers, the idle timer,
// the file the body streams into), and the errors it ends with. The session and its
// transfer thread are in ns_url_session_curl.cc.
//
// Redirects are followed here, not by curl: each hop's URL is parsed by curl's own URL
// parser and checked (scheme, App Transport Security, count) before the hop connects, so
// that no check can be skipped by a redirect and the checked URL is the one curl uses.
//
// Thread contract: a CurlTransfer is made on the resuming thread and then used only on the
// transfer thread (or, once that thread has been joined, by whoever stopped it). A
// DownloadFileList may be used from any thread.

#pragma once

#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"
#include "platform/foundation/operating_system.h"

namespace platform {

// The trusted certificates of a configuration, read once per session; `readable` false
// when the file could not be read as a regular file (then nothing is trusted).
struct TrustedCertificates {
  std::string pem;
  bool readable = false;
};
[[nodiscard]] std::shared_ptr<const TrustedCertificates> readTrustedCertificates(
    const NSURLSessionConfiguration& configuration);

// The download files of one transfer engine that may still need removing when the process
// ends at once: each from just before its creation until the completion that was handed it
// has returned.
class DownloadFileList {
 public:
  // `os` makes and removes the files, and outlives the list.
  explicit DownloadFileList(OperatingSystem& os) : os_(os) {}
  DownloadFileList(const DownloadFileList&) = delete;
  DownloadFileList& operator=(const DownloadFileList&) = delete;

  // Makes a fresh file `prefix`XXXXXX.tmp in `folder` (OperatingSystem::makeTemporaryFile)
  // and lists it; returns it, or fd -1 once the list is closed or when the file cannot be
  // made. The file is made and listed under one lock, so a process ended at once in
  // between still finds it.
  [[nodiscard]] SystemResult<TemporaryFile> create(const std::filesystem::path& folder,
                                                   std::string_view prefix);
  [[nodiscard]] OperatingSystem& os() const { return os_; }
  // The file at `path` needs no removal by discardAllNow any more.
  void forget(const std::string& path);
  // For a process that ends at once (a second signal, a shutdown that could not wait):
  // removes every listed file and closes the list, so that no transfer makes a new one
  // afterwards. Takes one short lock.
  void discardAllNow();

 private:
  OperatingSystem& os_;  // constant after construction

  std::mutex mutex_;
  // State below is protected by mutex_.
  std::set<std::string> paths_;
  bool closed_ = false;  // no new file once the process is ending
};

class CurlTransfer {
 public:
  // `files` lists the download file, and outlives the transfer. `task` only keeps the
  // task, and through it the session, alive until the completion has returned.
  // `certificates` is null for the system's trust store.
  CurlTransfer(DownloadFileList& files, std::shared_ptr<NSObject> task,
               std::shared_ptr<const NSURLSessionConfiguration> configuration,
               std::shared_ptr<const TrustedCertificates> certificates,
               std::shared_ptr<NSURL> url,
               NSURLSessionDownloadCompletionHandler completionHandler);
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;
  ~CurlTransfer();

  CURL* easy() const { return easy_; }

  // Sets up the first hop. Returns the error that ends the transfer before it connects.
  [[nodiscard]] std::optional<NSURLErrorCode> begin();

  // What the ended hop leads to: false for another hop (the handle is ready to be added to
  // the multi handle again), true for the end of the transfer, with `*error` set on failure.
  [[nodiscard]] bool hopEnded(CURLcode result, std::shared_ptr<NSError>* error);

  // Closes the downloaded file so that the completion may move or read it, and returns its
  // URL; on failure the file is removed first, so only a finished download has a location.
  std::shared_ptr<NSURL> finishFile(bool succeeded);

  // After the completion: a file that it did not move (the same file still at the path) is
  // removed; whatever now lies there under that name is someone else's.
  void removeUnmovedFile();

  // For an abandoned transfer: its file goes, whatever state it is in.
  void discardFile();

  std::shared_ptr<NSURLResponse> response() const { return response_; }
  // What the host's record keeps of this transfer, which ended with `error`.
  [[nodiscard]] NSURLSessionTransferRecord record(const std::shared_ptr<NSError>& error) const;
  NSURLSessionDownloadCompletionHandler takeCompletionHandler() {
    return std::move(completionHandler_);
  }
  // Drops the references that keep the task and its session alive.
  void releaseTask() { task_.reset(); }
  // Transfer thread: when the idle interval runs out unless bytes arrive first, on the
  // clock of the list's operating system.
  [[nodiscard]] OperatingSystem::Clock::time_point idleDeadline() const;

 private:
  void configureHandle();
  void startHop(const std::string& url);
  // Restarts the idle interval when the connection has received bytes since the last
  // look, headers and TLS records included (the kernel's count of the socket's bytes).
  void noteSocketBytes();
  static curl_socket_t onOpenSocket(void* context, curlsocktype purpose, curl_sockaddr* address);
  static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static size_t onHeader(char* data, size_t size, size_t count, void* context);
  static size_t onBody(char* data, size_t size, size_t count, void* context);
  static CURLcode onTLSContext(CURL* easy, void* tlsContext, void* context);
  bool header(std::string_view line);
  bool headersEnded();
  bool body(const char* data, size_t length);
  bool createFile();
  // The platform's code for curl's result of a hop that failed.
  NSURLErrorCode errorCodeFor(CURLcode result) const;
  // The URL a hop to `url` connects to: `url`, or its replacement from the URL map.
  [[nodiscard]] std::string connectionURL(const std::string& url) const;
  // Whether the configuration refuses a connection to `address`; if so, `*shown` is the
  // address as the error names it.
  [[nodiscard]] bool refusesAddress(const sockaddr* address, std::string* shown) const;

  // Strong, held from resume() until the completion has returned.
  std::shared_ptr<NSObject> task_;
  // Constant after construction.
  DownloadFileList& files_;
  const std::shared_ptr<const NSURLSessionConfiguration> configuration_;
  const std::shared_ptr<const TrustedCertificates> certificates_;
  const std::shared_ptr<NSURL> URL_;
  const std::chrono::duration<double> idleTimeout_;

  // State below is the transfer thread's.
  OperatingSystem::Clock::time_point lastArrival_;
  curl_socket_t watchedSocket_ = CURL_SOCKET_BAD;  // the connection this transfer opened last
  std::optional<std::string> watchedPeer_;         // its two addresses, once looked at
  std::uint64_t socketBytes_ = 0;
  NSURLSessionDownloadCompletionHandler completionHandler_;
  CURL* easy_ = nullptr;
  char curlError_[CURL_ERROR_SIZE] = {};
  int redirects_ = 0;
  std::string hopURL_;
  bool hopIsHTTPS_ = false;
  long hopStatus_ = 0;
  std::map<std::string, std::string> hopHeaders_;
  std::size_t hopHeaderBytes_ = 0;
  std::optional<std::string> hopLocation_;
  bool hopHeadersEnded_ = false;
  bool hopIsRedirect_ = false;
  std::uint64_t redirectBodyBytes_ = 0;
  std::uint64_t bodyBytes_ = 0;
  std::optional<NSURLErrorCode> failure_;    // set by a callback that aborted the transfer
  std::optional<std::string> refusedAddress_;  // a private address this hop did not connect to
  bool hopIsMapped_ = false;                   // the hop connects to a URL map's replacement
  std::shared_ptr<NSURLResponse> response_;  // of the last header block that ended
  int fd_ = -1;
  std::filesystem::path filePath_;
  std::optional<std::pair<std::uintmax_t, std::uintmax_t>> fileIdentity_;  // device, inode
};

}  // namespace platform
