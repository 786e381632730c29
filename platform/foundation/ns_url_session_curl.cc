// File: platform/foundation/ns_url_session_curl.cc
//
// The real NSURLSession of the Linux host: downloads over libcurl. One download, hop by
// hop, is a CurlTransfer (curl_transfer.cc); this file holds the session, its tasks and the
// transfer thread that drives them.
//
// Threads. Every transfer of the process runs on one transfer thread that drives a single
// curl multi handle, started by the first resume(). One thread for all sessions keeps the
// thread count flat however many sessions the service makes (one per request), lets the
// transfers share curl's connection and DNS caches, and gives the end of the process one
// thread to join. Completions run on that thread too, one after another, like the serial
// delegate queue of a session on the device; a completion therefore must not block for
// long, which the service's (a file move and a type check) does not.
//
// The end of the process is bounded: curl leaves a name lookup that is still under way to
// its own thread instead of waiting for it, and a transfer thread that still does not end
// within kShutdownWait is left behind, its files removed, rather than waited for.

#include <curl/curl.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/curl_transfer.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/url_session_curl.h"

namespace platform {

namespace {

// The longest the transfer thread sleeps when curl names no earlier deadline; new
// transfers and shutdown wake it at once through curl_multi_wakeup.
constexpr int kPollMilliseconds = 1000;
constexpr const char* kThreadName = "NSURLSession";
// How long shutdown waits for the transfer thread to end. With curl's quick exit it ends
// within one step; only a completion or a file write that hangs makes it wait this long.
constexpr std::chrono::milliseconds kShutdownWait{500};

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
  void start(std::unique_ptr<CurlTransfer> transfer) {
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
        std::lock_guard ended(mutex_);
        workerEnded_ = true;
        workerEndedSignal_.notify_all();
      });
    } else {
      curl_multi_wakeup(multi_);
    }
  }

  std::size_t unfinishedCount() const { return unfinished_.load(); }

  // Waits for a completion that is running to return, for up to kShutdownWait; the ones
  // not yet called are dropped.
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
      if (workerLeftBehind_) return;
      worker = std::move(worker_);
    }
    if (worker.joinable()) {
      std::unique_lock lock(mutex_);
      if (!workerEndedSignal_.wait_for(lock, kShutdownWait, [this] { return workerEnded_; })) {
        // Still in a completion or a write that does not return: the thread keeps the multi
        // handle and its transfers, and only their files go now.
        workerLeftBehind_ = true;
        lock.unlock();
        worker.detach();
        discardEveryDownloadFileNow();
        return;
      }
      lock.unlock();
      worker.join();
    }

    std::vector<std::unique_ptr<CurlTransfer>> dropped;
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
      static auto* parked = new std::vector<std::unique_ptr<CurlTransfer>>();
      for (auto& transfer : dropped) parked->push_back(std::move(transfer));
    }
  }

 private:
  TransferEngine() = default;

  void run() {
    std::unordered_map<CURL*, std::unique_ptr<CurlTransfer>> active;
    while (!stopRequested_.load()) {
      std::vector<std::unique_ptr<CurlTransfer>> arrived;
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
        std::unique_ptr<CurlTransfer> transfer = std::move(it->second);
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
  void complete(std::unique_ptr<CurlTransfer> transfer, std::shared_ptr<NSError> error) {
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
  void park(std::unique_ptr<CurlTransfer> transfer) {
    transfer->discardFile();
    std::lock_guard lock(mutex_);
    abandoned_.push_back(std::move(transfer));
    unfinished_.fetch_sub(1);
  }

  std::mutex mutex_;
  // State below is protected by mutex_.
  bool stopped_ = false;
  std::vector<std::unique_ptr<CurlTransfer>> incoming_;
  std::vector<std::unique_ptr<CurlTransfer>> abandoned_;
  std::thread worker_;
  bool workerEnded_ = false;       // the thread has left run()
  bool workerLeftBehind_ = false;  // shutdown stopped waiting for it
  std::condition_variable workerEndedSignal_;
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
  TransferEngine::shared().start(std::make_unique<CurlTransfer>(
      selfAs<CurlDownloadTask>(), session_->configuration(), session_->certificates(), URL_,
      std::move(completion)));
}

}  // namespace

std::shared_ptr<NSURLSession> makeCurlSession(const NSURLSessionConfiguration& configuration) {
  return std::make_shared<CurlSession>(configuration);
}

void NSURLSessionShutdownAll() { TransferEngine::shared().stop(/*destroyDropped=*/true); }

void NSURLSessionDiscardFilesNow() { discardEveryDownloadFileNow(); }

std::size_t NSURLSessionActiveTransferCount() { return TransferEngine::shared().unfinishedCount(); }

}  // namespace platform
