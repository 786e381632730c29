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
// Example:
//   HostError error;
//   auto bundle = readExtensionBundle(directory, &error);
//   if (!bundle) return failWithHostError(error);  // "...: the bundle is broken: FILE: ..."
//
// A step of a driver or the banner tool that can end the run gives a HostResult<T>: its
// value, or the HostError that ends the run (an expected-like type: the one way a step of
// the host fails). The run then writes the error and exits with its status:
//   HostResult<Principal> principal = choosePrincipalClass(bundle, classes);
//   if (!principal) return failWithHostError(principal.error());
//
// Thread contract: plain values and pure functions, usable from any thread.

#pragma once

#include <sysexits.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>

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

// The value of a step that can end the run, or the HostError that ends it. Unchecked
// access is a programming fault: value() of an error and error() of a value both stop the
// process (std::get's exception is not caught).
template <class T>
class [[nodiscard]] HostResult {
 public:
  // Implicit, as std::expected's: a step returns its value or its error as they are.
  HostResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  HostResult(HostError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  [[nodiscard]] const HostError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, HostError> state_;
};

// A step that gives nothing but can end the run.
template <>
class [[nodiscard]] HostResult<void> {
 public:
  HostResult() = default;
  HostResult(HostError error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const HostError& error() const { return error_; }

 private:
  HostError error_;
  bool failed_ = false;
};

// Stores `error` in the slot if the caller gave one; the host's error slot is
// `HostError* error`, the platform's form with the host's type.
inline void setHostError(HostError* slot, HostError error) {
  if (slot != nullptr) *slot = std::move(error);
}

}  // namespace platform
