// File: platform/testing/log_capture.h
//
// LogCapture: collects the log lines that platform::writeLogLine would put on standard
// output, for tests that check what a component logged. While one is alive, log lines go to
// it instead of standard output (the log sink of the environment current at its construction); its
// destruction restores standard output. One at a time: captures do not nest.
//
// Example:
//   platform::testing::LogCapture log;
//   service->didReceiveNotificationRequest(request, handler);
//   EXPECT_EQ(log.output(), "[quorvex] Push with mutable content received.\n...");
//
// Thread contract: lines may arrive from any thread while the test reads them from another.

#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ProcessContext;
}  // namespace platform

namespace platform::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines so far, each without its line feed, in the order they were written.
  [[nodiscard]] std::vector<std::string> lines() const;
  // The bytes standard output would have received: every line followed by its line feed.
  [[nodiscard]] std::string output() const;
  // Forgets the lines so far.
  void clear();

 private:
  static void receive(void* context, std::string_view line);

  // The environment whose sink this is, also if a later scope installs another.
  ProcessContext& environment_;

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace platform::testing
