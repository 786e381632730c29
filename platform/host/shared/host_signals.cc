/*
 * Turns SIGTERM, SIGINT and SIGHUP into reads on a watcher thread, so that the reactions run there
 * as ordinary code. The signals are blocked first and stay pending until the thread's poll finds
 * them on a signalfd; an eventfd wakes the same poll to stop it. Blocking has to precede the start
 * of other threads, since an unblocked one could take the signal.
 */
#include "platform/host/shared/host_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {
namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void blockEndingSignals() {
  const sigset_t set = watchedSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The default action is restored before the unblock, so a pending instance or the raise ends the
// process as a death by signal, which the parent can see.
void endBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of these signals ends the process
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

HostSignalWatch::HostSignalWatch(Reaction onFirst, Reaction onSecond)
    : onFirst_(std::move(onFirst)), onSecond_(std::move(onSecond)) {
  const sigset_t set = watchedSignals();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  signalDescriptor_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  stopDescriptor_ = ::eventfd(0, EFD_CLOEXEC);
  // Without both descriptors nothing would read the signals, so they are unblocked again instead
  // of staying pending.
  if (signalDescriptor_ < 0 || stopDescriptor_ < 0) {
    if (signalDescriptor_ >= 0) ::close(signalDescriptor_);
    if (stopDescriptor_ >= 0) ::close(stopDescriptor_);
    signalDescriptor_ = stopDescriptor_ = -1;
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  watcher_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "host signals");
    watch();
  });
}

HostSignalWatch::~HostSignalWatch() {
  if (!watching()) return;
  const std::uint64_t one = 1;
  while (::write(stopDescriptor_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  // The thread polls both descriptors, so it must end before they are closed.
  watcher_.join();
  ::close(signalDescriptor_);
  ::close(stopDescriptor_);
}

void HostSignalWatch::watch() {
  int received = 0;
  while (true) {
    pollfd waits[2] = {{signalDescriptor_, POLLIN, 0}, {stopDescriptor_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop wins over a signal that is ready at the same time; that signal is left unread.
    if ((waits[1].revents & POLLIN) != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    const ssize_t got = ::read(signalDescriptor_, &info, sizeof info);
    if (got != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    // The count spans all three signals: SIGINT and then SIGTERM calls onFirst_, then onSecond_.
    if (++received == 1) {
      onFirst_(signal);
    } else {
      onSecond_(signal);
    }
  }
}

}  // namespace platform
