// File: platform/foundation/ns_file_manager.h
//
// NSFileManager on real files. The shared manager is the current process context's; a
// test that needs faults on demand installs a context with a manager of its own.
//
// Thread contract: the default manager may be used from any thread at the same time.

#pragma once

#include <memory>

#include "platform/foundation/ns_error.h"
#include "platform/foundation/ns_object.h"
#include "platform/foundation/ns_url.h"

namespace platform {

class NSFileManager : public NSObject {
 public:
  static std::shared_ptr<NSFileManager> defaultManager();

  // Renames `source` to `destination` within one file system. Never replaces an existing
  // file: if the destination exists, fails and leaves both files intact. Both URLs must be
  // file URLs. True once the file lies at the destination; otherwise false and an error in
  // the slot (domain NSCocoaErrorDomain, the reason in its description).
  virtual bool moveItemAtURL(const std::shared_ptr<NSURL>& source,
                             const std::shared_ptr<NSURL>& destination,
                             std::shared_ptr<NSError>* error);

  NSFileManager() = default;
};

}  // namespace platform
