// File: platform/foundation/operating_system.h
//
// OperatingSystem: the one way the platform and the host reach the operating system,
//   clock      now, waitUntil, sleepUntil: every deadline the platform keeps (the
//              hand-back grace, a download's idle interval, the transfer thread's sleep)
//   files      readRegularFile, openForReading, writeAll, replaceFile,
//              checkFileReplaceable, fileStatus (existence and folder checks), removeFile
//   temporary  temporaryFolder ($TMPDIR), makeTemporaryFile, makeTemporaryFolder
//   process    variable (the process's environment variables), peakMemoryBytes
// so that a test can swap it whole: for a clock that moves only when told
// (platform/testing/scripted_clock.h) or a disk that fails from the Nth call on
// (platform/testing/failing_operating_system.h). The real one is PosixOperatingSystem
// (posix_operating_system.h); what the process holds (the main bundle, the log sink, the
// session factory) is the process context beside it (process_context.h), which names the
// operating system in use: os().
//
// It holds no state of its own: what must be remembered between calls (the replacements
// under way, the download files) is the caller's, handed in.
//
// Thread contract: every member may be called from any thread at the same time.
//
// Example:
//   platform::FileStatus folder = platform::os().fileStatus(bundle / "Assets.car");
//   if (folder.isDirectory()) ...

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/regular_file.h"

namespace platform {

class FileReplacements;

// What a name on the disk is, symbolic links followed.
struct FileStatus {
  enum class Type {
    kMissing,
    kRegular,
    kDirectory,
    kFIFO,
    kCharacterDevice,
    kBlockDevice,
    kSocket,
    kOther,
  };
  Type type = Type::kMissing;
  // errno of the failed look: ENOENT or ENOTDIR for nothing there, anything else for a
  // name that cannot be looked at; 0 once it was.
  int error = 0;
  std::uintmax_t size = 0;  // of a regular file
  [[nodiscard]] bool exists() const { return error == 0; }
  [[nodiscard]] bool isRegular() const { return type == Type::kRegular; }
  [[nodiscard]] bool isDirectory() const { return type == Type::kDirectory; }
};

// A file made fresh by makeTemporaryFile: open for writing, or fd -1 and error set.
struct TemporaryFile {
  int fd = -1;
  std::filesystem::path path;
  int error = 0;
};

class OperatingSystem {
 public:
  using Clock = std::chrono::steady_clock;

  OperatingSystem() = default;
  virtual ~OperatingSystem() = default;
  OperatingSystem(const OperatingSystem&) = delete;
  OperatingSystem& operator=(const OperatingSystem&) = delete;

  // The real one; never destroyed.
  [[nodiscard]] static OperatingSystem& real();

  // Clock. The real one is the steady clock.
  [[nodiscard]] virtual Clock::time_point now() = 0;
  // Waits on `condition` (with `lock` held on its mutex) until `ready()` or `deadline`;
  // returns ready(). Spurious wake-ups are absorbed.
  virtual bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         Clock::time_point deadline, const std::function<bool()>& ready) = 0;
  // Returns at `deadline` or later.
  virtual void sleepUntil(Clock::time_point deadline) = 0;

  // Reads the regular file at `path`, up to `maxBytes` bytes, as readRegularFile
  // (regular_file.h) describes: every reader of a bundle's files, a notification file or a
  // certificate file reads through it.
  [[nodiscard]] virtual FileBytes readRegularFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes) = 0;
  // Opens `path` for reading without blocking (a FIFO put there does not wait for a
  // writer) and without making it the controlling terminal, for a reader that streams a
  // file rather than holding it whole (a picture's decoder, the attachment check). Returns
  // the descriptor, which the caller closes, or -1 with errno set.
  [[nodiscard]] virtual int openForReading(const std::filesystem::path& path) = 0;
  // Writes all of `bytes` to the open descriptor `fd`, as writeAll (write_all.h)
  // describes: every writer of a file's contents (a download's body, the result document,
  // a drawn picture) writes through it. True once every byte is written; otherwise false
  // with errno set. (The process's own diagnostics on standard output and error use
  // write_all.h directly: they are no file the disk can refuse.)
  [[nodiscard]] virtual bool writeAll(int fd, std::string_view bytes) = 0;
  // Replaces the file at `path` whole with `bytes`: they go to a new file beside it (mode
  // 0644 less the umask), reach the disk and are then renamed over it, so that `path` is
  // at every moment either what it was or all of `bytes`. A symbolic link is kept and its
  // target replaced. The new file is listed in `underWay` while it exists, so that a
  // process ending at once can remove it (FileReplacements, file_replacement.h). Returns 0,
  // or the errno of the step that failed; then `path` is as it was and nothing is left
  // beside it.
  [[nodiscard]] virtual int replaceFile(const std::filesystem::path& path,
                                        std::string_view bytes, FileReplacements& underWay) = 0;
  // Whether replaceFile could make its new file beside `path` (by making and removing
  // one): 0, or the errno that it would fail with.
  [[nodiscard]] virtual int checkFileReplaceable(const std::filesystem::path& path) = 0;
  // What `path` names: every existence and folder check of a bundle, a catalogue or a
  // download folder looks through it.
  [[nodiscard]] virtual FileStatus fileStatus(const std::filesystem::path& path) = 0;
  // Removes the file `path`; 0 or errno.
  virtual int removeFile(const std::filesystem::path& path) = 0;

  // The folder for temporary files: $TMPDIR, made absolute, or /tmp when it is unset or
  // empty.
  [[nodiscard]] virtual std::filesystem::path temporaryFolder() = 0;
  // A new file `prefix`XXXXXX`suffix` in `folder`, never one that was already there,
  // mode 0600 (no one else can read it), open for writing, closed on exec.
  [[nodiscard]] virtual TemporaryFile makeTemporaryFile(const std::filesystem::path& folder,
                                                        std::string_view prefix,
                                                        std::string_view suffix) = 0;
  // A new folder `prefix`XXXXXX in `parent` (made first, with its parents, if missing),
  // mode 0700. Sets `*made` and returns 0, or returns errno.
  [[nodiscard]] virtual int makeTemporaryFolder(const std::filesystem::path& parent,
                                                std::string_view prefix,
                                                std::filesystem::path* made) = 0;

  // The process's environment variable `name`, absent when unset.
  [[nodiscard]] virtual std::optional<std::string> variable(std::string_view name) = 0;
  // The high-water mark of the process's own memory, in bytes; 0 when unknown.
  [[nodiscard]] virtual std::uint64_t peakMemoryBytes() = 0;
};

}  // namespace platform
