#include "platform/testing/binary_plist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>
#include <vector>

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

namespace {

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string nestedBinaryArrays(std::size_t depth, std::size_t fanout) {
  constexpr std::size_t kWidth = 4;  // of references and offsets
  // Objects: 0 the dictionary, 1 its key "a", 2 .. depth + 1 the arrays, depth + 2 true.
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  offsets.push_back(out.size());
  out += static_cast<char>(0xD1);
  appendBigEndian(out, 1, kWidth);
  appendBigEndian(out, 2, kWidth);
  offsets.push_back(out.size());
  out += "\x51" "a";  // an ASCII string of one character
  for (std::size_t level = 0; level < depth; ++level) {
    offsets.push_back(out.size());
    if (fanout < 15) {
      out += static_cast<char>(0xA0 | fanout);
    } else {
      out += static_cast<char>(0xAF);
      out += static_cast<char>(0x13);
      appendBigEndian(out, fanout, 8);
    }
    for (std::size_t i = 0; i < fanout; ++i) appendBigEndian(out, 2 + level + 1, kWidth);
  }
  offsets.push_back(out.size());
  out += static_cast<char>(0x09);
  const std::uint64_t table = out.size();
  for (std::uint64_t offset : offsets) appendBigEndian(out, offset, kWidth);
  out += std::string(6, '\0');
  out += static_cast<char>(kWidth);
  out += static_cast<char>(kWidth);
  appendBigEndian(out, offsets.size(), 8);
  appendBigEndian(out, 0, 8);
  appendBigEndian(out, table, 8);
  return out;
}

std::string nestedXMLArrays(std::size_t depth) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>a</key>";
  for (std::size_t i = 0; i < depth; ++i) out += "<array>";
  out += "<true/>";
  for (std::size_t i = 0; i < depth; ++i) out += "</array>";
  return out + "</dict>\n</plist>\n";
}

}  // namespace platform::testing
