// File: platform/host/service/service_hand_backs.h
//
// The host's side of a notification service extension's content handler: every call is
// recorded, in order, with a copy of the content as it stood at the call (the extension
// may change the object afterwards; the device shows what it was handed). The first call
// is what the device displays; later ones are recorded and otherwise ignored, as the
// device ignores a second hand-back for one request.
//
// Thread contract: handler() may be called from any thread, any number of times, also at
// the same time and after the host stopped waiting. The waits are for the host's main
// thread.
//
// Example:
//   auto handBacks = std::make_shared<ServiceHandBacks>();
//   extension->didReceiveNotificationRequest(request, handBacks->handler());
//   if (!handBacks->waitForHandBack(0, deadline)) extension->serviceExtensionTimeWillExpire();

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/usernotifications/un_notification_content.h"
#include "platform/usernotifications/un_notification_service_extension.h"

namespace platform {

class ServiceHandBacks : public std::enable_shared_from_this<ServiceHandBacks> {
 public:
  // A content handler that records into this object. It holds a strong reference to the
  // recorder, so it stays safe to call however long the extension keeps it.
  [[nodiscard]] UNNotificationContentHandler handler();

  // Waits until more than `count` hand-backs were recorded or `deadline` passed by the
  // current environment's clock; true in the first case.
  [[nodiscard]] bool waitForHandBack(std::size_t count,
                                     std::chrono::steady_clock::time_point deadline) const;

  // As waitForHandBack, but it also ends, with false, once interrupt() has been called.
  [[nodiscard]] bool waitForHandBackOrInterruption(
      std::size_t count, std::chrono::steady_clock::time_point deadline) const;

  // Any thread: the run was interrupted by `signal`; wakes the waits that watch for it.
  void interrupt(int signal);
  // The signal of the first interrupt() call, if any.
  [[nodiscard]] std::optional<int> interruption() const;

  [[nodiscard]] std::size_t count() const;
  // Copies of the contents handed back, in call order; null for a call with no content.
  [[nodiscard]] std::vector<std::shared_ptr<const UNNotificationContent>> recorded() const;

 private:
  void record(const std::shared_ptr<UNNotificationContent>& content);

  // State below is protected by mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable recordedOne_;
  std::vector<std::shared_ptr<const UNNotificationContent>> handBacks_;
  std::optional<int> interruption_;
};

}  // namespace platform
