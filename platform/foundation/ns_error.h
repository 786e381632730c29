// File: platform/foundation/ns_error.h
//
// NSError: a domain, a code and a text for people. Errors are immutable values.
//
// An operation that can fail takes an error slot as its last argument, in one form
// throughout the platform: `std::shared_ptr<NSError>* error`. The slot may be null (the
// caller does not want the error); otherwise the operation stores the error there when it
// fails and leaves it untouched when it succeeds.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/ns_object.h"

namespace platform {

inline constexpr std::string_view NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::string_view NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view UNErrorDomain = "UNErrorDomain";

// The NSCocoaErrorDomain codes of every reader of a bundle's files (interface file, strings
// tables, asset catalogue): one for a file that cannot be read at all (missing, not a
// regular file, too large, an I/O error), one for a file whose contents are not what it
// must hold. Their values are Foundation's.
enum NSFileReadErrorCode : long {
  NSFileReadCorruptFileError = 259,
  NSFileReadNoSuchFileError = 260,
};

class NSError final : public NSObject {
 public:
  NSError(std::string domain, long code, std::string localizedDescription);

  static std::shared_ptr<NSError> errorWithDomain(std::string_view domain, long code,
                                                  std::string_view localizedDescription);

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const std::string& localizedDescription() const { return localizedDescription_; }

 private:
  const std::string domain_;
  const long code_;
  const std::string localizedDescription_;
};

// Stores `error` in the slot if the caller gave one.
inline void setError(std::shared_ptr<NSError>* slot, std::shared_ptr<NSError> error) {
  if (slot != nullptr) *slot = std::move(error);
}

}  // namespace platform
