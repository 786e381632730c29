// File: platform/foundation/environment.cc
//
// The real environment's clock, the slots of process state and the ownership of the
// transfer engine. The session part that makes libcurl sessions is here too; the log sink
// is set in log.cc, under the log's lock, and the file system's parts are beside the code
// they share (regular_file.cc, write_all.cc, file_replacement.cc).

#include "platform/foundation/environment.h"

#include <atomic>
#include <thread>
#include <utility>

#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/transfer_engine.h"
#include "platform/foundation/url_session_curl.h"

namespace platform {

namespace {

// The installed environment, or null for the real one. Swapped only by ScopedEnvironment,
// on a test's main thread; read from any thread.
std::atomic<Environment*> gInstalled{nullptr};

}  // namespace

Environment::Environment() : defaultConfiguration_(std::make_shared<NSURLSessionConfiguration>()) {}

Environment::~Environment() {
  endTransfers();
  // A thread left behind by the stop still uses its engine, for as long as the process runs.
  TransferEngine* engine = transferEngine_.load(std::memory_order_acquire);
  if (engine != nullptr && !engine->leftBehind()) delete engine;
}

Environment& Environment::current() {
  if (Environment* installed = gInstalled.load(std::memory_order_acquire)) return *installed;
  // Never destroyed: threads of the transfer engine may still log while statics are torn down.
  static Environment* const real = [] {
    auto* environment = new Environment();
    environment->endsWithProcess_ = true;
    return environment;
  }();
  return *real;
}

TransferEngine& Environment::transferEngine() {
  std::call_once(transferEngineMade_, [this] {
    transferEngine_.store(new TransferEngine(endsWithProcess_), std::memory_order_release);
  });
  return *transferEngine_.load(std::memory_order_acquire);
}

void Environment::endTransfers() {
  if (TransferEngine* engine = transferEngine_.load(std::memory_order_acquire)) {
    engine->stop(/*destroyDropped=*/true);
  }
}

Environment::Clock::time_point Environment::now() { return Clock::now(); }

bool Environment::waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                            Clock::time_point deadline, const std::function<bool()>& ready) {
  return condition.wait_until(lock, deadline, ready);
}

void Environment::sleepUntil(Clock::time_point deadline) {
  std::this_thread::sleep_until(deadline);
}

std::shared_ptr<NSFileManager> Environment::fileManager() const {
  {
    std::lock_guard lock(mutex_);
    if (fileManager_ != nullptr) return fileManager_;
  }
  static const std::shared_ptr<NSFileManager> real = std::make_shared<NSFileManager>();
  return real;
}

void Environment::setFileManager(std::shared_ptr<NSFileManager> manager) {
  std::lock_guard lock(mutex_);
  fileManager_ = std::move(manager);
}

std::shared_ptr<NSURLSession> Environment::makeSession(
    std::shared_ptr<NSURLSessionConfiguration> configuration) const {
  SessionFactory factory;
  {
    std::lock_guard lock(mutex_);
    factory = sessionFactory_;
  }
  if (factory) return factory(std::move(configuration));
  return makeCurlSession(*configuration);
}

void Environment::setSessionFactory(SessionFactory factory) {
  std::lock_guard lock(mutex_);
  sessionFactory_ = std::move(factory);
}

std::shared_ptr<NSURLSessionConfiguration> Environment::defaultSessionConfiguration() const {
  std::lock_guard lock(mutex_);
  return std::make_shared<NSURLSessionConfiguration>(*defaultConfiguration_);
}

void Environment::setDefaultSessionConfiguration(const NSURLSessionConfiguration& configuration) {
  auto copy = std::make_shared<NSURLSessionConfiguration>(configuration);
  std::lock_guard lock(mutex_);
  defaultConfiguration_ = std::move(copy);
}

std::shared_ptr<NSBundle> Environment::mainBundle() const {
  std::lock_guard lock(mutex_);
  return mainBundle_;
}

void Environment::setMainBundle(std::shared_ptr<NSBundle> bundle) {
  std::lock_guard lock(mutex_);
  mainBundle_ = std::move(bundle);
}

std::shared_ptr<const void> Environment::uiResources() const {
  std::lock_guard lock(mutex_);
  return uiResources_;
}

void Environment::setUIResources(std::shared_ptr<const void> resources) {
  std::lock_guard lock(mutex_);
  uiResources_ = std::move(resources);
}

ScopedEnvironment::ScopedEnvironment(std::unique_ptr<Environment> environment)
    : environment_(std::move(environment)),
      previous_(gInstalled.exchange(environment_.get(), std::memory_order_acq_rel)) {}

ScopedEnvironment::~ScopedEnvironment() {
  environment_->endTransfers();
  gInstalled.store(previous_, std::memory_order_release);
}

}  // namespace platform
