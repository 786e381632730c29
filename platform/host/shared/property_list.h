// File: platform/host/shared/property_list.h
//
// Private to platform_host: what the host's two property-list readers (the bundle's
// Info.plist and its Localizable.strings tables) share about libplist: the owning handle of
// a parsed tree, the guard that must run before any key is read, and a walk over a
// dictionary's items that frees what libplist hands out, and the shape check that must
// pass before libplist is given the bytes at all.
//
// Thread contract: stateless; a tree may be read from one thread at a time.

#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// libplist reads both forms recursively, one stack frame (and in the binary form, one copy
// of a shared object) per reference: 50,000 nested arrays take it 440 MB and then its stack
// overflows, and a few hundred bytes of binary arrays that share their items expand to
// billions of nodes. Xcode's property lists nest a handful of levels and hold some
// thousands of elements; a strings table of 100,000 entries still fits.
inline constexpr std::size_t kMaximumPropertyListDepth = 64;
inline constexpr std::size_t kMaximumPropertyListElements = 250'000;

// What checkPropertyListShape found. Containers (arrays, dictionaries) count as levels,
// the top one as level 1, as in JSON; every element (value, key) counts towards the total.
struct PropertyListShape {
  enum class Verdict {
    kWithin,            // libplist may parse it (it may still find it malformed)
    kTooDeep,           // nested deeper than kMaximumPropertyListDepth, or a cycle
    kTooManyElements,   // more than kMaximumPropertyListElements
    kMalformed,         // a binary list whose trailer or offset table does not fit the file
  };
  Verdict verdict = Verdict::kWithin;
  std::size_t line = 0;  // of the text form, where the bound was passed; 0 when unknown
  // A text list in UTF-16 or UTF-32, decoded to the UTF-8 that libplist reads (it reads
  // bytes, not the encoding a list declares); empty otherwise.
  std::string decoded;

  [[nodiscard]] bool within() const { return verdict == Verdict::kWithin; }
  // What libplist is to be given of a list whose bytes are `bytes`: those counted.
  [[nodiscard]] std::string_view text(std::string_view bytes) const {
    return decoded.empty() ? bytes : std::string_view(decoded);
  }
  // The fault's "expected ..." text for kTooDeep and kTooManyElements:
  // "a property list nested at most 64 levels deep".
  [[nodiscard]] std::string expected() const;
};

// A cheap walk over the bytes of an XML or binary property list (by its first bytes, as
// libplist tells them apart), without recursion and in time linear in the bytes; the text
// form is counted in characters (platform/foundation/xml_shape.h).
[[nodiscard]] PropertyListShape checkPropertyListShape(std::string_view bytes);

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
