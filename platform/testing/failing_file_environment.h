// File: platform/testing/failing_file_environment.h
//
// FailingFileEnvironment: an Environment whose file reads fail on demand, for tests of what
// a reader says when the disk lets it down. Reads before the `failFrom`-th (counting from 1)
// go to the disk; that one and every later one fail with `errorNumber`, as a disk that has
// gone bad stays bad. It counts the reads it was asked for.
//
// Example:
//   platform::ScopedEnvironment environment(
//       std::make_unique<platform::testing::FailingFileEnvironment>(EIO));
//
// Thread contract: any thread.

#pragma once

#include <atomic>
#include <cstddef>

#include "platform/foundation/environment.h"

namespace platform::testing {

class FailingFileEnvironment final : public Environment {
 public:
  explicit FailingFileEnvironment(int errorNumber, std::size_t failFrom = 1)
      : errorNumber_(errorNumber), failFrom_(failFrom) {}

  FileBytes readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) override;

  // How many reads were asked for so far.
  [[nodiscard]] std::size_t reads() const { return reads_.load(); }

 private:
  const int errorNumber_;
  const std::size_t failFrom_;
  std::atomic<std::size_t> reads_{0};
};

}  // namespace platform::testing
