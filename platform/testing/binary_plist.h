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

#include <cstddef>
#include <string>

namespace platform::testing {

// The binary form of `xml`; a test failure when `xml` is no property list.
[[nodiscard]] std::string binaryPropertyList(const std::string& xml);

// A binary property list written by hand, as no writer would: a dictionary at the top whose
// key "a" holds `depth` arrays nested in each other, each holding `fanout` references to the
// next one (which libplist copies, one tree node per reference), the innermost holding
// `true`. depth 50000, fanout 1: a list nested 50,001 levels deep in 400 KB; depth 40,
// fanout 2: 2^40 nodes in a few hundred bytes.
[[nodiscard]] std::string nestedBinaryArrays(std::size_t depth, std::size_t fanout);

// The XML form of the same shape with fanout 1: `depth` arrays in the dictionary's "a".
[[nodiscard]] std::string nestedXMLArrays(std::size_t depth);

}  // namespace platform::testing
