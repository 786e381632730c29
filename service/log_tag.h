// File: service/log_tag.h
//
// The tag that opens every log line the service extension writes, so that the app team can
// pick the extension's lines out of the device log. Both files of service/ write through
// writeTaggedLogLine, so the tag has one spelling.
//
// Safe on any thread: it only forwards to the platform's log, which writes whole lines.
//
// Example:
//   writeTaggedLogLine("Push has no attachment.");  // "[quorvex] Push has no attachment."

#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/log.h"

inline constexpr std::string_view kTag = "[quorvex] ";

// Writes kTag followed by `text` as one log line. `text` is written as given: escaping what
// came from a payload is the caller's work (platform::logSafeText, platform::logSafeURL).
inline void writeTaggedLogLine(std::string_view text) {
  std::string line(kTag);
  line.append(text);
  platform::writeLogLine(line);
}
