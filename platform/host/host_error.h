// File: platform/host/host_error.h
//
// How the extension host reports a fault of its input: an NSError of the host's own domain
// whose code is the process's exit status (the BSD sysexits values that command-line tools
// use), and whose description says what was wrong and where. The host's readers (bundle,
// notification file, command line) return these; NSExtensionMain prints the description on
// standard error and exits with the code. Nothing of it reaches the extension.
//
// Thread contract: plain values and pure functions, usable from any thread.

#pragma once

#include <sysexits.h>

#include <memory>
#include <string_view>

#include "platform/foundation/ns_error.h"

namespace platform {

inline constexpr std::string_view NSExtensionHostErrorDomain = "NSExtensionHostErrorDomain";

enum NSExtensionHostExitStatus : int {
  kExitSuccess = 0,
  kExitUsage = EX_USAGE,             // 64: the command line is wrong
  kExitDataError = EX_DATAERR,       // 65: the notification file is not a usable payload
  kExitNoInput = EX_NOINPUT,         // 66: the notification file cannot be read
  kExitCannotCreate = EX_CANTCREAT,  // 73: the download directory or --result cannot be made
  kExitConfiguration = EX_CONFIG,    // 78: the bundle itself is broken
};

[[nodiscard]] inline std::shared_ptr<NSError> NSExtensionHostError(NSExtensionHostExitStatus status,
                                                                   std::string_view description) {
  return NSError::errorWithDomain(NSExtensionHostErrorDomain, status, description);
}

}  // namespace platform
