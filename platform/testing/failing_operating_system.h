// File: platform/testing/failing_operating_system.h
//
// FailingOperatingSystem: an operating system whose file reads, opens (for reading or
// writing), writes, replacements, file checks (of a name or a link), removals, moves,
// folders (made or removed) or temporary files fail on demand, for tests of what a reader
// or writer says when the disk lets it down, and of what it leaves behind. Of the chosen
// kind of operation, those before the `failFrom`-th (counting from 1) go to the disk; that
// one and every later one fail with `errorNumber`, as a disk that has gone bad stays bad.
// The other kinds always go to the disk. It counts the operations of each kind it was
// asked for.
//
// A failing write fails inside a real replacement too (the new file beside is made, the
// write fails, and the replacement must clean up after itself); a failing replacement
// fails before it touches the disk. A failing file check answers as for a name that cannot
// be looked at (the errno, no type); a failing temporary file or folder is not made; a
// failing folder fails a temporary folder's parent too, as the real one makes it.
//
// Example:
//   platform::ScopedProcessContext context(
//       std::make_unique<platform::testing::FailingOperatingSystem>(EIO));
//
// Thread contract: any thread.

#pragma once

#include <atomic>
#include <cstddef>

#include "platform/foundation/posix_operating_system.h"

namespace platform::testing {

class FailingOperatingSystem final : public PosixOperatingSystem {
 public:
  enum class Operation {
    kRead,
    kOpen,
    kWrite,
    kReplace,
    kFileCheck,
    kRemove,
    kMove,
    kFolder,
    kTemporary,
  };

  explicit FailingOperatingSystem(int errorNumber, std::size_t failFrom = 1,
                                  Operation failing = Operation::kRead)
      : errorNumber_(errorNumber), failFrom_(failFrom), failing_(failing) {}

  FileBytes readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) override;
  SystemResult<int> openForReading(const std::filesystem::path& path) override;
  SystemResult<int> openForWriting(const std::filesystem::path& path) override;
  SystemResult<> writeAll(int fd, std::string_view bytes) override;
  SystemResult<> replaceFile(const std::filesystem::path& path, std::string_view bytes,
                             FileReplacements& underWay) override;
  SystemResult<FileStatus> fileStatus(const std::filesystem::path& path) override;
  SystemResult<FileStatus> linkStatus(const std::filesystem::path& path) override;
  SystemResult<> removeFile(const std::filesystem::path& path) override;
  SystemResult<> moveFile(const std::filesystem::path& from,
                          const std::filesystem::path& to) override;
  SystemResult<> makeFolders(const std::filesystem::path& path) override;
  SystemResult<> removeFolder(const std::filesystem::path& path) override;
  SystemResult<TemporaryFile> makeTemporaryFile(const std::filesystem::path& folder,
                                                std::string_view prefix,
                                                std::string_view suffix) override;
  SystemResult<std::filesystem::path> makeTemporaryFolder(const std::filesystem::path& parent,
                                                          std::string_view prefix) override;

  // How many of each were asked for so far.
  [[nodiscard]] std::size_t reads() const { return reads_.load(); }
  [[nodiscard]] std::size_t opens() const { return opens_.load(); }
  [[nodiscard]] std::size_t writes() const { return writes_.load(); }
  [[nodiscard]] std::size_t replacements() const { return replacements_.load(); }
  [[nodiscard]] std::size_t fileChecks() const { return fileChecks_.load(); }
  [[nodiscard]] std::size_t removals() const { return removals_.load(); }
  [[nodiscard]] std::size_t moves() const { return moves_.load(); }
  [[nodiscard]] std::size_t folders() const { return folders_.load(); }
  [[nodiscard]] std::size_t temporaries() const { return temporaries_.load(); }

 private:
  // Counts one more operation of `kind`; whether it is to fail.
  bool fails(Operation kind, std::atomic<std::size_t>& count) const;

  // Constant after construction.
  const int errorNumber_;
  const std::size_t failFrom_;
  const Operation failing_;

  std::atomic<std::size_t> reads_{0};
  std::atomic<std::size_t> opens_{0};
  std::atomic<std::size_t> writes_{0};
  std::atomic<std::size_t> replacements_{0};
  std::atomic<std::size_t> fileChecks_{0};
  std::atomic<std::size_t> removals_{0};
  std::atomic<std::size_t> moves_{0};
  std::atomic<std::size_t> folders_{0};
  std::atomic<std::size_t> temporaries_{0};
};

}  // namespace platform::testing
