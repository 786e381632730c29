// File: platform/testing/binary_plist.h
//
// binaryPropertyList: an XML property list turned into Apple's binary form, as Xcode may
// write an Info.plist, for tests that check a bundle reads in either form.
//
// Example:
//   dir.writeFile("Copy.appex/Info.plist", platform::testing::binaryPropertyList(xml));
//
// Thread contract: a plain function of its argument.

#pragma once

#include <string>

namespace platform::testing {

// The binary form of `xml`; a test failure when `xml` is no property list.
[[nodiscard]] std::string binaryPropertyList(const std::string& xml);

}  // namespace platform::testing
