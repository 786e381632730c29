// File: platform/host/property_list.h
//
// Private to platform_host: what the host's two property-list readers (the bundle's
// Info.plist and its Localizable.strings tables) share about libplist: the owning handle of
// a parsed tree, the guard that must run before any key is read, and a walk over a
// dictionary's items that frees what libplist hands out.
//
// Thread contract: stateless; a tree may be read from one thread at a time.

#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace platform {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// Owns a parsed tree (plist_from_memory's result).
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Whether any key or string in the tree holds a NUL character. libplist aborts on an
// assertion when asked for such a dictionary key (a binary plist can encode one), so the
// tree is checked before any key is read; its XML writer shows every key and string whole.
[[nodiscard]] inline bool holdsNulCharacter(plist_t node) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  const bool found = xml != nullptr && std::memchr(xml, '\0', length) != nullptr;
  plist_to_xml_free(xml);
  return found;
}

// Calls visit(key, value) for each item of `dictionary` in libplist's order, until visit
// returns false. The tree must have passed holdsNulCharacter.
template <typename Visit>
void forEachDictionaryItem(plist_t dictionary, Visit&& visit) {
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dictionary, &iter);
  while (true) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dictionary, iter, &key, &value);
    if (value == nullptr) {
      std::free(key);
      break;
    }
    std::string name = key == nullptr ? "" : key;
    std::free(key);
    if (!visit(std::move(name), value)) break;
  }
  std::free(iter);
}

}  // namespace platform
