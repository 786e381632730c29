// File: platform/foundation/process_context.cc
//
// The slots of process state, which hold what they are given, and the scoped swap of the
// whole context. What a slot gives when nothing was set (the real services) is made in
// process_defaults.cc; the log sink is set in log.cc, under the log's lock.

#include "platform/foundation/process_context.h"

#include <utility>

namespace platform {

void ProcessContext::setFileManager(std::shared_ptr<NSFileManager> manager) {
  std::lock_guard lock(mutex_);
  fileManager_ = std::move(manager);
}

void ProcessContext::setSessionFactory(SessionFactory factory) {
  std::lock_guard lock(mutex_);
  sessionFactory_ = std::move(factory);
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

void ProcessContext::setUserInfoReadObserver(UserInfoReadObserver observer) {
  std::lock_guard lock(userInfoReadMutex_);
  userInfoReadObserver_ = std::move(observer);
}

void ProcessContext::reportUserInfoRead(const UserInfoReadRecord& record) {
  std::lock_guard lock(userInfoReadMutex_);
  if (userInfoReadObserver_) userInfoReadObserver_(record);
}

bool ProcessContext::observesUserInfoReads() const {
  std::lock_guard lock(userInfoReadMutex_);
  return static_cast<bool>(userInfoReadObserver_);
}

ScopedProcessContext::ScopedProcessContext() : ScopedProcessContext(nullptr) {}

ScopedProcessContext::ScopedProcessContext(std::unique_ptr<OperatingSystem> os)
    : os_(std::move(os)),
      context_(std::make_unique<ProcessContext>(os_ != nullptr ? *os_ : OperatingSystem::real())),
      previous_(ProcessContext::installed_.exchange(context_.get(), std::memory_order_acq_rel)) {}

ScopedProcessContext::~ScopedProcessContext() {
  context_->endTransfers();
  ProcessContext::installed_.store(previous_, std::memory_order_release);
}

}  // namespace platform
