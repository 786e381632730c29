// File: platform/foundation/transfer_engine.cc
//
// The transfer thread's loop over curl's multi handle, the hand-over of each ended transfer
// to its completion, and the bounded stop.

#include "platform/foundation/transfer_engine.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

// The longest the transfer thread sleeps when curl names no earlier deadline; new
// transfers and shutdown wake it at once through curl_multi_wakeup.
constexpr int kPollMilliseconds = 1000;
constexpr const char* kThreadName = "NSURLSession";
// How long stop() waits for the transfer thread to end. With curl's quick exit it ends
// within one step; only a completion or a file write that hangs makes it wait this long.
constexpr std::chrono::milliseconds kShutdownWait{500};

// How long the transfer thread may sleep: until the earliest idle deadline still ahead, so
// that a stalled transfer ends when its idle interval runs out, not at curl's own next
// look, up to a second later; at most kPollMilliseconds. A deadline already behind is left
// to curl's look (its progress call ends the transfer), so that a transfer in a step where
// curl does not look yet (a name lookup) cannot make the thread spin.
int pollMilliseconds(OperatingSystem& os,
                     const std::unordered_map<CURL*, std::unique_ptr<CurlTransfer>>& active) {
  const auto now = os.now();
  std::chrono::milliseconds::rep milliseconds = kPollMilliseconds;
  for (const auto& [easy, transfer] : active) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(transfer->idleDeadline() - now).count();
    if (left > 0) milliseconds = std::min(milliseconds, left);
  }
  return static_cast<int>(milliseconds);
}

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Left to OpenSSL, its tables would be freed by an exit handler of its own, which it
    // registers as curl starts, after the engine's: at exit it would run first, and pull
    // OpenSSL from under a transfer thread still starting curl or reading a TLS record.
    // The end of the process frees them anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// Blocks the requests to end the process on the calling thread for its lifetime, so that a
// thread started meanwhile is born with them blocked.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous_);
  }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;
  ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// The real environment's engine once its thread has started; set once, read at exit.
std::atomic<TransferEngine*> gEngineEndingWithProcess{nullptr};

}  // namespace

TransferEngine::~TransferEngine() { stop(/*destroyDropped=*/true); }

void TransferEngine::stopAtExit() {
  // The end of the process without NSURLSessionShutdownAll: still no thread is left
  // running and no temporary file stays behind. The dropped completions are not even
  // destroyed: what they hold may point into objects that static destruction has already
  // taken away, and the process is ending anyway.
  if (TransferEngine* engine = gEngineEndingWithProcess.load()) engine->stop(false);
}

void TransferEngine::start(std::unique_ptr<CurlTransfer> transfer) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    transfer.reset();
    return;
  }
  incoming_.push_back(std::move(transfer));
  unfinished_.fetch_add(1);
  if (!worker_.joinable()) {
    launch();
  } else if (multi_ != nullptr) {
    curl_multi_wakeup(multi_);
  }
  // Else the thread is still starting curl; it takes the transfer before it first waits.
}

void TransferEngine::warmUp() {
  std::lock_guard lock(mutex_);
  if (!stopped_ && !worker_.joinable()) launch();
}

void TransferEngine::launch() {
  if (endsWithProcess_ && gEngineEndingWithProcess.exchange(this) == nullptr) {
    // Registered as the thread first starts, so that the end of the process stops it
    // before it destroys anything made earlier (the log writer, the host's objects),
    // while those still stand.
    std::atexit(&TransferEngine::stopAtExit);
  }
  // The requests to end the process are never the transfer thread's to take: they reach
  // the host's main thread or its watch however early the thread starts.
  const EndingSignalsBlocked blocked;
  // curl starts on the new thread, and the caller goes on meanwhile: no other thread uses
  // curl, and this libcurl's global start is thread-safe (its "threadsafe" feature).
  worker_ = std::thread([this] {
    initialiseCurlOnce();
    CURLM* multi = curl_multi_init();
    {
      std::lock_guard ready(mutex_);
      multi_ = multi;
    }
    run();
    std::lock_guard ended(mutex_);
    workerEnded_ = true;
    workerEndedSignal_.notify_all();
  });
  // Named from here rather than by the thread itself, so that it has its name as soon as
  // it exists: a debugger, top or a test can tell it from other threads.
  pthread_setname_np(worker_.native_handle(), kThreadName);
}

void TransferEngine::stop(bool destroyDropped) {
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
      files_.discardAllNow();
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

bool TransferEngine::leftBehind() const {
  std::lock_guard lock(mutex_);
  return workerLeftBehind_;
}

void TransferEngine::setObserver(NSURLSessionTransferObserver observer) {
  std::lock_guard lock(observerMutex_);
  observer_ = std::move(observer);
}

void TransferEngine::report(const NSURLSessionTransferRecord& record) {
  std::lock_guard lock(observerMutex_);
  if (observer_) observer_(record);
}

void TransferEngine::run() {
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
    curl_multi_poll(multi_, nullptr, 0, pollMilliseconds(os_, active), nullptr);
  }
  for (auto& [easy, transfer] : active) {
    curl_multi_remove_handle(multi_, easy);
    park(std::move(transfer));
  }
}

// Transfer thread. The completion's captures are released last, after the task and
// session references and after the unmoved file is gone: a caller that watches its
// captured objects go sees the whole transfer finished.
void TransferEngine::complete(std::unique_ptr<CurlTransfer> transfer,
                              std::shared_ptr<NSError> error) {
  report(transfer->record(error));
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
void TransferEngine::park(std::unique_ptr<CurlTransfer> transfer) {
  transfer->discardFile();
  std::lock_guard lock(mutex_);
  abandoned_.push_back(std::move(transfer));
  unfinished_.fetch_sub(1);
}

}  // namespace platform
