#include "platform/testing/failing_file_environment.h"

#include <cerrno>

namespace platform::testing {

bool FailingFileEnvironment::fails(Operation kind, std::atomic<std::size_t>& count) const {
  const std::size_t number = ++count;
  return kind == failing_ && number >= failFrom_;
}

FileBytes FailingFileEnvironment::readRegularFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes) {
  if (!fails(Operation::kRead, reads_)) return Environment::readRegularFile(path, maxBytes);
  FileBytes failed;
  failed.error = errorNumber_;
  return failed;
}

bool FailingFileEnvironment::writeAll(int fd, std::string_view bytes) {
  if (!fails(Operation::kWrite, writes_)) return Environment::writeAll(fd, bytes);
  errno = errorNumber_;
  return false;
}

int FailingFileEnvironment::replaceFile(const std::filesystem::path& path,
                                        std::string_view bytes) {
  if (!fails(Operation::kReplace, replacements_)) return Environment::replaceFile(path, bytes);
  return errorNumber_;
}

}  // namespace platform::testing
