// File: platform/testing/child_process.h
//
// runProgram: runs a built program (or a tool found on $PATH) as a child process to its
// end, the way a person runs it from a shell, and hands back its exit status and what it
// wrote. End-to-end tests call it to check a program's output byte for byte.
//
// Standard input comes from `input` (or /dev/null, so that a program that reads it by
// mistake ends instead of waiting); standard output and error go to files of `dir`, which
// cannot fill up and block the child the way an unread pipe can.
//
// Example:
//   platform::testing::TempDir dir;
//   const auto run = platform::testing::runProgram(kProgram, {"--help"}, dir.path());
//   EXPECT_EQ(run.status, 0) << run.err;
//
// Thread contract: the calling thread waits for the child; calls on other threads at the
// same time need a `dir` each.

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

struct ProcessRun {
  int status = -1;  // exit status, or 128 + signal; -1 when the program did not start
  std::string out;
  std::string err;
  double seconds = 0;  // from the start of the child to its end
  // The child's own peak resident memory (getrusage's ru_maxrss of this child alone).
  long long peakMemoryBytes = 0;
};

// Called with the child's process id once it has started, before it is waited for: the
// child cannot have been reaped yet, so a signal sent to `pid` reaches it (or its zombie).
using WhileRunning = std::function<void(pid_t pid)>;

// Runs `program` with `args`. A `program` without a slash is looked up on $PATH. `input`
// is standard input's whole text (none: /dev/null). Each "NAME=value" of `environment`
// replaces that variable of this process's environment, or adds it, for the child only.
// Files "stdin.txt", "stdout.txt" and "stderr.txt" of `dir` are overwritten. A program that
// cannot be started is a test failure.
[[nodiscard]] ProcessRun runProgram(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& dir,
                                    const std::optional<std::string>& input = std::nullopt,
                                    const std::vector<std::string>& environment = {},
                                    const WhileRunning& whileRunning = {});

}  // namespace platform::testing
