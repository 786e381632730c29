// File: platform/foundation/operating_system.h
//
// OperatingSystem: the one way the platform and the host reach the operating system,
//   clock      now, waitUntil, sleepUntil: every deadline the platform keeps (the
//              hand-back grace, a download's idle interval, the transfer thread's sleep)
//   files      readRegularFile, openForReading, openForWriting, writeAll, replaceFile,
//              checkFileReplaceable, fileStatus and linkStatus (existence, folder and
//              identity checks), removeFile, moveFile
//   folders    makeFolders, removeFolder
//   temporary  temporaryFolder ($TMPDIR), makeTemporaryFile, makeTemporaryFolder
//   process    variable (the process's environment variables), peakMemoryBytes
// so that a test can swap it whole: for a clock that moves only when told
// (platform/testing/scripted_clock.h) or a disk that fails from the Nth call on
// (platform/testing/failing_operating_system.h). The real one is PosixOperatingSystem
// (posix_operating_system.h); what the process holds (the main bundle, the log sink, the
// session factory) is the process context above it (process_context.h), which names the
// operating system in use: os().
//
// Every member that can fail says so one way: a SystemResult, the errno of the step that
// failed (0 once it succeeded) beside what the call gives back. readRegularFile's
// FileBytes carries its errno the same way, beside the read's own two refusals (not a
// regular file, over the cap), which no errno names.
//
// It holds no state of its own: what must be remembered between calls (the replacements
// under way, the download files) is the caller's, handed in.
//
// Thread contract: every member may be called from any thread at the same time.
//
// Example:
//   platform::SystemResult<platform::FileStatus> folder =
//       platform::os().fileStatus(bundle / "Assets.car");
//   if (folder.value.isDirectory()) ...
//   if (!folder.ok() && folder.error != ENOENT) ...  // there, but it cannot be looked at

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

namespace platform {

class FileReplacements;

// What an OperatingSystem member gives back: `value`, or, when the call failed, the errno
// of the step that failed in `error`, and `value` its default unless the member says
// otherwise.
template <typename T = void>
struct [[nodiscard]] SystemResult {
  T value{};
  int error = 0;
  [[nodiscard]] bool ok() const { return error == 0; }
};

// What a member that gives nothing back returns: 0, or the errno of the step that failed.
template <>
struct [[nodiscard]] SystemResult<void> {
  int error = 0;
  [[nodiscard]] bool ok() const { return error == 0; }
};

// A whole file's contents as readRegularFile (here and in regular_file.h) reads them.
struct FileBytes {
  std::string bytes;       // the contents, when error == 0, notRegular is empty and !tooLarge
  int error = 0;           // errno of the failed open or read, 0 if none
  std::string notRegular;  // what the path names instead of a regular file ("a FIFO"), if so
  bool tooLarge = false;   // more than maxBytes bytes
  // Whether the contents are usable.
  [[nodiscard]] bool ok() const { return error == 0 && notRegular.empty() && !tooLarge; }
};

// What a name on the disk is (fileStatus: symbolic links followed; linkStatus: a link
// itself). Its look's failure is the SystemResult's error: ENOENT or ENOTDIR for nothing
// there, anything else for a name that cannot be looked at.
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
  Type type = Type::kMissing;  // kMissing: not looked at (the look failed)
  std::uintmax_t size = 0;       // of a regular file
  // Which file it is, so that a file looked at twice can be known for the same one.
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  // When its bytes last changed: what is kept of a file across uses (a decoded picture) is
  // known by its inode, size and time.
  std::int64_t modifiedNanoseconds = 0;
  [[nodiscard]] bool isRegular() const { return type == Type::kRegular; }
  [[nodiscard]] bool isDirectory() const { return type == Type::kDirectory; }
};

