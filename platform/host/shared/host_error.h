// File: platform/host/shared/host_error.h
//
// How the extension host reports a fault of its input: a HostError, which is the fault (the
// file, the place in it and what was wrong, in the wording of
// platform/foundation/file_fault.h), the input it was found in, and the exit status that
// follows from the two. The host's readers (command line, bundle, notification file, result
// document, download directory) and the drivers give these; the host prints line() on
// standard error and exits with exitStatus. Nothing of it reaches the extension, which
// sees the framework's NSError only.
//
// The exit statuses are the BSD sysexits values that command-line tools use, one table for
// every reader:
//
//   input               cannot be read   too large   not valid / not expected   unwritable
//   command line              64             64                 64                  64
//   notification file         66             65                 65                  -
//   bundle                    78             78                 78                  -
//   service result            66             66                 65                  -
//   output file               73             73                 73                  73
//
// Every reader and step of the host gives its value or its HostError as one HostResult<T>
// (host_result.h), the one way the host fails.
//
// Example:
//   const platform::HostError error = platform::HostError::of(
//       platform::HostInput::kNotificationFile, platform::FileFault::unreadable(file, bytes, cap));
//   writeHostMessage(error.line());  // "FILE: cannot be read: ..."
//   return error.exitStatus;         // 66
//
// Thread contract: plain values and pure functions, usable from any thread.

#pragma once

#include <sysexits.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/ns_error.h"

namespace platform {

enum NSExtensionHostExitStatus : int {
  kExitSuccess = 0,
  kExitUsage = EX_USAGE,             // 64: the command line is wrong
  kExitDataError = EX_DATAERR,       // 65: the notification file is not a usable payload
  kExitNoInput = EX_NOINPUT,         // 66: the notification file cannot be read
  kExitCannotCreate = EX_CANTCREAT,  // 73: the download directory or --result cannot be made
  kExitConfiguration = EX_CONFIG,    // 78: the bundle itself is broken
};

// The input of the host a fault was found in.
enum class HostInput {
  kCommandLine,
  kNotificationFile,  // --notification
  kBundle,            // Info.plist, the storyboard, the executable's own place
  kServiceResult,     // the banner tool's --result, a result of the service program
  kOutput,            // --result, --tmp-dir, --render, a download directory
};

// The exit status of a fault of `kind` in `input` (the table at the top).
[[nodiscard]] int hostExitStatus(HostInput input, FileFault::Kind kind);

struct HostError {
  HostInput input = HostInput::kBundle;
  int exitStatus = kExitConfiguration;
  FileFault fault;

  // The error for `fault` found in `input`, with the table's exit status.
  [[nodiscard]] static HostError of(HostInput input, FileFault fault);

  // A fault that a framework reader handed on as an NSError (the storyboard reader, the
  // outlet check): its description is already the fault's line (NSErrorWithFileFault),
  // and its code says the kind.
  [[nodiscard]] static HostError fromFrameworkError(HostInput input, const NSError& error);

  // The one line the host prints for it, after the program's name: the fault's text,
  // after "the bundle is broken: " for a fault of the bundle.
  [[nodiscard]] std::string line() const;
};

}  // namespace platform
