// File: platform/testing/fake_url_session.h
//
// FakeURLSession: a scripted stand-in for the URL-loading boundary, for tests of code that
// downloads through NSURLSession. While installed, NSURLSession::sessionWithConfiguration
// makes fake sessions: nothing goes to the network, every session and download task is
// recorded, and the test ends each transfer by hand with the (location, response, error)
// it wants the completion to see, on its own thread or on a new one.
//
// Like the real session, a fake task keeps its session alive, calls its completion at most
// once, and drops the completion (and whatever it captured) as soon as the call returns.
// The fake also keeps every session and task it made until it is destroyed, so a test can
// look at them after the code under test has dropped its references. Destroying the fake
// drops every completion not yet called without calling it, as the host does when the
// process ends. Unlike the real session it leaves the file at `location` alone after the
// completion returns, so that a test can see what the completion did with it.
//
// Example:
//   auto urlSession = platform::testing::FakeURLSession::install();
//   service->didReceiveNotificationRequest(request, handler);
//   ASSERT_EQ(urlSession->tasks().size(), 1u);
//   urlSession->tasks()[0]->complete(location, nullptr, nullptr);
//
// Thread contract: sessions and tasks may be made, resumed and completed from any thread.
// One fake at a time; install it before the code under test makes sessions and destroy it
// after every completion thread has been joined.

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_url_session.h"

namespace platform::testing {

class FakeURLSession {
 public:
  class Session;

  // A download task of a fake session. Its completion runs only when the test says so.
  class Task final : public NSURLSessionDownloadTask {
   public:
    Task(std::shared_ptr<Session> session, std::shared_ptr<NSURL> url,
         NSURLSessionDownloadCompletionHandler completion);

    // Counts the call; the transfer "runs" until the test completes it.
    void resume() override;

    const std::shared_ptr<NSURL>& URL() const { return URL_; }
    const std::shared_ptr<Session>& session() const { return session_; }
    [[nodiscard]] int resumeCount() const;
    // True until the completion has been called and dropped (or the fake has gone).
    [[nodiscard]] bool hasCompletion() const;

    // Calls the completion on this thread with the given values, then drops it. Fails the
    // current test, without calling anything, if the task was never resumed or has already
    // been completed.
    void complete(std::shared_ptr<NSURL> location, std::shared_ptr<NSURLResponse> response,
                  std::shared_ptr<NSError> error);
    // The same on a new thread, as the real session calls completions on threads of its
    // own. The caller joins the thread.
    [[nodiscard]] std::thread completeOnNewThread(std::shared_ptr<NSURL> location,
                                                  std::shared_ptr<NSURLResponse> response,
                                                  std::shared_ptr<NSError> error);

   private:
    friend class FakeURLSession;
    // Drops the completion without calling it.
    void dropCompletion();

    const std::shared_ptr<Session> session_;
    const std::shared_ptr<NSURL> URL_;
    mutable std::mutex mutex_;
    int resumeCount_ = 0;                               // guarded by mutex_
    NSURLSessionDownloadCompletionHandler completion_;  // guarded by mutex_; empty once done
  };

  // A session the fake made, with the configuration it was made from.
  class Session final : public NSURLSession {
   public:
    Session(std::weak_ptr<FakeURLSession> owner,
            std::shared_ptr<NSURLSessionConfiguration> configuration);

    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithURL(
        std::shared_ptr<NSURL> url,
        NSURLSessionDownloadCompletionHandler completionHandler) override;

    const std::shared_ptr<NSURLSessionConfiguration>& configuration() const {
      return configuration_;
    }

   private:
    const std::weak_ptr<FakeURLSession> owner_;
    const std::shared_ptr<NSURLSessionConfiguration> configuration_;
  };

  // Makes sessionWithConfiguration produce fake sessions until the result is destroyed,
  // which restores the real session.
  [[nodiscard]] static std::shared_ptr<FakeURLSession> install();
  ~FakeURLSession();
  FakeURLSession(const FakeURLSession&) = delete;
  FakeURLSession& operator=(const FakeURLSession&) = delete;

  // Every session and task made so far, in the order they were made.
  [[nodiscard]] std::vector<std::shared_ptr<Session>> sessions() const;
  [[nodiscard]] std::vector<std::shared_ptr<Task>> tasks() const;

 private:
  FakeURLSession() = default;
  void recordSession(std::shared_ptr<Session> session);
  void recordTask(std::shared_ptr<Task> task);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Session>> sessions_;  // guarded by mutex_
  std::vector<std::shared_ptr<Task>> tasks_;        // guarded by mutex_
};

}  // namespace platform::testing
