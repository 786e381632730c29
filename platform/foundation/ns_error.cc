#include "platform/foundation/ns_error.h"

#include <utility>

namespace platform {

NSError::NSError(std::string domain, long code, std::string localizedDescription)
    : domain_(std::move(domain)),
      code_(code),
      localizedDescription_(std::move(localizedDescription)) {}

std::shared_ptr<NSError> NSError::errorWithDomain(std::string_view domain, long code,
                                                  std::string_view localizedDescription) {
  return std::make_shared<NSError>(std::string(domain), code, std::string(localizedDescription));
}

}  // namespace platform
