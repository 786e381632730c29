/*
 * Gathers what the extension hands back, on whatever thread it calls, into one list under a mutex,
 * and wakes the host's waits through a condition variable. The lambda from handler() calls
 * record(), which appends a copy and notifies. interrupt() notifies the same variable, so a waiter
 * re-checks its predicate under the lock to learn what happened. Waits compare the list's size
 * with the caller's count: passing the current count waits for the next hand-back.
 */
#include "platform/host/service/service_hand_backs.h"

#include <string>

#include "platform/foundation/process_context.h"
#include "platform/host/shared/host_message.h"

namespace platform {

// The recorder must already be owned by a shared_ptr; otherwise shared_from_this throws
// std::bad_weak_ptr.
UNNotificationContentHandler ServiceHandBacks::handler() {
  // Keeps the recorder alive for as long as the extension holds the handler.
  auto self = shared_from_this();
  return [self](std::shared_ptr<UNNotificationContent> content) { self->record(content); };
}

void ServiceHandBacks::record(const std::shared_ptr<UNNotificationContent>& content) {
  // Copied before taking the lock: the copy reads only the caller's object.
  std::shared_ptr<const UNNotificationContent> snapshot;
  // Null content leaves a null snapshot that is still pushed, so it counts as a hand-back and ends
  // a wait.
  if (content) snapshot = std::make_shared<UNMutableNotificationContent>(*content);
  std::size_t number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handBacks_.push_back(std::move(snapshot));
    // Read under the same lock as the push, so of two simultaneous calls just one sees 1.
    number = handBacks_.size();
  }
  recordedOne_.notify_all();
  if (number == 1 && !content) {
    writeHostMessage("the extension handed back no content; the notification is shown as it came");
  } else if (number > 1) {
    writeHostMessage("hand-back " + std::to_string(number) +
                     " recorded; the device keeps showing the first");
  }
}

bool ServiceHandBacks::waitForHandBack(std::size_t count,
                                       std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return os().waitUntil(recordedOne_, lock, deadline,
                                          [&] { return handBacks_.size() > count; });
}

bool ServiceHandBacks::waitForHandBackOrInterruption(
    std::size_t count, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  (void)os().waitUntil(recordedOne_, lock, deadline, [&] {
    return handBacks_.size() > count || interruption_.has_value();
  });
  // The wait's own result would also be true for an interruption; the size tells them apart, and a
  // hand-back wins if both arrived.
  return handBacks_.size() > count;
}

void ServiceHandBacks::interrupt(int signal) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!interruption_) interruption_ = signal;
  }
  recordedOne_.notify_all();
}

std::optional<int> ServiceHandBacks::interruption() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interruption_;
}

std::size_t ServiceHandBacks::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handBacks_.size();
}

std::vector<std::shared_ptr<const UNNotificationContent>> ServiceHandBacks::recorded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handBacks_;
}

}  // namespace platform
