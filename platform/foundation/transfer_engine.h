// File: platform/foundation/transfer_engine.h
//
// Private to platform_foundation: the transfer thread that every libcurl session of one
// process context shares, with its curl multi handle, its download files and the host's
// transfer observer. The context makes its engine on first use (no thread, no curl
// yet); the first transfer or the host's warm-up starts the thread, and curl on it. The
// sessions and tasks are in ns_url_session_curl.cc, one download in curl_transfer.cc.
//
// Threads. One thread for all sessions keeps the thread count flat however many sessions
// the service makes (one per request), lets the transfers share curl's connection and DNS
// caches, and gives the end of the process one thread to join. Completions run on that
// thread too, one after another, like the serial delegate queue of a session on the
// device; a completion therefore must not block for long, which the service's (a file move
// and a type check) does not.
//
// The end is bounded: curl leaves a name lookup that is still under way to its own thread
// instead of waiting for it, and a transfer thread that still does not end within
// kShutdownWait is left behind, its files removed, rather than waited for.
//
// Thread contract: every member may be called from any thread, stop() from a completion
// too.

#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/curl_transfer.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"

namespace platform {

class TransferEngine {
 public:
  // `endsWithProcess`: the engine of the process's real context, which is never
  // destroyed; its transfers are ended at exit instead (see start()). `os` (the context's)
  // keeps the clock of the idle intervals and the download files, and outlives the engine.
  TransferEngine(bool endsWithProcess, OperatingSystem& os)
      : endsWithProcess_(endsWithProcess), os_(os), files_(os) {}
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;
  ~TransferEngine();

  // Takes the transfer over; after stop() it is dropped uncalled.
  void start(std::unique_ptr<CurlTransfer> transfer);
  // Starts the thread, and curl on it, before the first transfer; nothing once started
  // or stopped.
  void warmUp();

  // Resumed transfers that have neither returned from their completion nor been dropped.
  [[nodiscard]] std::size_t unfinishedCount() const { return unfinished_.load(); }

  // Drops the transfers not yet completed, their files removed, and waits for a completion
  // that is running to return, for up to kShutdownWait; later transfers are dropped at
  // once. `destroyDropped`: the dropped completions are released here once the thread has
  // ended; otherwise (the end of the process) they are kept, never destroyed. Again later:
  // nothing more.
  void stop(bool destroyDropped);

  // Whether stop() stopped waiting for the thread, which still uses the engine: then the
  // engine must never be destroyed.
  [[nodiscard]] bool leftBehind() const;

  // The operating system its transfers reach.
  [[nodiscard]] OperatingSystem& os() const { return os_; }

  // The engine's download files, which its transfers list while they may need removing.
  [[nodiscard]] DownloadFileList& downloadFiles() { return files_; }

  // The host's record (NSURLSessionSetTransferObserver); empty: none.
  void setObserver(NSURLSessionTransferObserver observer);

 private:
  // For the end of the process without NSURLSessionShutdownAll.
  static void stopAtExit();
  // Starts the transfer thread; mutex_ held.
  void launch();

  void run();
  void complete(std::unique_ptr<CurlTransfer> transfer, std::shared_ptr<NSError> error);
  void park(std::unique_ptr<CurlTransfer> transfer);
  void report(const NSURLSessionTransferRecord& record);

  // Constant after construction.
  const bool endsWithProcess_;
  OperatingSystem& os_;

  DownloadFileList files_;  // takes its own lock

  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  bool stopped_ = false;
  std::vector<std::unique_ptr<CurlTransfer>> incoming_;
  std::vector<std::unique_ptr<CurlTransfer>> abandoned_;
  std::thread worker_;
  bool workerEnded_ = false;       // the thread has left run()
  bool workerLeftBehind_ = false;  // stop() stopped waiting for it
  std::condition_variable workerEndedSignal_;
  // Made by the transfer thread as it starts and cleaned up after it has been joined; in
  // between only the transfer thread drives it, and other threads only wake it (under
  // mutex_, and only once it is set).
  CURLM* multi_ = nullptr;

  // Set by the host before transfers start; the lock keeps a late change from tearing a
  // call on the transfer thread.
  std::mutex observerMutex_;
  NSURLSessionTransferObserver observer_;  // guarded by observerMutex_

  // Read by the transfer thread between steps, so that a shutdown is seen without a lock.
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::size_t> unfinished_{0};
};

}  // namespace platform
