#include "platform/testing/binary_plist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>

namespace platform::testing {

std::string binaryPropertyList(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
  EXPECT_NE(root, nullptr);
  char* data = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &data, &length);
  std::string binary(data, length);
  plist_to_bin_free(data);
  plist_free(root);
  EXPECT_EQ(binary.substr(0, 8), "bplist00");
  return binary;
}

}  // namespace platform::testing
