// File: platform/host/shared/xml_fault_place.h
//
// Private to platform_host: where a property list in the XML form stops being XML, for the
// message of one that libplist refused. libplist says neither why nor where; libxml2 says
// both. The host does not link libxml2 (its start would load ICU for every run, the service
// program's included): the library is opened only here, on the way to an error, and a
// machine without it gets the message without its place.
//
// Thread contract: safe on any thread; libxml2 keeps its error handler per thread.
//
// Example:
//   if (root == nullptr) return refusedPropertyListFault(path, bytes);
//   // "/b/Info.plist:7:3: is not valid XML (Opening and ending tag mismatch: ...)"

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/file_fault.h"

namespace platform {

struct XMLFaultPlace {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based; 0 when libxml2 gave none
  std::string message;     // libxml2's words, without its line feed
};

// The first fault libxml2 finds in `text`, parsed without network, document type or entity
// substitution; absent when the text is well-formed XML, does not begin as XML (a binary
// property list, an empty file, plain words), has an element of more than 128 attributes
// (which libxml2 would take time in their square to check), or libxml2 cannot be opened.
[[nodiscard]] std::optional<XMLFaultPlace> findXMLFaultPlace(std::string_view text);

// The fault of `file`, whose `bytes` libplist refused: not valid XML at libxml2's place, or,
// where libxml2 finds it well-formed (or cannot be opened), not a property list of either
// form, without a place.
[[nodiscard]] FileFault refusedPropertyListFault(std::string file, std::string_view bytes);

}  // namespace platform
