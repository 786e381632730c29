// File: platform/host/service/host_record.h
//
// The host's record of what its platform saw during a run, for tools that must not read
// log text: every transfer that ended ("transfers"), every attachment check
// ("attachmentChecks") and what the extension read from the payload ("payloadReads"), in
// the order they happened, as --result carries them:
//
//   "transfers": [{"url", "statusCode", "bytesReceived",
//                  "error": null | {"domain", "code", "description"}}]
//   "attachmentChecks": [{"file", "type", "error": null | {"code", "description"}}]
//   "payloadReads": {"decision": "completed" | "stopped" | "nothing-read",
//                    "stop": null | {"code", "key", "asked", "found"},
//                    "reads": [{"key", "asked", "found", "answered", "text"?}]}
//
// A status code that no response gave and a type that no extension names are null. A read's
// "key" is the list of keys from the payload's top level; a URL parse of a string the
// extension read is a read of that string's key, asked as "url"; "stop" is the first read
// that did not give what it asked for (docs/service-program.md lists the codes).
//
// Thread contract: the platform's observers may call in from any thread; install() and the
// JSON are for the host's main thread. Only one HostRecord may be installed at a time.

#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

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
  [[nodiscard]] boost::json::object payloadReadsJSON() const;
  // What payloadReadsJSON() is when the extension did not run.
  [[nodiscard]] static boost::json::object noPayloadReadsJSON();

 private:
  // Shared with the observers: a transfer thread that the end of the process leaves behind
  // may still report after the record is gone.
  struct Entries {
    // State below is protected by mutex.
    std::mutex mutex;
    boost::json::array transfers;
    boost::json::array attachmentChecks;
    boost::json::array reads;
    boost::json::value stop;  // null until a read does not give what it asked for
    // The strings handed out, by address, so that a URL parse of one is named by its key.
    struct StringRead {
      const char* data;
      std::size_t size;
      boost::json::array key;
    };
    std::vector<StringRead> strings;
  };
  const std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
  bool installed_ = false;  // main thread only
};

}  // namespace platform
