// File: platform/foundation/ns_url_session_curl.cc
//
// The real NSURLSession of the Linux host: downloads over libcurl. Each resumed task is a
// CurlTransfer (curl_transfer.cc) handed to the transfer engine of the current process
// context (transfer_engine.cc), whose one thread drives every transfer; the host's
// seams over transfers are views of that engine.

#include <memory>
#include <mutex>
#include <utility>

#include "platform/foundation/curl_transfer.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/transfer_engine.h"
#include "platform/foundation/url_session_curl.h"

namespace platform {

namespace {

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
      : configuration_(std::make_shared<const NSURLSessionConfiguration>(configuration)),
        certificates_(readTrustedCertificates(configuration)) {}

  std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithURL(
      std::shared_ptr<NSURL> url,
      NSURLSessionDownloadCompletionHandler completionHandler) override {
    return std::make_shared<CurlDownloadTask>(selfAs<CurlSession>(), std::move(url),
                                              std::move(completionHandler));
  }

  const std::shared_ptr<const NSURLSessionConfiguration>& configuration() const {
    return configuration_;
  }
  const std::shared_ptr<const TrustedCertificates>& certificates() const { return certificates_; }

 private:
  // Constant after construction, shared read-only with the session's transfers.
  const std::shared_ptr<const NSURLSessionConfiguration> configuration_;
  const std::shared_ptr<const TrustedCertificates> certificates_;
};

void CurlDownloadTask::resume() {
  NSURLSessionDownloadCompletionHandler completion;
  {
    std::lock_guard lock(mutex_);
    if (resumed_) return;
    resumed_ = true;
    completion = std::move(completionHandler_);
  }
  TransferEngine& engine = ProcessContext::current().transferEngine();
  engine.start(std::make_unique<CurlTransfer>(engine.downloadFiles(), selfAs<CurlDownloadTask>(),
                                              session_->configuration(),
                                              session_->certificates(), URL_,
                                              std::move(completion)));
}

}  // namespace

std::shared_ptr<NSURLSession> makeCurlSession(const NSURLSessionConfiguration& configuration) {
  return std::make_shared<CurlSession>(configuration);
}

void NSURLSessionWarmUp() { ProcessContext::current().transferEngine().warmUp(); }

void NSURLSessionShutdownAll() {
  ProcessContext::current().transferEngine().stop(/*destroyDropped=*/true);
}

void NSURLSessionDiscardFilesNow() {
  ProcessContext::current().transferEngine().downloadFiles().discardAllNow();
}

std::size_t NSURLSessionActiveTransferCount() {
  return ProcessContext::current().transferEngine().unfinishedCount();
}

void NSURLSessionSetTransferObserver(NSURLSessionTransferObserver observer) {
  ProcessContext::current().transferEngine().setObserver(std::move(observer));
}

}  // namespace platform
