// File: platform/host/service/host_record.h
//
// The host's record of what its platform saw during a run, for tools that must not read
// log text: every transfer that ended ("transfers") and every attachment check
// ("attachmentChecks"), in the order they happened, as --result carries them:
//
//   "transfers": [{"url", "statusCode", "bytesReceived",
//                  "error": null | {"domain", "code", "description"}}]
//   "attachmentChecks": [{"file", "type", "error": null | {"code", "description"}}]
//
// A status code that no response gave and a type that no extension names are null.
//
// Thread contract: the platform's observers may call in from any thread; install() and the
// JSON are for the host's main thread. Only one HostRecord may be installed at a time.

#pragma once

#include <boost/json/array.hpp>
#include <memory>
#include <mutex>

#include "platform/foundation/ns_url_session.h"
#include "platform/usernotifications/un_notification_attachment.h"

namespace platform {

class HostRecord {
 public:
  HostRecord() = default;
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;
  ~HostRecord();

  // Makes the platform report to this record from now on.
  void install();

  [[nodiscard]] boost::json::array transfersJSON() const;
  [[nodiscard]] boost::json::array attachmentChecksJSON() const;

 private:
  // Shared with the observers: a transfer thread that the end of the process leaves behind
  // may still report after the record is gone.
  struct Entries {
    // State below is protected by mutex.
    std::mutex mutex;
    boost::json::array transfers;
    boost::json::array attachmentChecks;
  };
  const std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
  bool installed_ = false;  // main thread only
};

}  // namespace platform
