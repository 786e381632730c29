#include "platform/testing/failing_file_environment.h"

namespace platform::testing {

FileBytes FailingFileEnvironment::readRegularFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes) {
  if (++reads_ < failFrom_) return Environment::readRegularFile(path, maxBytes);
  FileBytes failed;
  failed.error = errorNumber_;
  return failed;
}

}  // namespace platform::testing
