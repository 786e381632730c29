// File: platform/testing/threads.h
//
// The threads of this process as the kernel lists them, for tests that check which helper
// threads a step starts or leaves behind (by name: the sanitizers' runtimes start threads
// of their own, so a plain count would not do), and what a thread blocks.
//
// Example:
//   EXPECT_TRUE(platform::testing::threadsNamed("NSURLSession").empty());
//
// Thread contract: any thread. Needs no test framework, so that the helper programs of the
// tests can use it too.

#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace platform::testing {

// The kernel ids of this process's threads whose name is `name`.
[[nodiscard]] std::vector<pid_t> threadsNamed(std::string_view name);

// Whether the thread `thread` of this process blocks `signal` (false when it is gone).
[[nodiscard]] bool threadBlocks(pid_t thread, int signal);

}  // namespace platform::testing
