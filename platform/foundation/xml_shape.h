// File: platform/foundation/xml_shape.h
//
// The bounded look at an XML document that runs before a parser is given it: how many
// elements, how deep, how many attributes on one element. The parsers the host uses
// (libxml2 for the storyboard, libplist for property lists) read recursively or check an
// element's attributes against each other, so a document of a few megabytes can take
// them minutes or their whole stack; the look counts in one pass, without recursion.
//
// It counts characters, not bytes: a document in UTF-16 or UTF-32 (told by its byte-order
// mark or its first bytes, as libxml2 tells them) is decoded to UTF-8 first, so that a
// code unit whose byte is a quote or ">" is not taken for one.
//
//   const XmlCharacters characters = xmlCharacters(bytes);
//   if (characters.form == XmlCharacters::Form::kUnreadable) { ...characters.encoding... }
//   const XmlShape shape = scanXmlShape(characters.text(bytes),
//                                       {.maxElements = 100'000, .maxAttributesPerElement = 128});
//   if (!shape.within()) { ...shape.verdict, shape.line... }
//
// Thread contract: stateless.

#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A document's characters, as a parser that follows libxml2's encoding rules reads them.
struct XmlCharacters {
  enum class Form {
    kBytes,       // an ASCII-compatible encoding (UTF-8, ASCII, Latin-1): the bytes are the text
    kDecoded,     // UTF-16 or UTF-32: `utf8` holds the text
    kUnreadable,  // an encoding whose markup is not ASCII and that is not decoded here
  };
  Form form = Form::kBytes;
  // The characters as UTF-8 when kDecoded; a unit that does not decode is U+FFFD, so that
  // the count still sees every character after it.
  std::string utf8;
  // kDecoded: the encoding read ("UTF-16LE", "UTF-16BE", "UCS-4BE", "UCS-4LE");
  // kUnreadable: the one named or recognised, upper-cased ("EBCDIC", "SHIFT_JIS").
  std::string encoding;

  // The text to count: `utf8` when decoded, else the document's own bytes.
  [[nodiscard]] std::string_view text(std::string_view bytes) const {
    return form == Form::kDecoded ? std::string_view(utf8) : bytes;
  }
};

// Tells the document's encoding from its byte-order mark, its first four bytes and its XML
// declaration, and decodes it when its markup is not ASCII bytes. A UTF-16 or UTF-32
// document whose declaration names another encoding (which libxml2 would switch to part
// way through, so that the rest reads as other characters) is kUnreadable, as is a
// declared encoding other than UTF-8, UTF-16, UTF-32, ASCII and Latin-1.
[[nodiscard]] XmlCharacters xmlCharacters(std::string_view bytes);

inline constexpr std::size_t kXmlUnbounded = std::numeric_limits<std::size_t>::max();

struct XmlShapeLimits {
  std::size_t maxElements = kXmlUnbounded;              // start tags in the document
  std::size_t maxAttributesPerElement = kXmlUnbounded;  // on any one start tag
  std::size_t maxDepth = kXmlUnbounded;                 // levels of `levels` elements
  // The element names that count as levels of depth (a property list's array and dict);
  // empty: every element does.
  std::span<const std::string_view> levels = {};
};

struct XmlShape {
  enum class Verdict { kWithin, kTooManyElements, kTooManyAttributes, kTooDeep };
  Verdict verdict = Verdict::kWithin;
  std::size_t line = 0;  // of the start tag that passed the bound (1 for the first line)

  [[nodiscard]] bool within() const { return verdict == Verdict::kWithin; }
};

// Counts `text` (UTF-8 or another ASCII-compatible encoding) in time linear in its length
// and stops at the first bound passed. Comments, processing instructions and CDATA
// sections are skipped as parsers skip them; where a parser could recover from malformed
// markup by reading on (a "<" inside a tag or an attribute value, a "<!" that opens
// nothing), the count reads on too, so that it counts at least what any parser reads.
[[nodiscard]] XmlShape scanXmlShape(std::string_view text, const XmlShapeLimits& limits);

}  // namespace platform