// A file made fresh by makeTemporaryFile, open for writing.
struct TemporaryFile {
  int fd = -1;
  std::filesystem::path path;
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
  // file rather than holding it whole (a picture's decoder, the attachment check). Gives
  // the descriptor, which the caller closes (-1 on failure).
  [[nodiscard]] virtual SystemResult<int> openForReading(const std::filesystem::path& path) = 0;
  // Opens the existing `path` for writing in place, from its start and without truncating
  // it (a device, a FIFO, a file of the kernel's that an output file names), closed on
  // exec. Gives the descriptor, which the caller closes (-1 on failure).
  [[nodiscard]] virtual SystemResult<int> openForWriting(const std::filesystem::path& path) = 0;
  // Writes all of `bytes` to the open descriptor `fd`, as writeAll (write_all.h)
  // describes: every writer of a file's contents (a download's body, the result document,
  // a drawn picture) writes through it. (The process's own diagnostics on standard output
  // and error use write_all.h directly: they are no file the disk can refuse.)
  virtual SystemResult<> writeAll(int fd, std::string_view bytes) = 0;
  // Replaces the file at `path` whole with `bytes`: they go to a new file beside it (mode
  // 0644 less the umask), reach the disk and are then renamed over it, so that `path` is
  // at every moment either what it was or all of `bytes`. A symbolic link is kept and its
  // target replaced. The new file is listed in `underWay` while it exists, so that a
  // process ending at once can remove it (FileReplacements, file_replacement.h). On
  // failure `path` is as it was and nothing is left beside it.
  virtual SystemResult<> replaceFile(const std::filesystem::path& path, std::string_view bytes,
                                     FileReplacements& underWay) = 0;
  // Whether replaceFile could make its new file beside `path` (by making and removing
  // one): the error is the one it would fail with.
  virtual SystemResult<> checkFileReplaceable(const std::filesystem::path& path) = 0;
  // What `path` names, symbolic links followed: every existence and folder check of a
  // bundle, a catalogue or a download folder looks through it.
  [[nodiscard]] virtual SystemResult<FileStatus> fileStatus(const std::filesystem::path& path) = 0;
  // What `path` itself is, a symbolic link not followed (a link is Type::kOther), for a
  // check that the file found under a name is still the one that was put there.
  [[nodiscard]] virtual SystemResult<FileStatus> linkStatus(const std::filesystem::path& path) = 0;
  // Removes the file `path`.
  virtual SystemResult<> removeFile(const std::filesystem::path& path) = 0;
  // Moves the file `from` to the name `to`, which must not exist: nothing there is ever
  // replaced, not even a file that appears while the move runs (EEXIST). On failure both
  // names are as they were.
  virtual SystemResult<> moveFile(const std::filesystem::path& from,
                                  const std::filesystem::path& to) = 0;

  // Makes the folder `path` and whatever of its parents is missing (mode 0777 less the
  // umask); a folder already there is no failure.
  virtual SystemResult<> makeFolders(const std::filesystem::path& path) = 0;
  // Removes the folder `path`, which must be empty.
  virtual SystemResult<> removeFolder(const std::filesystem::path& path) = 0;

  // The folder for temporary files: $TMPDIR, made absolute, or /tmp when it is unset or
  // empty.
  [[nodiscard]] virtual std::filesystem::path temporaryFolder() = 0;
  // A new file `prefix`XXXXXX`suffix` in `folder`, never one that was already there,
  // mode 0600 (no one else can read it), open for writing, closed on exec.
  [[nodiscard]] virtual SystemResult<TemporaryFile> makeTemporaryFile(
      const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix) = 0;
  // A new folder `prefix`XXXXXX in `parent` (made first, with its parents, if missing),
  // mode 0700: its path. On failure the value is what failed to be made (`parent`, or the
  // pattern of the new folder), for the message that names it.
  [[nodiscard]] virtual SystemResult<std::filesystem::path> makeTemporaryFolder(
      const std::filesystem::path& parent, std::string_view prefix) = 0;

  // The process's environment variable `name`, absent when unset.
  [[nodiscard]] virtual std::optional<std::string> variable(std::string_view name) = 0;
  // The high-water mark of the process's own memory, in bytes; 0 when unknown.
  [[nodiscard]] virtual std::uint64_t peakMemoryBytes() = 0;
};

}  // namespace platform
