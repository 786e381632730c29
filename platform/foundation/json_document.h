// File: platform/foundation/json_document.h
//
// Reading one JSON document from untrusted text (payload files, interface files, asset
// catalogues), with a nesting limit and a place a person can find: the 1-based line and
// column (in bytes) where the parser stopped.
//
// Thread contract: pure functions, any thread.

#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct JSONTextPosition {
  std::size_t line = 1;
  std::size_t column = 1;

  // "line:column", as compilers print it.
  [[nodiscard]] std::string text() const;
};

// Where byte `offset` of `text` lies (an offset past the end means the end).
[[nodiscard]] JSONTextPosition JSONPositionOf(std::string_view text, std::size_t offset);

struct JSONParseFailure {
  JSONTextPosition position;
  bool tooDeep = false;  // the nesting limit was passed; the text may be valid JSON
  std::string message;   // the parser's own words ("syntax error", "incomplete JSON", ...)
};
// FileFault::invalidJSON (platform/foundation/file_fault.h) words it, as every reader does.

// The document, or absent with `failure` filled in (when given). Nesting counts the
// outermost value as level 1.
[[nodiscard]] std::optional<boost::json::value> parseJSONDocument(std::string_view text,
                                                                  std::size_t maxDepth,
                                                                  JSONParseFailure* failure);

// "a string", "an object", "an array", ... for messages that say what was found instead.
[[nodiscard]] std::string_view JSONKindName(const boost::json::value& value);

}  // namespace platform
