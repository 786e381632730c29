// File: platform/foundation/process_context.cc
//
// The slots of process state and the ownership of the transfer engine. The session part
// that makes libcurl sessions is here too; the log sink is set in log.cc, under the log's
// lock.

#include "platform/foundation/process_context.h"

#include <atomic>
#include <utility>

#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/transfer_engine.h"
#include "platform/foundation/url_session_curl.h"

namespace platform {

namespace {

// The installed context, or null for the real one. Swapped only by ScopedProcessContext,
// on a test's main thread; read from any thread.
std::atomic<ProcessContext*> gInstalled{nullptr};

}  // namespace

ProcessContext::ProcessContext(OperatingSystem& os)
    : os_(os), defaultConfiguration_(std::make_shared<NSURLSessionConfiguration>()) {}

ProcessContext::~ProcessContext() {
  endTransfers();
  // A thread left behind by the stop still uses its engine, for as long as the process runs.
  TransferEngine* engine = transferEngine_.load(std::memory_order_acquire);
  if (engine != nullptr && !engine->leftBehind()) delete engine;
}

ProcessContext& ProcessContext::current() {
  if (ProcessContext* installed = gInstalled.load(std::memory_order_acquire)) return *installed;
  // Never destroyed: threads of the transfer engine may still log while statics are torn down.
  static ProcessContext* const real = [] {
    auto* context = new ProcessContext();
    context->endsWithProcess_ = true;
    return context;
  }();
  return *real;
}

TransferEngine& ProcessContext::transferEngine() {
  std::call_once(transferEngineMade_, [this] {
    transferEngine_.store(new TransferEngine(endsWithProcess_, os_), std::memory_order_release);
  });
  return *transferEngine_.load(std::memory_order_acquire);
}

void ProcessContext::endTransfers() {
  if (TransferEngine* engine = transferEngine_.load(std::memory_order_acquire)) {
    engine->stop(/*destroyDropped=*/true);
  }
}

std::shared_ptr<NSFileManager> ProcessContext::fileManager() const {
  {
    std::lock_guard lock(mutex_);
    if (fileManager_ != nullptr) return fileManager_;
  }
  static const std::shared_ptr<NSFileManager> real = std::make_shared<NSFileManager>();
  return real;
}

void ProcessContext::setFileManager(std::shared_ptr<NSFileManager> manager) {
  std::lock_guard lock(mutex_);
  fileManager_ = std::move(manager);
}

std::shared_ptr<NSURLSession> ProcessContext::makeSession(
    std::shared_ptr<NSURLSessionConfiguration> configuration) const {
  SessionFactory factory;
  {
    std::lock_guard lock(mutex_);
    factory = sessionFactory_;
  }
  if (factory) return factory(std::move(configuration));
  return makeCurlSession(*configuration);
}

void ProcessContext::setSessionFactory(SessionFactory factory) {
  std::lock_guard lock(mutex_);
  sessionFactory_ = std::move(factory);
}

std::shared_ptr<NSURLSessionConfiguration> ProcessContext::defaultSessionConfiguration() const {
  std::lock_guard lock(mutex_);
  return std::make_shared<NSURLSessionConfiguration>(*defaultConfiguration_);
}

void ProcessContext::setDefaultSessionConfiguration(
    const NSURLSessionConfiguration& configuration) {
  auto copy = std::make_shared<NSURLSessionConfiguration>(configuration);
  std::lock_guard lock(mutex_);
  defaultConfiguration_ = std::move(copy);
}

std::shared_ptr<NSBundle> ProcessContext::mainBundle() const {
  std::lock_guard lock(mutex_);
  return mainBundle_;
}

void ProcessContext::setMainBundle(std::shared_ptr<NSBundle> bundle) {
  std::lock_guard lock(mutex_);
  mainBundle_ = std::move(bundle);
}

std::shared_ptr<const UIResources> ProcessContext::uiResources() const {
  std::lock_guard lock(mutex_);
  return uiResources_;
}

void ProcessContext::setUIResources(std::shared_ptr<const UIResources> resources) {
  std::lock_guard lock(mutex_);
  uiResources_ = std::move(resources);
}

void ProcessContext::setAttachmentCheckObserver(AttachmentCheckObserver observer) {
  std::lock_guard lock(attachmentCheckMutex_);
  attachmentCheckObserver_ = std::move(observer);
}

void ProcessContext::reportAttachmentCheck(const UNNotificationAttachmentCheckRecord& record) {
  std::lock_guard lock(attachmentCheckMutex_);
  if (attachmentCheckObserver_) attachmentCheckObserver_(record);
}

bool ProcessContext::observesAttachmentChecks() const {
  std::lock_guard lock(attachmentCheckMutex_);
  return static_cast<bool>(attachmentCheckObserver_);
}

ScopedProcessContext::ScopedProcessContext() : ScopedProcessContext(nullptr) {}

ScopedProcessContext::ScopedProcessContext(std::unique_ptr<OperatingSystem> os)
    : os_(std::move(os)),
      context_(std::make_unique<ProcessContext>(os_ != nullptr ? *os_ : OperatingSystem::real())),
      previous_(gInstalled.exchange(context_.get(), std::memory_order_acq_rel)) {}

ScopedProcessContext::~ScopedProcessContext() {
  context_->endTransfers();
  gInstalled.store(previous_, std::memory_order_release);
}

}  // namespace platform
