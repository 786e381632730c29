// File: platform/foundation/process_context.h
//
// ProcessContext: what the process holds that the platform's framework objects reach for
// without being handed it, in one object that a test swaps whole. It holds; what it holds
// when nothing was set (the real operating system, the libcurl sessions, the real file
// manager) is made in process_defaults.cc, the one file that knows the real services:
//   os         the operating system in use (operating_system.h): the real one unless a
//              test installed a double
//   files      fileManager, and the replacements under way (fileReplacements)
//   downloads  makeSession (the URL-session factory), defaultSessionConfiguration, and the
//              transfer engine that the libcurl sessions share (transferEngine)
//   bundle     mainBundle, and the UI layer's resources of it (uiResources: asset catalogue,
//              unavailable fonts, appearance; platform/uikit/ui_resources.h)
//   log        logSink
//   records    the host's observers of what the platform saw: the transfers (through the
//              transfer engine), the attachment checks and the reads of the payload
// The framework's process-wide accessors (NSFileManager::defaultManager,
// NSBundle::mainBundle, NSURLSessionConfiguration::defaultSessionConfiguration,
// NSURLSession::sessionWithConfiguration, the host controls of ns_url_session_host.h and
// un_notification_attachment_host.h, the log) are views of the current context, so extension
// code written against the framework never sees it.
//
// The host configures the real one (ProcessContext::current() before any other is
// installed) at start-up. A test swaps the whole context for the length of a scope with
// ScopedProcessContext, and with it everything the previous test or the host set, the
// transfers under way included; a test that must not wait on the real clock gives the
// scope an operating system whose clock is scripted (platform/testing/scripted_clock.h),
// and one whose disk fails on demand (platform/testing/failing_operating_system.h).
//
// Thread contract: every member may be called from any thread at the same time.
// Installing a context is for a test's main thread while no other thread uses the
// previous one.
//
// Example:
//   platform::ScopedProcessContext context;  // a fresh one until the end of the scope
//   context->setMainBundle(std::make_shared<platform::NSBundle>(dir));

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/file_replacement.h"
#include "platform/foundation/operating_system.h"

namespace platform {

class NSBundle;
class NSFileManager;
class NSURLSession;
class NSURLSessionConfiguration;
class TransferEngine;
struct UIResources;                          // platform/uikit/ui_resources.h
// platform/usernotifications/un_notification_attachment_host.h
struct UNNotificationAttachmentCheckRecord;
struct UserInfoReadRecord;  // platform/foundation/user_info_host.h

class ProcessContext {
 public:
  using SessionFactory = std::function<std::shared_ptr<NSURLSession>(
      std::shared_ptr<NSURLSessionConfiguration> configuration)>;
  using LogSink = std::function<void(std::string_view line)>;
  using AttachmentCheckObserver = std::function<void(const UNNotificationAttachmentCheckRecord&)>;
  using UserInfoReadObserver = std::function<void(const UserInfoReadRecord&)>;

  // Over `os`, which must outlive the context; the real operating system by default.
  explicit ProcessContext(OperatingSystem& os = OperatingSystem::real());
  ~ProcessContext();
  ProcessContext(const ProcessContext&) = delete;
  ProcessContext& operator=(const ProcessContext&) = delete;

  // The installed context; the real one until a ScopedProcessContext replaces it.
  [[nodiscard]] static ProcessContext& current();

  // The operating system this context's platform reaches; see also os() below.
  [[nodiscard]] OperatingSystem& os() const { return os_; }

  // The new files of the whole-file replacements under way (OperatingSystem::replaceFile).
  [[nodiscard]] FileReplacements& fileReplacements() { return replacements_; }
  // For a process that ends at once: removes the new file of every replacement under way
  // and makes every later replacement fail with ECANCELED, so that no replaced file
  // appears while the process is ending. Takes one short lock.
  void abandonFileReplacements() { replacements_.abandon(os_); }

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
  // this context's libcurl sessions share (transfer_engine.h, private to foundation).
  // Made by the first call, which starts neither a thread nor curl: the first transfer
  // does. Ended with the context (transfers under way are dropped, their files removed);
  // the real one's at the end of the process.
  [[nodiscard]] TransferEngine& transferEngine();

