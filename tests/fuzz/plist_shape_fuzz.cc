// Fuzz target: the shape check that runs before libplist reads a property list
// (checkPropertyListShape), on the bytes of an XML or binary list.
//
// Properties: the check ends on every input in time linear in its bytes; what it lets
// through, libplist parses without running out of stack or memory, into a tree that is
// within the depth and element bounds the check promised (walked here without recursion,
// libplist's own tree, so a check that misjudged a form or a shared reference shows).

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/shared/property_list.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzzing::fuzzCheck;

// The parsed tree's container depth (the top container is level 1) and its node count,
// keys of dictionaries included.
std::pair<std::size_t, std::size_t> shapeOf(plist_t root) {
  std::size_t deepest = 0;
  std::size_t nodes = 0;
  std::vector<std::pair<plist_t, std::size_t>> pending{{root, 1}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    ++nodes;
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
      deepest = std::max(deepest, level);
      const std::uint32_t count = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < count; ++i) {
        pending.emplace_back(plist_array_get_item(node, i), level + 1);
      }
    } else if (type == PLIST_DICT) {
      deepest = std::max(deepest, level);
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      while (true) {
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, nullptr, &value);
        if (value == nullptr) break;
        ++nodes;  // its key
        pending.emplace_back(value, level + 1);
      }
      std::free(iter);
    }
  }
  return {deepest, nodes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::PropertyListShape shape = platform::checkPropertyListShape(bytes);
  if (!shape.within()) {
    fuzzCheck(shape.verdict == platform::PropertyListShape::Verdict::kMalformed ||
                  !shape.expected().empty(),
              "a list out of bounds says which bound");
    return 0;
  }
  plist_t parsed = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
  if (parsed == nullptr) return 0;
  const auto [depth, nodes] = shapeOf(parsed);
  plist_free(parsed);
  fuzzCheck(depth <= platform::kMaximumPropertyListDepth, "a list let through is within the depth");
  // The text form's count takes every tag, the binary form's every reference: either is at
  // least the nodes libplist makes of them.
  fuzzCheck(nodes <= platform::kMaximumPropertyListElements + 1,
            "a list let through is within the element count");
  return 0;
}
