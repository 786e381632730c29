/*
 * Parses a complete JSON text with Boost.JSON under the caller's depth limit. On failure it turns
 * the parser's byte offset into a line and column, which FileFault::invalidJSON puts in its
 * message.
 */
#include "platform/foundation/json_document.h"

#include <algorithm>
#include <boost/json/parse_options.hpp>
#include <boost/json/stream_parser.hpp>

namespace platform {

std::string JSONTextPosition::text() const {
  return std::to_string(line) + ":" + std::to_string(column);
}

// Columns count bytes, not characters. In "{\n  x", offset 4 is the x: its line starts at offset
// 2, so the column is 4 - 2 + 1 = 3.
JSONTextPosition JSONPositionOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  JSONTextPosition position;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      lineStart = i + 1;
    }
  }
  position.column = offset - lineStart + 1;
  return position;
}

std::optional<boost::json::value> parseJSONDocument(std::string_view text, std::size_t maxDepth,
                                                    JSONParseFailure* failure) {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  boost::json::stream_parser parser({}, options);
  boost::system::error_code ec;
  const std::size_t consumed = parser.write(text.data(), text.size(), ec);
  // finish() catches text that stops midway; write() has then consumed everything, so the failure
  // is placed at the end. Skipping it after an error keeps the first error.
  if (!ec) parser.finish(ec);
  if (ec) {
    if (failure != nullptr) {
      failure->position = JSONPositionOf(text, consumed);
      failure->tooDeep = ec == boost::json::error::too_deep;
      failure->message = ec.message();
    }
    return std::nullopt;
  }
  return parser.release();
}

std::string_view JSONKindName(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    // The parser stores numbers in three ways, but JSON has one number type, so 1 and 1.5 read
    // alike.
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
  }
  return "a value";
}

}  // namespace platform
