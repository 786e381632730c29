// File: platform/foundation/write_all.h
//
// The one loop that puts a whole buffer on a descriptor, for every writer of the platform
// and the host: log lines, host messages and fatal-fault lines directly; downloads and
// result files through OperatingSystem::writeAll, which a test can make fail.
//
// Thread contract: no shared state; two threads writing to one descriptor get their
// buffers interleaved only where the descriptor itself splits a write.

#pragma once

#include <string_view>

namespace platform {

// Writes all of `bytes` to `fd`, riding out interrupted and short writes. A non-blocking
// descriptor that is full is waited on (poll) rather than dropping the rest. True once
// every byte is written; otherwise false with errno set (a closed pipe, a full disk).
[[nodiscard]] bool writeAll(int fd, std::string_view bytes) noexcept;

// The one way the platform and the host write to standard error: `line` (which ends with
// its line feed) in one write(2), so that it cannot mix with another thread's output. A
// failure is lost: standard error is gone, and there is nowhere left to say so.
void writeStandardErrorLine(std::string_view line) noexcept;

}  // namespace platform
