// File: platform/foundation/environment.h
//
// Environment: everything of the process that the platform's framework objects reach for
// without being handed it, in one object that a test swaps whole:
//   clock      now, waitUntil, sleepUntil
//   files      readRegularFile, writeAll, replaceFile (+ checkFileReplaceable,
//              abandonFileReplacements), fileManager
//   downloads  makeSession (the URL-session factory), defaultSessionConfiguration, and the
//              transfer engine that the libcurl sessions share (transferEngine)
//   bundle     mainBundle, and the UI layer's resources of it (uiResources: asset catalogue,
//              unavailable fonts, appearance; platform/uikit/ui_resources.h)
//   log        logSink
// The framework's process-wide accessors (NSFileManager::defaultManager,
// NSBundle::mainBundle, NSURLSessionConfiguration::defaultSessionConfiguration,
// NSURLSession::sessionWithConfiguration, the host seams of ns_url_session.h, the log) are
// views of the current environment, so extension code written against the framework
// never sees it.
//
// The host configures the real one (Environment::current() before any other is installed)
// at start-up. A test swaps the whole environment for the length of a scope with
// ScopedEnvironment, and with it everything the previous test or the host set, the
// transfers under way included; a test that must not wait on the real clock installs one
// whose clock is scripted (platform/testing/scripted_environment.h), and one whose disk
// fails on demand (platform/testing/failing_file_environment.h).
//
// Thread contract: every member may be called from any thread at the same time. Installing
// an environment is for a test's main thread while no other thread uses the previous one.
//
// Example:
//   platform::ScopedEnvironment environment;  // a fresh one until the end of the scope
//   environment->setMainBundle(std::make_shared<platform::NSBundle>(dir));

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/regular_file.h"

namespace platform {

class NSBundle;
class NSFileManager;
class NSURLSession;
class NSURLSessionConfiguration;
class TransferEngine;

class Environment {
 public:
  using Clock = std::chrono::steady_clock;
  using SessionFactory = std::function<std::shared_ptr<NSURLSession>(
      std::shared_ptr<NSURLSessionConfiguration> configuration)>;
  using LogSink = std::function<void(std::string_view line)>;

  Environment();
  virtual ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The installed environment; the real one until a ScopedEnvironment replaces it.
  [[nodiscard]] static Environment& current();

  // Clock and timers. The real clock is the steady clock; a scripted one moves only when
  // a wait would otherwise have to sleep, so waiting costs no time.
  [[nodiscard]] virtual Clock::time_point now();
  // Waits on `condition` (with `lock` held on its mutex) until `ready()` or `deadline`;
  // returns ready(). Spurious wake-ups are absorbed.
  virtual bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         Clock::time_point deadline, const std::function<bool()>& ready);
  // Returns at `deadline` or later.
  virtual void sleepUntil(Clock::time_point deadline);

