#include "platform/testing/scripted_environment.h"

#include <algorithm>

namespace platform::testing {

Environment::Clock::time_point ScriptedEnvironment::now() {
  std::lock_guard lock(clockMutex_);
  return now_;
}

bool ScriptedEnvironment::waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&,
                                    Clock::time_point deadline,
                                    const std::function<bool()>& ready) {
  if (ready()) return true;
  advanceTo(deadline);
  return ready();
}

void ScriptedEnvironment::sleepUntil(Clock::time_point deadline) {
  std::unique_lock lock(clockMutex_);
  moved_.wait(lock, [&] { return now_ >= deadline; });
}

void ScriptedEnvironment::advance(Clock::duration step) {
  {
    std::lock_guard lock(clockMutex_);
    now_ += step;
  }
  moved_.notify_all();
}

void ScriptedEnvironment::advanceTo(Clock::time_point deadline) {
  {
    std::lock_guard lock(clockMutex_);
    now_ = std::max(now_, deadline);
  }
  moved_.notify_all();
}

}  // namespace platform::testing
