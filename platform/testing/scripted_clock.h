// File: platform/testing/scripted_clock.h
//
// ScriptedClock: an operating system whose clock moves only when the code under test waits
// on it or the test advances it. A wait whose condition is not met moves the clock to its
// deadline at once instead of blocking, so a host that would wait a grace of a second runs
// in no time. A sleep does not move the clock: it blocks until waits or advance() have
// moved it past its deadline, so a test's own thread can act "after the grace" exactly
// when the host has let the grace run out. This suits code whose waits are met by work
// done on the waiting thread, or by such a sleeper; a wait for another thread's real-time
// work (a signal) needs the real clock. A download's idle interval is measured on it too,
// so a test can let a stalled download's interval run out by advancing it: the transfer
// thread looks at the clock about once a second of real time. Everything but the clock is
// the real operating system's.
//
// Example:
//   auto* clock = new platform::testing::ScriptedClock();
//   platform::ScopedProcessContext context{std::unique_ptr<platform::OperatingSystem>(clock)};
//   clock->advance(std::chrono::seconds(61));
//
// Thread contract: any thread.

#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/foundation/posix_operating_system.h"

namespace platform::testing {

class ScriptedClock final : public PosixOperatingSystem {
 public:
  Clock::time_point now() override;
  bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 Clock::time_point deadline, const std::function<bool()>& ready) override;
  void sleepUntil(Clock::time_point deadline) override;

  // Moves the clock on by `step`.
  void advance(Clock::duration step);

 private:
  void advanceTo(Clock::time_point deadline);

  std::mutex clockMutex_;
  std::condition_variable moved_;  // the clock moved on; sleepers look again
  // Starts at the real clock's reading, so deadlines the code computes stay in range.
  Clock::time_point now_ = Clock::now();  // guarded by clockMutex_
};

}  // namespace platform::testing
