#include "platform/testing/fake_url_session.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/foundation/process_context.h"

namespace platform::testing {

FakeURLSession::Task::Task(std::shared_ptr<Session> session, std::shared_ptr<NSURL> url,
                           NSURLSessionDownloadCompletionHandler completion)
    : session_(std::move(session)), URL_(std::move(url)), completion_(std::move(completion)) {}

void FakeURLSession::Task::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++resumeCount_;
}

int FakeURLSession::Task::resumeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resumeCount_;
}

bool FakeURLSession::Task::hasCompletion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(completion_);
}

void FakeURLSession::Task::complete(std::shared_ptr<NSURL> location,
                                    std::shared_ptr<NSURLResponse> response,
                                    std::shared_ptr<NSError> error) {
  NSURLSessionDownloadCompletionHandler completion;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resumeCount_ == 0) {
      ADD_FAILURE() << "completing a download task that was never resumed";
      return;
    }
    if (!completion_) {
      ADD_FAILURE() << "completing a download task a second time";
      return;
    }
    // Taken out before the call so that the task reads as done at once and a second
    // complete() from another thread cannot call it again.
    completion = std::exchange(completion_, nullptr);
  }
  completion(std::move(location), std::move(response), std::move(error));
  // Released here, once the call has returned, as the real session does: whatever the
  // completion captured goes now, not when the task or the fake goes.
  completion = nullptr;
}

std::thread FakeURLSession::Task::completeOnNewThread(std::shared_ptr<NSURL> location,
                                                      std::shared_ptr<NSURLResponse> response,
                                                      std::shared_ptr<NSError> error) {
  // The thread holds the task, as a running real task keeps itself alive.
  return std::thread([self = selfAs<Task>(), location = std::move(location),
                      response = std::move(response), error = std::move(error)]() mutable {
    self->complete(std::move(location), std::move(response), std::move(error));
  });
}

void FakeURLSession::Task::dropCompletion() {
  NSURLSessionDownloadCompletionHandler completion;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    completion = std::exchange(completion_, nullptr);
  }
  // Destroyed outside the lock: what it captured may run arbitrary code as it goes.
}

FakeURLSession::Session::Session(std::weak_ptr<FakeURLSession> owner,
                                 std::shared_ptr<NSURLSessionConfiguration> configuration)
    : owner_(std::move(owner)), configuration_(std::move(configuration)) {}

std::shared_ptr<NSURLSessionDownloadTask> FakeURLSession::Session::downloadTaskWithURL(
    std::shared_ptr<NSURL> url, NSURLSessionDownloadCompletionHandler completionHandler) {
  // The task holds its session, so the session lives as long as any of its tasks.
  auto task =
      std::make_shared<Task>(selfAs<Session>(), std::move(url), std::move(completionHandler));
  if (const std::shared_ptr<FakeURLSession> owner = owner_.lock()) owner->recordTask(task);
  return task;
}

std::shared_ptr<FakeURLSession> FakeURLSession::install() {
  std::shared_ptr<FakeURLSession> fake(new FakeURLSession());
  // Weak, so that the installed factory does not keep the fake alive past the test.
  ProcessContext::current().setSessionFactory(
      [owner = std::weak_ptr<FakeURLSession>(fake)](
          std::shared_ptr<NSURLSessionConfiguration> configuration)
          -> std::shared_ptr<NSURLSession> {
        auto session = std::make_shared<Session>(owner, std::move(configuration));
        if (const std::shared_ptr<FakeURLSession> strongOwner = owner.lock()) {
          strongOwner->recordSession(session);
        }
        return session;
      });
  return fake;
}

FakeURLSession::~FakeURLSession() {
  ProcessContext::current().setSessionFactory({});
  std::vector<std::shared_ptr<Task>> tasks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks = tasks_;
  }
  for (const std::shared_ptr<Task>& task : tasks) task->dropCompletion();
}

std::vector<std::shared_ptr<FakeURLSession::Session>> FakeURLSession::sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

std::vector<std::shared_ptr<FakeURLSession::Task>> FakeURLSession::tasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_;
}

void FakeURLSession::recordSession(std::shared_ptr<Session> session) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.push_back(std::move(session));
}

void FakeURLSession::recordTask(std::shared_ptr<Task> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

}  // namespace platform::testing
