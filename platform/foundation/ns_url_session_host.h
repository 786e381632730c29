// File: platform/foundation/ns_url_session_host.h
//
// For the host only (platform_foundation_host): its controls of the URL sessions'
// transfers, which the extension's own code has no business calling (a warm-up, the
// shutdown at the end of a run, the record of each transfer, the files dropped at once,
// the count the drain waits on). They act on the transfers of the current process
// context, whose libcurl sessions share one transfer thread; a test's context ends its own
// transfers with it. The build shows this header only to what links
// platform_foundation_host, so service/ and content/ cannot include it (tests/layering
// checks that they cannot).
//
// Thread contract: each function says; all may be called from any thread.
//
// Example:
//   platform::NSURLSessionWarmUp();  // the first download is the run's next step
//   ...
//   platform::NSURLSessionShutdownAll();

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ns_error.h"

namespace platform {

// For a run whose first download is the usual next step: starts the session
// thread and libcurl now, in the background, so that the first resume() does not wait for
// them. Nothing once they run or after NSURLSessionShutdownAll; a process that downloads
// nothing ends the thread as usual. Any thread. The session thread, however early it
// starts, never takes SIGTERM, SIGINT or SIGHUP.
void NSURLSessionWarmUp();

// For the end of the process: drops every transfer still under way without
// calling its completion, removes its temporary file, and joins the session threads. Later
// resume() calls complete nothing. Returns once no session thread runs any more, or, when
// a completion or a file write does not return within half a second, once the files are
// removed and that thread is left to the end of the process. A name lookup under way is
// never waited for.
void NSURLSessionShutdownAll();

// For the host's record of what the platform saw: one record per transfer that
// ended, made on the session's thread just before the completion is called, in the order
// the transfers ended. Transfers that shutdown drops are not recorded.
struct NSURLSessionTransferRecord {
  std::string URL;                 // as the task was given, its password shown as ***
  std::optional<long> statusCode;  // of the last response; absent when none arrived
  std::uint64_t bytesReceived = 0; // body bytes of the last response that were stored
  std::shared_ptr<NSError> error;  // absent on success
};
using NSURLSessionTransferObserver = std::function<void(const NSURLSessionTransferRecord&)>;
// Installed once by the host before any task resumes; an empty one records nothing.
void NSURLSessionSetTransferObserver(NSURLSessionTransferObserver observer);

// For a process that ends at once without a shutdown (a second signal): removes
// every temporary download file of the process that no completion has moved, whatever the
// transfers are doing; a transfer that would make one afterwards fails instead. Any
// thread; returns at once.
void NSURLSessionDiscardFilesNow();

// For the drain after the first hand-back: how many resumed tasks, over all
// sessions, have not yet returned from their completion. May be called from any thread.
[[nodiscard]] std::size_t NSURLSessionActiveTransferCount();

}  // namespace platform
