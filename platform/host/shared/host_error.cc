/*
 * Maps a fault and the input it was found in to an exit status through one switch, which both ways
 * of building a HostError reach through of().
 */
#include "platform/host/shared/host_error.h"

namespace platform {

int hostExitStatus(HostInput input, FileFault::Kind kind) {
  using Kind = FileFault::Kind;
  switch (input) {
    case HostInput::kCommandLine:
      return kExitUsage;
    case HostInput::kNotificationFile:
      return kind == Kind::kUnreadable ? kExitNoInput : kExitDataError;
    case HostInput::kBundle:
      return kExitConfiguration;
    case HostInput::kServiceResult:
      return kind == Kind::kUnreadable || kind == Kind::kTooLarge ? kExitNoInput : kExitDataError;
    case HostInput::kOutput:
      return kExitCannotCreate;
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return kExitConfiguration;
}

HostError HostError::of(HostInput input, FileFault fault) {
  HostError error;
  error.input = input;
  // The kind has to be read before the fault is moved from.
  error.exitStatus = hostExitStatus(input, fault.kind);
  error.fault = std::move(fault);
  return error;
}

// For a notification file, NSFileReadNoSuchFileError in the Cocoa domain becomes kUnreadable and
// gives 66, while an error of another domain stays kUnexpected and gives 65.
HostError HostError::fromFrameworkError(HostInput input, const NSError& error) {
  // The codes NSErrorWithFileFault gives each kind; any other error is of the contents.
  constexpr long kFileWriteUnknownError = 512;
  FileFault fault;
  fault.kind = FileFault::Kind::kUnexpected;
  if (error.domain() == NSCocoaErrorDomain && error.code() == NSFileReadNoSuchFileError) {
    fault.kind = FileFault::Kind::kUnreadable;
  } else if (error.domain() == NSCocoaErrorDomain && error.code() == kFileWriteUnknownError) {
    fault.kind = FileFault::Kind::kUnwritable;
  }
  fault.what = error.localizedDescription();
  return of(input, std::move(fault));
}

std::string HostError::line() const {
  const std::string text = fault.text();
  return input == HostInput::kBundle ? "the bundle is broken: " + text : text;
}

}  // namespace platform
