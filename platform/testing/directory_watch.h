// File: platform/testing/directory_watch.h
//
// waitForDirectory: waits, without polling, until something a test can see in a folder
// holds (a download's file has appeared in it, a program's log file in it has a line),
// by looking again each time the kernel reports a change to one of the folder's entries.
// For tests that must act at a moment another thread or process reaches: a signal once a
// download is under way, a server's answer once the host has made its expiry call.
//
// Example:
//   ASSERT_TRUE(platform::testing::waitForDirectory(downloads, [&] {
//     return !platform::testing::filesIn(downloads).empty();
//   }, std::chrono::seconds(10))) << "the download never started";
//
// Thread contract: any thread; `ready` runs on the calling thread. Needs no test framework,
// so that the helper programs of the tests can use it too.

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace platform::testing {

// Returns ready() once it holds, looking at once and then each time an entry of
// `directory` (not of its subfolders) is made, written, moved or removed, for up to
// `giveUp`. A folder that cannot be watched is looked at once.
[[nodiscard]] bool waitForDirectory(const std::filesystem::path& directory,
                                    const std::function<bool()>& ready,
                                    std::chrono::milliseconds giveUp);

}  // namespace platform::testing
