// File: platform/foundation/posix_operating_system.h
//
// PosixOperatingSystem: the real OperatingSystem (operating_system.h), on Linux's POSIX
// calls and the steady clock, all of it in posix_operating_system.cc.
// OperatingSystem::real() is one of them (made where the process's defaults are,
// process_defaults.cc); a test double derives from it and overrides what it scripts, the
// rest going to the disk.
//
// Thread contract: no state; any thread.

#pragma once

#include "platform/foundation/operating_system.h"

namespace platform {

class PosixOperatingSystem : public OperatingSystem {
 public:
  Clock::time_point now() override;
  bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 Clock::time_point deadline, const std::function<bool()>& ready) override;
  void sleepUntil(Clock::time_point deadline) override;

  FileBytes readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) override;
  SystemResult<int> openForReading(const std::filesystem::path& path) override;
  SystemResult<int> openForWriting(const std::filesystem::path& path) override;
  SystemResult<> writeAll(int fd, std::string_view bytes) override;
  // The bytes are written through this->writeAll, so that a double whose writes fail
  // fails inside a real replacement too.
  SystemResult<> replaceFile(const std::filesystem::path& path, std::string_view bytes,
                             FileReplacements& underWay) override;
  SystemResult<> checkFileReplaceable(const std::filesystem::path& path) override;
  SystemResult<FileStatus> fileStatus(const std::filesystem::path& path) override;
  SystemResult<FileStatus> linkStatus(const std::filesystem::path& path) override;
  SystemResult<> removeFile(const std::filesystem::path& path) override;
  SystemResult<> moveFile(const std::filesystem::path& from,
                          const std::filesystem::path& to) override;

  SystemResult<> makeFolders(const std::filesystem::path& path) override;
  SystemResult<> removeFolder(const std::filesystem::path& path) override;

  std::filesystem::path temporaryFolder() override;
  SystemResult<TemporaryFile> makeTemporaryFile(const std::filesystem::path& folder,
                                                std::string_view prefix,
                                                std::string_view suffix) override;
  // Its parent is made through this->makeFolders.
  SystemResult<std::filesystem::path> makeTemporaryFolder(const std::filesystem::path& parent,
                                                          std::string_view prefix) override;

  std::optional<std::string> variable(std::string_view name) override;
  std::uint64_t peakMemoryBytes() override;
};

}  // namespace platform
