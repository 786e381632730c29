#include "platform/testing/failing_operating_system.h"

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

SystemResult<int> FailingOperatingSystem::openForReading(const std::filesystem::path& path) {
  if (!fails(Operation::kOpen, opens_)) return PosixOperatingSystem::openForReading(path);
  return {.value = -1, .error = errorNumber_};
}

SystemResult<int> FailingOperatingSystem::openForWriting(const std::filesystem::path& path) {
  if (!fails(Operation::kOpen, opens_)) return PosixOperatingSystem::openForWriting(path);
  return {.value = -1, .error = errorNumber_};
}

SystemResult<> FailingOperatingSystem::writeAll(int fd, std::string_view bytes) {
  if (!fails(Operation::kWrite, writes_)) return PosixOperatingSystem::writeAll(fd, bytes);
  return {errorNumber_};
}

SystemResult<> FailingOperatingSystem::replaceFile(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   FileReplacements& underWay) {
  if (!fails(Operation::kReplace, replacements_)) {
    return PosixOperatingSystem::replaceFile(path, bytes, underWay);
  }
  return {errorNumber_};
}

SystemResult<FileStatus> FailingOperatingSystem::fileStatus(const std::filesystem::path& path) {
  if (!fails(Operation::kFileCheck, fileChecks_)) return PosixOperatingSystem::fileStatus(path);
  return {.value = {}, .error = errorNumber_};
}

SystemResult<FileStatus> FailingOperatingSystem::linkStatus(const std::filesystem::path& path) {
  if (!fails(Operation::kFileCheck, fileChecks_)) return PosixOperatingSystem::linkStatus(path);
  return {.value = {}, .error = errorNumber_};
}

SystemResult<> FailingOperatingSystem::removeFile(const std::filesystem::path& path) {
  if (!fails(Operation::kRemove, removals_)) return PosixOperatingSystem::removeFile(path);
  return {errorNumber_};
}

SystemResult<> FailingOperatingSystem::moveFile(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
  if (!fails(Operation::kMove, moves_)) return PosixOperatingSystem::moveFile(from, to);
  return {errorNumber_};
}

SystemResult<> FailingOperatingSystem::makeFolders(const std::filesystem::path& path) {
  if (!fails(Operation::kFolder, folders_)) return PosixOperatingSystem::makeFolders(path);
  return {errorNumber_};
}

SystemResult<> FailingOperatingSystem::removeFolder(const std::filesystem::path& path) {
  if (!fails(Operation::kFolder, folders_)) return PosixOperatingSystem::removeFolder(path);
  return {errorNumber_};
}

SystemResult<TemporaryFile> FailingOperatingSystem::makeTemporaryFile(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix) {
  if (!fails(Operation::kTemporary, temporaries_)) {
    return PosixOperatingSystem::makeTemporaryFile(folder, prefix, suffix);
  }
  return {.value = {}, .error = errorNumber_};
}

SystemResult<std::filesystem::path> FailingOperatingSystem::makeTemporaryFolder(
    const std::filesystem::path& parent, std::string_view prefix) {
  if (!fails(Operation::kTemporary, temporaries_)) {
    return PosixOperatingSystem::makeTemporaryFolder(parent, prefix);
  }
  return {.value = parent / (std::string(prefix) + "XXXXXX"), .error = errorNumber_};
}

}  // namespace platform::testing
