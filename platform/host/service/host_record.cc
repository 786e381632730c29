#include "platform/host/service/host_record.h"

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <string_view>

#include "platform/foundation/user_info_host.h"

#include "platform/foundation/ns_url_session_host.h"
#include "platform/usernotifications/un_notification_attachment_host.h"

namespace platform {

namespace {

std::string_view askName(UserInfoAsk asked) {
  switch (asked) {
    case UserInfoAsk::kDictionary:
      return "dictionary";
    case UserInfoAsk::kString:
      return "string";
    case UserInfoAsk::kStringList:
      return "string-list";
    case UserInfoAsk::kURL:
      return "url";
  }
  return "string";
}

std::string_view kindName(UserInfoValueKind kind) {
  switch (kind) {
    case UserInfoValueKind::kAbsent:
      return "absent";
    case UserInfoValueKind::kNull:
      return "null";
    case UserInfoValueKind::kBoolean:
      return "boolean";
    case UserInfoValueKind::kNumber:
      return "number";
    case UserInfoValueKind::kString:
      return "string";
    case UserInfoValueKind::kArray:
      return "array";
    case UserInfoValueKind::kDictionary:
      return "dictionary";
  }
  return "absent";
}

// Why a read gave nothing: the key was not there, or held something other than was asked.
std::string_view stopCode(UserInfoAsk asked, UserInfoValueKind found) {
  if (asked == UserInfoAsk::kURL) return "not-a-url";
  if (found == UserInfoValueKind::kAbsent) return "absent";
  switch (asked) {
    case UserInfoAsk::kDictionary:
      return "not-a-dictionary";
    case UserInfoAsk::kString:
      return "not-a-string";
    case UserInfoAsk::kStringList:
    case UserInfoAsk::kURL:
      break;
  }
  return "not-a-string-list";
}

}  // namespace

HostRecord::~HostRecord() {
  if (installed_) {
    NSURLSessionSetTransferObserver(nullptr);
    UNNotificationAttachmentSetCheckObserver(nullptr);
    UserInfoSetReadObserver(nullptr);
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
  UserInfoSetReadObserver([entries = entries_](const UserInfoReadRecord& record) {
    std::lock_guard lock(entries->mutex);
    boost::json::array key;
    if (record.asked == UserInfoAsk::kURL) {
      // A parse of some other text (a redirect's, the platform's own) is not a payload read.
      const auto read = std::find_if(
          entries->strings.rbegin(), entries->strings.rend(), [&](const Entries::StringRead& s) {
            return s.data == record.text.data() && s.size == record.text.size();
          });
      if (read == entries->strings.rend()) return;
      key = read->key;
    } else {
      for (const std::string_view part : record.keyPath) key.emplace_back(part);
    }
    boost::json::object entry;
    entry["key"] = key;
    entry["asked"] = askName(record.asked);
    entry["found"] = kindName(record.found);
    entry["answered"] = record.answered;
    if (record.asked == UserInfoAsk::kString && record.answered) {
      entry["text"] = record.text;
      entries->strings.push_back({record.text.data(), record.text.size(), key});
    }
    if (!record.answered && entries->stop.is_null()) {
      entries->stop = boost::json::object{{"code", stopCode(record.asked, record.found)},
                                          {"key", key},
                                          {"asked", entry["asked"]},
                                          {"found", entry["found"]}};
    }
    entries->reads.emplace_back(std::move(entry));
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

boost::json::object HostRecord::payloadReadsJSON() const {
  std::lock_guard lock(entries_->mutex);
  boost::json::object reads;
  if (entries_->reads.empty()) return noPayloadReadsJSON();
  reads["decision"] = entries_->stop.is_null() ? "completed" : "stopped";
  reads["stop"] = entries_->stop;
  reads["reads"] = entries_->reads;
  return reads;
}

boost::json::object HostRecord::noPayloadReadsJSON() {
  return boost::json::object{
      {"decision", "nothing-read"}, {"stop", nullptr}, {"reads", boost::json::array()}};
}

}  // namespace platform
