#include "platform/testing/failing_operating_system.h"

#include <cerrno>

namespace platform::testing {

bool FailingOperatingSystem::fails(Operation kind, std::atomic<std::size_t>& count) const {
  const std::size_t number = ++count;
  return kind == failing_ && number >= failFrom_;
}

FileBytes FailingOperatingSystem::readRegularFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes) {
  if (!fails(Operation::kRead, reads_)) {
    return PosixOperatingSystem::readRegularFile(path, maxBytes);
  }
  FileBytes failed;
  failed.error = errorNumber_;
  return failed;
}

int FailingOperatingSystem::openForReading(const std::filesystem::path& path) {
  if (!fails(Operation::kOpen, opens_)) return PosixOperatingSystem::openForReading(path);
  errno = errorNumber_;
  return -1;
}

bool FailingOperatingSystem::writeAll(int fd, std::string_view bytes) {
  if (!fails(Operation::kWrite, writes_)) return PosixOperatingSystem::writeAll(fd, bytes);
  errno = errorNumber_;
  return false;
}

int FailingOperatingSystem::replaceFile(const std::filesystem::path& path,
                                        std::string_view bytes, FileReplacements& underWay) {
  if (!fails(Operation::kReplace, replacements_)) {
    return PosixOperatingSystem::replaceFile(path, bytes, underWay);
  }
  return errorNumber_;
}

FileStatus FailingOperatingSystem::fileStatus(const std::filesystem::path& path) {
  if (!fails(Operation::kFileCheck, fileChecks_)) return PosixOperatingSystem::fileStatus(path);
  FileStatus failed;
  failed.error = errorNumber_;
  return failed;
}

TemporaryFile FailingOperatingSystem::makeTemporaryFile(const std::filesystem::path& folder,
                                                        std::string_view prefix,
                                                        std::string_view suffix) {
  if (!fails(Operation::kTemporary, temporaries_)) {
    return PosixOperatingSystem::makeTemporaryFile(folder, prefix, suffix);
  }
  TemporaryFile failed;
  failed.error = errorNumber_;
  return failed;
}

int FailingOperatingSystem::makeTemporaryFolder(const std::filesystem::path& parent,
                                                std::string_view prefix,
                                                std::filesystem::path* made) {
  if (!fails(Operation::kTemporary, temporaries_)) {
    return PosixOperatingSystem::makeTemporaryFolder(parent, prefix, made);
  }
  *made = parent / (std::string(prefix) + "XXXXXX");
  return errorNumber_;
}

}  // namespace platform::testing
