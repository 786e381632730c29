// File: platform/host/shared/host_signals.h
//
// How the host takes SIGTERM, SIGINT and SIGHUP while it runs an extension: the signals
// are blocked in every thread and read from a signalfd by a watcher thread of the host's,
// so no signal handler runs and the reactions are ordinary code on an ordinary thread.
// The first signal is handed to `onFirst` (the service driver treats it as the device's
// expiry); a second one to `onSecond`, which is to end the process at once.
//
// Thread contract: made and destroyed on the host's main thread, before any other thread
// of the process starts that does not block these signals itself (threads started later
// inherit the blocked signals; the transfer thread blocks them from its start). The
// callbacks run on the watcher thread.

#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

class HostSignalWatch {
 public:
  using Reaction = std::function<void(int signal)>;

  HostSignalWatch(Reaction onFirst, Reaction onSecond);
  HostSignalWatch(const HostSignalWatch&) = delete;
  HostSignalWatch& operator=(const HostSignalWatch&) = delete;
  // Stops watching; the signals stay blocked until the process ends, so one that comes
  // during the last steps of the run waits rather than cutting them short.
  ~HostSignalWatch();

  // Whether the watch runs (a system without signalfd leaves the default actions).
  [[nodiscard]] bool watching() const { return signalDescriptor_ >= 0; }

 private:
  void watch();

  const Reaction onFirst_;
  const Reaction onSecond_;
  int signalDescriptor_ = -1;
  int stopDescriptor_ = -1;  // an eventfd that ends the watch
  std::thread watcher_;
};

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and so in every thread it
// starts later), so that one that comes stays pending until a HostSignalWatch reads it.
// NSExtensionMain calls it first of all.
void blockEndingSignals();

// Ends the process by `signal` with the signal's default action, as if it had never been
// blocked: for a watch's reaction that has nothing to wind down.
[[noreturn]] void endBySignal(int signal);

// "SIGTERM", "SIGINT", "SIGHUP"; the number for another signal.
[[nodiscard]] std::string signalName(int signal);

}  // namespace platform
