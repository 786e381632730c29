#include "platform/host/service/host_record.h"

#include <boost/json/object.hpp>

namespace platform {

HostRecord::~HostRecord() {
  if (installed_) {
    NSURLSessionSetTransferObserver(nullptr);
    UNNotificationAttachmentSetCheckObserver(nullptr);
  }
}

void HostRecord::install() {
  installed_ = true;
  NSURLSessionSetTransferObserver([entries = entries_](const NSURLSessionTransferRecord& record) {
    boost::json::object entry;
    entry["url"] = record.URL;
    if (record.statusCode) {
      entry["statusCode"] = *record.statusCode;
    } else {
      entry["statusCode"] = nullptr;
    }
    entry["bytesReceived"] = record.bytesReceived;
    if (record.error) {
      entry["error"] = boost::json::object{{"domain", record.error->domain()},
                                           {"code", record.error->code()},
                                           {"description", record.error->localizedDescription()}};
    } else {
      entry["error"] = nullptr;
    }
    std::lock_guard lock(entries->mutex);
    entries->transfers.emplace_back(std::move(entry));
  });
  UNNotificationAttachmentSetCheckObserver([entries = entries_](const UNNotificationAttachmentCheckRecord& record) {
    boost::json::object entry;
    entry["file"] = record.file;
    if (record.type) {
      entry["type"] = *record.type;
    } else {
      entry["type"] = nullptr;
    }
    if (record.error) {
      entry["error"] = boost::json::object{{"code", record.error->code()},
                                           {"description", record.error->localizedDescription()}};
    } else {
      entry["error"] = nullptr;
    }
    std::lock_guard lock(entries->mutex);
    entries->attachmentChecks.emplace_back(std::move(entry));
  });
}

boost::json::array HostRecord::transfersJSON() const {
  std::lock_guard lock(entries_->mutex);
  return entries_->transfers;
}

boost::json::array HostRecord::attachmentChecksJSON() const {
  std::lock_guard lock(entries_->mutex);
  return entries_->attachmentChecks;
}

}  // namespace platform
