// File: platform/foundation/check.h
//
// The one way the extensions stop on a fatal configuration fault: a resource that a
// correct deployment always has (an outlet, a face, a named colour) is missing. Such a
// fault is not an error to hand back; the device ends the process, so the stand-in does
// the same: one diagnostic on standard error (never standard output, which carries only
// log lines), then std::abort(), which raises SIGABRT as the device's crash does.
//
// Callers: the content extension's composer and view controller. Any thread.
//
// Example:
//   auto color = platform::UIColor::colorNamed("sunflowerYellowThree");
//   NE_CHECK(color != nullptr, "the asset catalogue has no colour \"sunflowerYellowThree\"");

#pragma once


#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/write_all.h"

namespace platform {

// Writes "Fatal configuration fault: <what>" and a line feed to standard error in one
// write(2), so that it cannot mix with another thread's output, then aborts.
[[noreturn]] inline void fatalConfigurationFault(std::string_view what) noexcept {
  std::string line;
  try {
    line.append("Fatal configuration fault: ").append(what).append("\n");
  } catch (...) {
    line.clear();  // Out of memory: abort without the text rather than not at all.
  }
  writeStandardErrorLine(line);
  std::abort();
}

}  // namespace platform

// Stops the process through fatalConfigurationFault when `condition` is false. `what` is
// evaluated only then.
#define NE_CHECK(condition, what)                \
  do {                                           \
    if (!(condition)) [[unlikely]]               \
      ::platform::fatalConfigurationFault(what); \
  } while (false)