  // NSBundle::mainBundle(): null until the host sets it.
  [[nodiscard]] std::shared_ptr<NSBundle> mainBundle() const;
  void setMainBundle(std::shared_ptr<NSBundle> bundle);

  // The UI layer's resources of the main bundle (defined by the UI layer, which reads and
  // sets them through ui_resources.h); null until set.
  [[nodiscard]] std::shared_ptr<const UIResources> uiResources() const;
  void setUIResources(std::shared_ptr<const UIResources> resources);

  // Where log lines go instead of standard output; empty: standard output. The log calls
  // the sink under its own lock, one call per line, without the line feed; once
  // setLogSink returns, the previous sink is called no more.
  [[nodiscard]] const LogSink& logSink() const { return logSink_; }  // under the log's lock
  void setLogSink(LogSink sink);

  // The host's record of each attachment check (UNNotificationAttachmentSetCheckObserver);
  // empty: none. reportAttachmentCheck calls it under its lock, so that once
  // setAttachmentCheckObserver returns, the previous one is called no more.
  void setAttachmentCheckObserver(AttachmentCheckObserver observer);
  void reportAttachmentCheck(const UNNotificationAttachmentCheckRecord& record);
  [[nodiscard]] bool observesAttachmentChecks() const;

  // The host's record of each payload read (UserInfoSetReadObserver), in the same way.
  void setUserInfoReadObserver(UserInfoReadObserver observer);
  void reportUserInfoRead(const UserInfoReadRecord& record);
  [[nodiscard]] bool observesUserInfoReads() const;

 private:
  friend class ScopedProcessContext;

  // As NSURLSessionShutdownAll, if the engine was made.
  void endTransfers();

  // The context a ScopedProcessContext installed, or null for the real one. Swapped only
  // by ScopedProcessContext, on a test's main thread; read from any thread.
  static inline std::atomic<ProcessContext*> installed_{nullptr};

  // Constant after construction.
  OperatingSystem& os_;

  // Set once, for the real context, before anyone else sees it.
  bool endsWithProcess_ = false;

  std::once_flag transferEngineMade_;
  // Owned; made under transferEngineMade_, never destroyed when its thread was left behind.
  std::atomic<TransferEngine*> transferEngine_{nullptr};

  FileReplacements replacements_;  // takes its own lock

  // State below is protected by mutex_.
  mutable std::mutex mutex_;
  std::shared_ptr<NSFileManager> fileManager_;
  SessionFactory sessionFactory_;
  std::shared_ptr<NSURLSessionConfiguration> defaultConfiguration_;
  std::shared_ptr<NSBundle> mainBundle_;
  std::shared_ptr<const UIResources> uiResources_;

  // Protected by the log's own lock (log.cc), which setLogSink takes.
  LogSink logSink_;

  mutable std::mutex attachmentCheckMutex_;
  AttachmentCheckObserver attachmentCheckObserver_;  // guarded by attachmentCheckMutex_

  mutable std::mutex userInfoReadMutex_;
  UserInfoReadObserver userInfoReadObserver_;  // guarded by userInfoReadMutex_
};

// The operating system of the current context: ProcessContext::current().os().
[[nodiscard]] inline OperatingSystem& os() { return ProcessContext::current().os(); }

// Installs a fresh context (over the real operating system, or over `os`, which the scope
// then owns) as the current one for the scope's length. At its end the transfers still
// under way in it are dropped (while it is still the current one, for their threads' sake),
// and the previous one is put back. Scopes nest.
class ScopedProcessContext {
 public:
  ScopedProcessContext();
  explicit ScopedProcessContext(std::unique_ptr<OperatingSystem> os);
  ~ScopedProcessContext();
  ScopedProcessContext(const ScopedProcessContext&) = delete;
  ScopedProcessContext& operator=(const ScopedProcessContext&) = delete;

  ProcessContext& operator*() const { return *context_; }
  ProcessContext* operator->() const { return context_.get(); }

 private:
  // Declared before the context, which uses it until its end.
  const std::unique_ptr<OperatingSystem> os_;
  const std::unique_ptr<ProcessContext> context_;
  ProcessContext* const previous_;
};

}  // namespace platform