  // File system: reads the regular file at `path`, up to `maxBytes` bytes, as
  // readRegularFile (regular_file.h) describes; every reader of a bundle's files, a
  // notification file or a certificate file reads through it, so that a test can make
  // reads fail. The real one reads the disk.
  [[nodiscard]] virtual FileBytes readRegularFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes);

  // Writes all of `bytes` to the open descriptor `fd`, as writeAll (write_all.h) describes:
  // every writer of a file's contents (a download's body, the result document, a drawn
  // picture) writes through it, so that a test can make writes fail. True once every byte
  // is written; otherwise false with errno set. (The process's own diagnostics on standard output and
  // error use write_all.h directly: they are no file the disk can refuse.)
  [[nodiscard]] virtual bool writeAll(int fd, std::string_view bytes);

  // Replaces the file at `path` whole with `bytes`: they go to a new file beside it (mode
  // 0644 less the umask), reach the disk and are then renamed over it, so that `path` is at
  // every moment either what it was or all of `bytes`. A symbolic link is kept and its
  // target replaced. Returns 0, or the errno of the step that failed; then `path` is as it
  // was and nothing is left beside it.
  [[nodiscard]] virtual int replaceFile(const std::filesystem::path& path,
                                        std::string_view bytes);
  // Whether replaceFile could make its new file beside `path` (by making and removing
  // one): 0, or the errno that it would fail with.
  [[nodiscard]] int checkFileReplaceable(const std::filesystem::path& path);
  // For a process that ends at once: removes the new file of every replacement under way
  // and makes every later replaceFile fail with ECANCELED, so that no replaced file
  // appears while the process is ending. Takes one short lock.
  void abandonFileReplacements();

  // The file manager that NSFileManager::defaultManager() gives; the real one unless set.
  [[nodiscard]] std::shared_ptr<NSFileManager> fileManager() const;
  void setFileManager(std::shared_ptr<NSFileManager> manager);

  // Makes the session that NSURLSession::sessionWithConfiguration returns: the libcurl
  // session unless a factory is set (an empty one restores it).
  [[nodiscard]] std::shared_ptr<NSURLSession> makeSession(
      std::shared_ptr<NSURLSessionConfiguration> configuration) const;
  void setSessionFactory(SessionFactory factory);

  // A copy of the settings that NSURLSessionConfiguration::defaultSessionConfiguration()
  // gives; the device's defaults until set. The host sets them before extension code runs.
  [[nodiscard]] std::shared_ptr<NSURLSessionConfiguration> defaultSessionConfiguration() const;
  void setDefaultSessionConfiguration(const NSURLSessionConfiguration& configuration);

  // The transfer thread, curl multi handle, download files and transfer observer that
  // this environment's libcurl sessions share (transfer_engine.h, private to foundation).
  // Made by the first call, which starts neither a thread nor curl: the first transfer
  // does. Ended with the environment (transfers under way are dropped, their files
  // removed); the real one's at the end of the process.
  [[nodiscard]] TransferEngine& transferEngine();

  // NSBundle::mainBundle(): null until the host sets it.
  [[nodiscard]] std::shared_ptr<NSBundle> mainBundle() const;
  void setMainBundle(std::shared_ptr<NSBundle> bundle);

  // The UI layer's resources of the main bundle, opaque here; null until set.
  [[nodiscard]] std::shared_ptr<const void> uiResources() const;
  void setUIResources(std::shared_ptr<const void> resources);

  // Where log lines go instead of standard output; empty: standard output. The log calls
  // the sink under its own lock, one call per line, without the line feed; once
  // setLogSink returns, the previous sink is called no more.
  [[nodiscard]] const LogSink& logSink() const { return logSink_; }  // under the log's lock
  void setLogSink(LogSink sink);

 private:
  friend class ScopedEnvironment;

  // As NSURLSessionShutdownAll, if the engine was made.
  void endTransfers();

  // Set once, for the real environment, before anyone else sees it.
  bool endsWithProcess_ = false;

  std::once_flag transferEngineMade_;
  // Owned; made under transferEngineMade_, never destroyed when its thread was left behind.
  std::atomic<TransferEngine*> transferEngine_{nullptr};

  // State below is protected by replacementMutex_.
  std::mutex replacementMutex_;
  std::set<std::string> replacementsUnderWay_;  // their new files
  bool replacementsAbandoned_ = false;

  // State below is protected by mutex_.
  mutable std::mutex mutex_;
  std::shared_ptr<NSFileManager> fileManager_;
  SessionFactory sessionFactory_;
  std::shared_ptr<NSURLSessionConfiguration> defaultConfiguration_;
  std::shared_ptr<NSBundle> mainBundle_;
  std::shared_ptr<const void> uiResources_;

  // Protected by the log's own lock (log.cc), which setLogSink takes.
  LogSink logSink_;
};

// Installs `environment` (a fresh real one by default) as the current one for the scope's
// length. At its end the transfers still under way in it are dropped (while it is still the
// current one, for their threads' sake), and the previous one is put back. Scopes nest.
class ScopedEnvironment {
 public:
  ScopedEnvironment() : ScopedEnvironment(std::make_unique<Environment>()) {}
  explicit ScopedEnvironment(std::unique_ptr<Environment> environment);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  Environment& operator*() const { return *environment_; }
  Environment* operator->() const { return environment_.get(); }

 private:
  const std::unique_ptr<Environment> environment_;
  Environment* const previous_;
};

}  // namespace platform
