#include "platform/foundation/ns_error.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(NSErrorTest, KeepsDomainCodeAndDescription) {
  const auto error = NSError::errorWithDomain(NSURLErrorDomain, -1003,
                                              "No server with this host name could be found.");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "NSURLErrorDomain");
  EXPECT_EQ(error->code(), -1003);
  EXPECT_EQ(error->localizedDescription(), "No server with this host name could be found.");
}

TEST(NSErrorTest, SetErrorFillsOnlyASlotTheCallerGave) {
  const auto error = NSError::errorWithDomain(UNErrorDomain, 101, "reason");
  std::shared_ptr<NSError> slot;
  setError(&slot, error);
  EXPECT_EQ(slot, error);
  // A caller that does not want the error passes no slot; that must not crash.
  setError(nullptr, error);
}

}  // namespace
}  // namespace platform
