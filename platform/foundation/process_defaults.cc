// File: platform/foundation/process_defaults.cc
//
// What the process context is made of unless a test says otherwise, in one place: the
// real operating system, the real context over it, the libcurl sessions and the transfer
// engine they share, the real file manager and the device's session settings. The
// context itself (process_context.cc) only holds what it is given; this file, above every
// service it makes, is the one that knows them all, as a platform's Env::Default() is
// defined beside the implementation it returns rather than beside the interface.

#include <atomic>
#include <memory>
#include <utility>

#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/posix_operating_system.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/transfer_engine.h"
#include "platform/foundation/url_session_curl.h"

namespace platform {

OperatingSystem& OperatingSystem::real() {
  // Never destroyed: threads of a transfer engine may still read the clock while statics
  // are torn down.
  static auto* const real = new PosixOperatingSystem();
  return *real;
}

ProcessContext& ProcessContext::current() {
  if (ProcessContext* installed = installed_.load(std::memory_order_acquire)) return *installed;
  // Never destroyed: threads of the transfer engine may still log while statics are torn down.
  static ProcessContext* const real = [] {
    auto* context = new ProcessContext();
    context->endsWithProcess_ = true;
    return context;
  }();
  return *real;
}

ProcessContext::ProcessContext(OperatingSystem& os)
    : os_(os), defaultConfiguration_(std::make_shared<NSURLSessionConfiguration>()) {}

ProcessContext::~ProcessContext() {
  endTransfers();
  // A thread left behind by the stop still uses its engine, for as long as the process runs.
  TransferEngine* engine = transferEngine_.load(std::memory_order_acquire);
  if (engine != nullptr && !engine->leftBehind()) delete engine;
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

}  // namespace platform
