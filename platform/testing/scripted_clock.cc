#include "platform/testing/scripted_clock.h"

#include <algorithm>

namespace platform::testing {

OperatingSystem::Clock::time_point ScriptedClock::now() {
  std::lock_guard lock(clockMutex_);
  return now_;
}

bool ScriptedClock::waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&,
                                    Clock::time_point deadline,
                                    const std::function<bool()>& ready) {
  if (ready()) return true;
  advanceTo(deadline);
  return ready();
}

void ScriptedClock::sleepUntil(Clock::time_point deadline) {
  std::unique_lock lock(clockMutex_);
  moved_.wait(lock, [&] { return now_ >= deadline; });
}

void ScriptedClock::advance(Clock::duration step) {
  {
    std::lock_guard lock(clockMutex_);
    now_ += step;
  }
  moved_.notify_all();
}

void ScriptedClock::advanceTo(Clock::time_point deadline) {
  {
    std::lock_guard lock(clockMutex_);
    now_ = std::max(now_, deadline);
  }
  moved_.notify_all();
}

}  // namespace platform::testing
